#include "app/windows/views/first_start_layout.h"

#include <algorithm>

namespace app {

namespace {

// The smallest inner sizes the windows keep, and the sizes they prefer. The
// header's rows need about 260 pixels at the station's font: squeezed to its
// smallest height, the sample number hides behind the batch row.
constexpr int kHeaderMinWidth = 600;
constexpr int kHeaderMinHeight = 200;
constexpr int kHeaderHeight = 370;
constexpr int kSeriesMinHeight = 372;
constexpr int kSeriesWidth = 630;
constexpr int kSeriesMaxHeight = 600;
constexpr int kGraphMinSize = 400;
constexpr int kGraphMaxWidth = 630;
constexpr int kSamplesMinHeight = 200;
constexpr int kSamplesHeight = 444;
constexpr int kSamplesMaxHeight = 600;

WindowBounds Bounds(int left, int top, int width, int height) {
    WindowBounds bounds;
    bounds.Left = left;
    bounds.Top = top;
    bounds.Width = width;
    bounds.Height = height;
    return bounds;
}

}  // namespace

std::optional<FirstStartLayout> LayOutFirstStart(const QRect& area, int menu_bottom,
                                                 const QMargins& frame) {
    QRect room = area;
    if (menu_bottom > room.top()) room.setTop(menu_bottom + 1);
    const int frame_width = frame.left() + frame.right();
    const int frame_height = frame.top() + frame.bottom();
    const int inner_width = room.width() - 2 * frame_width;
    const int inner_height = room.height() - 2 * frame_height;
    if (inner_width < kHeaderMinWidth + kGraphMinSize ||
        inner_height <
            std::max(kHeaderMinHeight + kSeriesMinHeight, kGraphMinSize + kSamplesMinHeight))
        return std::nullopt;

    const int left_width = std::min(kSeriesWidth, inner_width - kGraphMinSize);
    const int right_width = std::min(kGraphMaxWidth, inner_width - left_width);
    // The header gets the height its rows need first; the series list keeps
    // at least its smallest height, which still shows all its controls.
    const int header = std::clamp(inner_height - kSeriesMinHeight, kHeaderMinHeight, kHeaderHeight);
    const int series = std::min(inner_height - header, kSeriesMaxHeight);
    const int graph = std::min(std::max(kGraphMinSize, inner_height - kSamplesHeight),
                               inner_height - kSamplesMinHeight);
    const int samples = std::min(inner_height - graph, kSamplesMaxHeight);

    const int left = room.left();
    const int right = left + left_width + frame_width;
    FirstStartLayout layout;
    layout.Header = Bounds(left, room.top(), left_width, header);
    layout.Series = Bounds(left, room.top() + header + frame_height, left_width, series);
    layout.Graph = Bounds(right, room.top(), right_width, graph);
    layout.Samples = Bounds(right, room.top() + graph + frame_height, right_width, samples);
    return layout;
}

void UseAsWindowDefaults(const FirstStartLayout& layout) {
    SetWindowDefaults("ST", layout.Header);
    SetWindowDefaults("AM", layout.Series);
    SetWindowDefaults("Ma", layout.Graph);
    SetWindowDefaults("AF", layout.Samples);
}

}  // namespace app
