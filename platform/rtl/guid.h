#pragma once
// GUIDs: creation, the 38-character text form with braces and the 16-byte
// stored form.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace rtl {

struct TGUID {
    std::uint32_t D1;
    std::uint16_t D2;
    std::uint16_t D3;
    std::uint8_t D4[8];

    friend bool operator==(const TGUID&, const TGUID&) = default;
};

// A random (version 4) GUID from the operating system's secure generator.
TGUID CreateGUID();

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hex digits.
std::string GUIDToString(const TGUID& guid);

// Reads the form GUIDToString writes, hex digits in either case. Anything else
// raises EConvertError "'<text>' is not a valid GUID value".
TGUID StringToGUID(std::string_view text);

// Stored form: D1, D2, D3 little-endian, then the eight D4 bytes.
inline constexpr std::size_t kGUIDStoredSize = 16;
void StoreGUID(void* destination, const TGUID& guid);
TGUID LoadGUID(const void* source);

}  // namespace rtl
