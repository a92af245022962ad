// The Qt Core headers most of the Qt libraries include, parsed once per library
// when the build precompiles headers (TORVANE_PRECOMPILE_HEADERS).
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariant>
