/*
 * Builds the password prompt: a fixed 216×118 dialog with the caller's text, a password field that
 * echoes "*", and OK and Cancel buttons. The dialog holds a reference to the caller's string, and
 * only OK writes to it: the typed text is converted to engine bytes and stored before the dialog
 * accepts. ShowPasswordDialog makes the dialog on its own stack, runs it application-modally and
 * reports whether OK closed it.
 */
#include "engine/frontend_qt/password_dialog.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>

#include "engine/frontend_qt/qt_text.h"

namespace zeb {

namespace {

// The password field shows one "*" per character, whatever the platform's
// own echo character is.
class StarEchoStyle final : public QProxyStyle {
  public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override {
        // The character code itself is the hint's value; Qt reads it as the echo character. Every
        // other hint goes to the base style.
        if (hint == QStyle::SH_LineEdit_PasswordCharacter) return '*';
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
};

}  // namespace

// password_ is a reference, so the caller's string must outlive the dialog; ShowPasswordDialog
// keeps both alive for the length of one call.
TZEBPassDialog::TZEBPassDialog(std::string& password, std::string_view text, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      password_(password) {
    setObjectName(QStringLiteral("ZEBPassDialog"));
    setWindowTitle(QStringLiteral("Database authentication"));
    setFixedSize(216, 118);

    lbName = new QLabel(AnsiToQString(text), this);
    lbName->setObjectName(QStringLiteral("lbName"));
    lbName->setGeometry(8, 8, 200, 16);
    lbName->setAlignment(Qt::AlignCenter);

    Label1 = new QLabel(QStringLiteral("Password:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(8, 30, 200, 16);

    Pass = new QLineEdit(this);
    Pass->setObjectName(QStringLiteral("Pass"));
    Pass->setGeometry(8, 48, 200, 24);
    // Parented to the dialog so that it is deleted with it, since setStyle does not take ownership
    // of the style.
    auto* echo_style = new StarEchoStyle();
    echo_style->setParent(this);
    Pass->setStyle(echo_style);
    Pass->setEchoMode(QLineEdit::Password);
    Pass->clear();

    cbOk = new QPushButton(QStringLiteral("OK"), this);
    cbOk->setObjectName(QStringLiteral("cbOk"));
    cbOk->setGeometry(26, 84, 78, 26);
    // With Cancel not auto-default, Enter presses OK even while Cancel has the focus.
    cbOk->setDefault(true);
    connect(cbOk, &QPushButton::clicked, this, &TZEBPassDialog::OkClicked);

    cbCancel = new QPushButton(QStringLiteral("Cancel"), this);
    cbCancel->setObjectName(QStringLiteral("cbCancel"));
    cbCancel->setGeometry(112, 84, 78, 26);
    cbCancel->setAutoDefault(false);
    // reject never touches password_, so Cancel leaves the caller's string as it was.
    connect(cbCancel, &QPushButton::clicked, this, &QDialog::reject);

    Pass->setFocus();
    // Centres on the primary screen's free area, e.g. an area of 1920×1040 gives (960,520) −
    // (108,59) = (852,461). Without a primary screen the platform places the window.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect desktop = screen->availableGeometry();
        move(desktop.center() - QPoint(width() / 2, height() / 2));
    }
}

void TZEBPassDialog::OkClicked() {
    // Stored before accept() so the text is in place when exec() returns.
    password_ = QStringToAnsi(Pass->text());
    accept();
}

bool ShowPasswordDialog(std::string& password, std::string_view text) {
    TZEBPassDialog dialog(password, text);
    dialog.setWindowModality(Qt::ApplicationModal);
    return dialog.exec() == QDialog::Accepted;
}

}  // namespace zeb
