#pragma once
// The curve of one series as the evaluations index it: point k (1-based) has
// X, Y and its running number. Slots 1 .. kCapacity hold the points, every
// slot past the last point reads X 0, Y 0, and two guard slots (0 and
// kCapacity + 1) read 0 as well. The evaluations read the point after the
// last one, the one two ahead and the one before the first; with the guards
// those reads stay inside the buffer and give the zeros of a cleared slot.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "app/base/state/app_state.h"

namespace app {

// A value a field may leave empty.
using OptionalValue = std::optional<double>;

// What an evaluation reports for a value it did not find.
inline constexpr double kNotFound = 999991.0;

struct CurvePoint {
    double X = 0;
    double Y = 0;
    std::int32_t LaufendeNr = 0;
};

class CurveBuffer {
  public:
    // The reading buffers' size: a curve of more points keeps its first kCapacity.
    static constexpr int kCapacity = kCopySlots;
    static constexpr int kLastSlot = kCapacity + 1;

    explicit CurveBuffer(std::span<const CurvePoint> points = {});
    CurveBuffer(const CurveBuffer&) = delete;
    CurveBuffer& operator=(const CurveBuffer&) = delete;

    // n: the number of points held (at most kCapacity).
    int Count() const { return count_; }

    // Slot k, 0 .. kLastSlot; a slot outside that range is a fault of the caller.
    double X(int k) const;
    double Y(int k) const;
    std::int32_t LaufendeNr(int k) const;

    // Running numbers serve as slot numbers. A number outside the buffer
    // (a curve not numbered 1 .. n) is taken to the nearest end, so it reads
    // a cleared slot instead of memory beyond the buffer.
    static int SlotOfRunningNumber(std::int32_t number);

  private:
    int count_ = 0;
    std::unique_ptr<double[]> x_;
    std::unique_ptr<double[]> y_;
    std::unique_ptr<std::int32_t[]> laufende_nr_;
};

}  // namespace app
