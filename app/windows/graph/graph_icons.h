#pragma once
// The pictures of the graph window's tool buttons, drawn at 22 x 22.

#include <QIcon>

namespace app {

enum class GraphIconKind {
    Print,
    Grid,
    ToleranceLines,
    Readings,
    SavePicture,
    Histogram,
    Workbook
};

QIcon GraphIcon(GraphIconKind kind);

}  // namespace app
