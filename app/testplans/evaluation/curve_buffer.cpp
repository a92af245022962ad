/*
 * Copies up to kCapacity curve points into three zero-initialised arrays of kLastSlot + 1 slots
 * each, point i going to slot i + 1.
 */
#include "app/testplans/evaluation/curve_buffer.h"

#include <algorithm>
#include <cassert>
#include <cstddef>

namespace app {

namespace {
constexpr std::size_t kSlots = CurveBuffer::kLastSlot + 1;
}

CurveBuffer::CurveBuffer(std::span<const CurvePoint> points)
    : x_(std::make_unique<double[]>(kSlots)),
      y_(std::make_unique<double[]>(kSlots)),
      laufende_nr_(std::make_unique<std::int32_t[]>(kSlots)) {
    // Extra points are dropped; with three points, slots 1 to 3 hold them and slot 4 onwards still
    // reads 0 from make_unique's value-initialisation.
    count_ = static_cast<int>(std::min<std::size_t>(points.size(), kCapacity));
    for (int k = 1; k <= count_; ++k) {
        const CurvePoint& point = points[static_cast<std::size_t>(k - 1)];
        x_[k] = point.X;
        y_[k] = point.Y;
        laufende_nr_[k] = point.LaufendeNr;
    }
}

double CurveBuffer::X(int k) const {
    assert(k >= 0 && k <= kLastSlot);
    return x_[k];
}

double CurveBuffer::Y(int k) const {
    assert(k >= 0 && k <= kLastSlot);
    return y_[k];
}

std::int32_t CurveBuffer::LaufendeNr(int k) const {
    assert(k >= 0 && k <= kLastSlot);
    return laufende_nr_[k];
}

int CurveBuffer::SlotOfRunningNumber(std::int32_t number) {
    // For example, -2 reads slot 0 and kLastSlot + 7 reads kLastSlot, and the loop above never
    // writes either slot.
    return std::clamp<std::int32_t>(number, 0, kLastSlot);
}

}  // namespace app
