/*
 * Converts GUIDs between TGUID, the braced upper-case text, and a 16-byte little-endian stored
 * form. CreateGUID fills the stored form with secure random bytes, reads it back through LoadGUID,
 * then forces the version and variant bits. StringToGUID checks length, braces and dash positions
 * before reading any digit; every mismatch throws EConvertError through one lambda. StoreGUID and
 * LoadGUID are exact inverses.
 */
#include "platform/rtl/guid.h"

#include "platform/rtl/clock.h"
#include "platform/rtl/exceptions.h"

namespace rtl {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
// Two braces, four dashes and 32 hex digits: 2 + 4 + 32 = 38.
constexpr std::size_t kTextLength = 38;

void AppendHex(std::string& out, std::uint64_t value, int digits) {
    // Emits the most significant nibble first, so AppendHex(out, 0x2A, 4) appends "002A".
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
        out += kHexDigits[(value >> shift) & 0xF];
    }
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

TGUID CreateGUID() {
    std::uint8_t bytes[kGUIDStoredSize];
    SecureRandomBytes(bytes, sizeof bytes);
    TGUID guid = LoadGUID(bytes);
    // Keeps the low 12 bits of D3 and sets its top nibble to 4; the next line keeps the low six
    // bits of D4[0] and sets its top two bits to binary 10.
    guid.D3 = static_cast<std::uint16_t>((guid.D3 & 0x0FFF) | 0x4000);   // version 4
    guid.D4[0] = static_cast<std::uint8_t>((guid.D4[0] & 0x3F) | 0x80);  // RFC 4122 variant
    return guid;
}

std::string GUIDToString(const TGUID& guid) {
    std::string out;
    out.reserve(kTextLength);
    out += '{';
    AppendHex(out, guid.D1, 8);
    out += '-';
    AppendHex(out, guid.D2, 4);
    out += '-';
    AppendHex(out, guid.D3, 4);
    out += '-';
    AppendHex(out, guid.D4[0], 2);
    AppendHex(out, guid.D4[1], 2);
    out += '-';
    for (int i = 2; i < 8; ++i) AppendHex(out, guid.D4[i], 2);
    out += '}';
    return out;
}

TGUID StringToGUID(std::string_view text) {
    // Declared to return TGUID so that `return fail();` compiles; it always throws, also when
    // called from inside the hex lambda.
    const auto fail = [&]() -> TGUID {
        throw EConvertError("'" + std::string(text) + "' is not a valid GUID value");
    };
    if (text.size() != kTextLength || text.front() != '{' || text.back() != '}') return fail();

    // Reads `digits` hex digits starting at text[pos].
    const auto hex = [&](std::size_t pos, int digits) -> std::uint64_t {
        std::uint64_t value = 0;
        for (int i = 0; i < digits; ++i) {
            const int digit = HexValue(text[pos + static_cast<std::size_t>(i)]);
            if (digit < 0) fail();
            value = (value << 4) | static_cast<std::uint64_t>(digit);
        }
        return value;
    };
    // Counting the opening brace as position 0, a dash follows 8, 4, 4 and 4 hex digits.
    for (std::size_t dash : {9u, 14u, 19u, 24u}) {
        if (text[dash] != '-') return fail();
    }

    TGUID guid{};
    guid.D1 = static_cast<std::uint32_t>(hex(1, 8));
    guid.D2 = static_cast<std::uint16_t>(hex(10, 4));
    guid.D3 = static_cast<std::uint16_t>(hex(15, 4));
    guid.D4[0] = static_cast<std::uint8_t>(hex(20, 2));
    guid.D4[1] = static_cast<std::uint8_t>(hex(22, 2));
    for (std::size_t i = 2; i < 8; ++i) {
        // The last six bytes start after the fourth dash: i = 2 reads text[25..26] and i = 7 reads
        // text[35..36], just before the closing brace.
        guid.D4[i] = static_cast<std::uint8_t>(hex(25 + (i - 2) * 2, 2));
    }
    return guid;
}

void StoreGUID(void* destination, const TGUID& guid) {
    auto* out = static_cast<std::uint8_t*>(destination);
    // Least significant byte first: D1 = 0x12345678 is stored as 78 56 34 12.
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(guid.D1 >> (8 * i));
    for (int i = 0; i < 2; ++i) out[4 + i] = static_cast<std::uint8_t>(guid.D2 >> (8 * i));
    for (int i = 0; i < 2; ++i) out[6 + i] = static_cast<std::uint8_t>(guid.D3 >> (8 * i));
    for (int i = 0; i < 8; ++i) out[8 + i] = guid.D4[i];
}

TGUID LoadGUID(const void* source) {
    const auto* in = static_cast<const std::uint8_t*>(source);
    TGUID guid{};
    for (int i = 0; i < 4; ++i) guid.D1 |= static_cast<std::uint32_t>(in[i]) << (8 * i);
    guid.D2 = static_cast<std::uint16_t>(in[4] | (in[5] << 8));
    guid.D3 = static_cast<std::uint16_t>(in[6] | (in[7] << 8));
    for (int i = 0; i < 8; ++i) guid.D4[i] = in[8 + i];
    return guid;
}

}  // namespace rtl
