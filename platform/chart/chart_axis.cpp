/*
 * Holds one axis's settings. Each setter tells the owning chart through Changed only when the
 * value differs, and the chart then schedules a view update. SetMinMax always notifies and also
 * switches the automatic range off. CurrentMinimum and CurrentMaximum take, in this order, the
 * chart's zoom, the fixed range, and then the owner's DataRange for this axis.
 */
#include "platform/chart/chart_axis.h"

#include <cstdlib>

#include "platform/chart/chart.h"

namespace chart {

void TChartAxis::Changed() {
    owner_.Changed();
}

void TChartAxis::SetTitle(const QString& title) {
    if (title_ == title) return;
    title_ = title;
    Changed();
}

void TChartAxis::SetVisible(bool visible) {
    if (visible_ == visible) return;
    visible_ = visible;
    Changed();
}

void TChartAxis::SetAutomatic(bool automatic) {
    if (automatic_ == automatic) return;
    automatic_ = automatic;
    Changed();
}

void TChartAxis::SetMinMax(double minimum, double maximum) {
    minimum_ = minimum;
    maximum_ = maximum;
    automatic_ = false;
    Changed();
}

void TChartAxis::SetInverted(bool inverted) {
    if (inverted_ == inverted) return;
    inverted_ = inverted;
    Changed();
}

void TChartAxis::SetGrid(bool grid) {
    if (grid_ == grid) return;
    grid_ = grid;
    Changed();
}

void TChartAxis::SetIncrement(double increment) {
    if (increment_ == increment) return;
    // A negative step is stored as 0, which lets the chart choose.
    increment_ = increment < 0 ? 0 : increment;
    Changed();
}

void TChartAxis::SetLabelsFormat(const QString& format) {
    if (labels_format_ == format) return;
    labels_format_ = format;
    Changed();
}

void TChartAxis::SetLabelsAngle(int angle) {
    if (labels_angle_ == angle) return;
    labels_angle_ = angle;
    Changed();
}

void TChartAxis::SetLabelsFontHeight(int height) {
    // Taking the magnitude first makes -12 and 12 the same setting, so changing one into the other
    // causes no redraw.
    height = std::abs(height);
    if (labels_font_height_ == height) return;
    labels_font_height_ = height;
    Changed();
}

void TChartAxis::SetTitleFontHeight(int height) {
    height = std::abs(height);
    if (title_font_height_ == height) return;
    title_font_height_ = height;
    Changed();
}

void TChartAxis::SetLabelsSize(int size) {
    if (labels_size_ == size) return;
    labels_size_ = size;
    Changed();
}

double TChartAxis::CurrentMinimum() const {
    if (zoom_) return zoom_->first;
    if (!automatic_) return minimum_;
    // An automatic range is computed afresh on each call, by scanning every series on the chart.
    return owner_.DataRange(*this).first;
}

double TChartAxis::CurrentMaximum() const {
    if (zoom_) return zoom_->second;
    if (!automatic_) return maximum_;
    return owner_.DataRange(*this).second;
}

// Copies the fields directly, with a single Changed at the end; the zoom and the owner are left as
// they are.
void TChartAxis::Assign(const TChartAxis& source) {
    title_ = source.title_;
    visible_ = source.visible_;
    automatic_ = source.automatic_;
    minimum_ = source.minimum_;
    maximum_ = source.maximum_;
    inverted_ = source.inverted_;
    grid_ = source.grid_;
    increment_ = source.increment_;
    labels_format_ = source.labels_format_;
    labels_angle_ = source.labels_angle_;
    labels_font_height_ = source.labels_font_height_;
    title_font_height_ = source.title_font_height_;
    labels_size_ = source.labels_size_;
    Changed();
}

}  // namespace chart
