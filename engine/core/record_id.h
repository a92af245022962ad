#pragma once
// TZEBRecordID identifies a stored record within its table: a signed 32-bit
// number and an unsigned 16-bit number (on disk the record page and the slot on
// it). Its 6-byte stored form is little-endian, number first. Record ids are
// ordered by the 32-bit part as signed integers, then by the 16-bit part; that
// is the physical record order and the tie-break among equal index keys.

#include <compare>
#include <cstdint>

#include "engine/core/byte_order.h"

namespace zeb {

struct TZEBRecordID {
    std::int32_t Number = 0;
    std::uint16_t Slot = 0;

    friend constexpr bool operator==(const TZEBRecordID&, const TZEBRecordID&) = default;
    friend constexpr std::strong_ordering operator<=>(const TZEBRecordID& a,
                                                      const TZEBRecordID& b) {
        if (auto c = a.Number <=> b.Number; c != 0) return c;
        return a.Slot <=> b.Slot;
    }
};

inline constexpr int kRecordIdSize = 6;

inline TZEBRecordID LoadRecordId(const void* source) {
    const auto* p = static_cast<const std::uint8_t*>(source);
    return {LoadI32(p), LoadU16(p + 4)};
}

inline void StoreRecordId(void* destination, const TZEBRecordID& id) {
    auto* p = static_cast<std::uint8_t*>(destination);
    StoreI32(p, id.Number);
    StoreU16(p + 4, id.Slot);
}

// -1, 0 or +1 for two stored record ids.
inline int CompareStoredRecordIds(const void* first, const void* second) {
    const auto c = LoadRecordId(first) <=> LoadRecordId(second);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace zeb
