/*
 * Converts byte strings to and from text formats chosen by number: a plain copy, hexadecimal in
 * upper or lower case, MIME Base64, UU and XX coding. Each format is one static object that its
 * Class() returns. A mutex-guarded registry maps FormatNumber() to these objects; it is filled
 * with the six built-in formats on first use and can be extended or pruned later. PlainToFormat
 * and FormatToPlain find the format by number and ask IsValidInput for the direction. They then
 * call EncodeText or DecodeText, raising EStringFormat for an unknown number or for rejected
 * input.
 */
#include "engine/core/text_encodings.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/rtl/format.h"

namespace zeb {
namespace {

// The digits, the prefix markers, then what decoding skips (the letters a-f of
// the other case first).
constexpr std::string_view kHexAlphabetUpper =
    "0123456789ABCDEFX$ abcdefhHx()[]{},;:-_/\\*+\"'\t\n\r";
// Holds the same characters as the upper-case alphabet in another order, so HEX and HEXL validate
// the same input.
constexpr std::string_view kHexAlphabetLower =
    "0123456789abcdefX$ ABCDEFhHx()[]{},;:-_/\\*+\"'\t\n\r";

// A character's position is its six-bit value ('A' is 0, '/' is 63); ReverseTable inverts this for
// decoding.
constexpr std::string_view kBase64Digits =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// This is the set that validation accepts: the digits, '=' padding, then separators and whitespace
// that DecodeText steps over.
constexpr std::string_view kBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="
    " $()[]{},;:-_\\*\"'\t\n\r";

// A character's position is the coded six-bit value; positions 0 to 45 also encode a line's byte
// count.
constexpr std::string_view kUUCode =
    "`!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_";
constexpr std::string_view kUUAlphabet =
    "`!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_ \t\n\r";
constexpr std::string_view kXXCode =
    "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr std::string_view kXXAlphabet =
    "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz \"'()[]\t\n\r";

// Longest line of UU and XX coding, in bytes.
constexpr int kMaxLineBytes = 45;

// An empty value passes; one character outside the alphabet rejects the whole input.
bool AllCharactersIn(std::string_view value, std::string_view alphabet) {
    for (char c : value) {
        if (alphabet.find(c) == std::string_view::npos) return false;
    }
    return true;
}

// Value of each character in a 64-character code, -1 for the others.
std::array<int, 256> ReverseTable(std::string_view code) {
    std::array<int, 256> table;
    table.fill(-1);
    for (std::size_t i = 0; i < code.size(); ++i)
        table[static_cast<unsigned char>(code[i])] = static_cast<int>(i);
    return table;
}

// Only a-z is folded, whatever the locale, so decoding treats hex letters and the X marker alike
// in either case.
char AsciiUpper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

struct FormatRegistry {
    std::mutex mutex;
    std::map<std::int32_t, TStringFormatClass> formats;

    // Built once through Registry's function-local static, so the built-in formats exist before
    // any lookup, registration or removal takes the mutex.
    FormatRegistry() {
        for (TStringFormatClass c : {TStringFormat::Class(), TStringFormat_HEX::Class(),
                                     TStringFormat_HEXL::Class(), TStringFormat_MIME64::Class(),
                                     TStringFormat_UU::Class(), TStringFormat_XX::Class()}) {
            formats[c->FormatNumber()] = c;
        }
    }
};

FormatRegistry& Registry() {
    static FormatRegistry registry;
    return registry;
}

// FindStringFormat maps -1 to the default itself, so the message shows the number as the caller
// passed it.
TStringFormatClass FindOrRaise(std::int32_t number) {
    TStringFormatClass format = FindStringFormat(number);
    if (!format) throw EStringFormat(rtl::Format("String Format \"%d\" not exists.", {number}));
    return format;
}

// A null value gives the empty text, and a negative length means zero-terminated. Otherwise the
// text is exactly length bytes, zeros included.
std::string_view BufferText(const char* value, std::int32_t length) {
    if (!value) return {};
    if (length < 0) return std::string_view(value, std::strlen(value));
    return std::string_view(value, static_cast<std::size_t>(length));
}

}  // namespace

// --- TStringFormat -------------------------------------------------------------

std::string TStringFormat::DecodeText(std::string_view value) const {
    return std::string(value);
}

std::string TStringFormat::EncodeText(std::string_view value) const {
    return std::string(value);
}

// The name is the class name after its first underscore: TStringFormat_MIME64 gives MIME64 and
// TStringFormat_HEXL gives HEXL.
std::string TStringFormat::FormatName() const {
    const std::string_view name = ClassName();
    if (name == "TStringFormat") return "copy Input to Output";
    const auto underscore = name.find('_');
    return std::string(underscore == std::string_view::npos ? name : name.substr(underscore + 1));
}

bool TStringFormat::IsValidInput(std::string_view, bool) const {
    return true;
}

const TStringFormat* TStringFormat::Class() {
    static const TStringFormat format;
    return &format;
}

// --- Hexadecimal ---------------------------------------------------------------

std::string TStringFormat_HEX::EncodeText(std::string_view value) const {
    // Each byte gives two characters, high nibble first: 0xA7 gives digits[10] then digits[7].
    const char* digits = Digits();
    std::string text;
    text.reserve(value.size() * 2);
    for (unsigned char byte : value) {
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}

// Characters that are neither digits nor markers are passed over without breaking a pair, so "1F
// 2A" equals "1F2A". An odd digit count leaves a last byte with low nibble 0: "ABC" gives 0xAB,
// 0xC0.
std::string TStringFormat_HEX::DecodeText(std::string_view value) const {
    std::string bytes;
    bytes.reserve(value.size() / 2 + 1);
    bool high_nibble = true;
    bool marker_seen = false;
    bool zero_started_byte = false;  // the last character was a 0 that began a byte
    for (char c : value) {
        c = AsciiUpper(c);
        int nibble = -1;
        if (c >= '0' && c <= '9')
            nibble = c - '0';
        else if (c >= 'A' && c <= 'F')
            nibble = c - 'A' + 10;
        if (nibble >= 0) {
            zero_started_byte = high_nibble && nibble == 0;
            if (high_nibble) {
                bytes += static_cast<char>(nibble << 4);
            } else {
                bytes.back() = static_cast<char>(static_cast<unsigned char>(bytes.back()) | nibble);
            }
            high_nibble = !high_nibble;
            continue;
        }
        // Trace of "0x1F, 0x2A": the first 0 starts a byte that x clears, and 1F gives 0x1F. The
        // second 0 starts a byte that the second x removes, and 2A gives 0x2A. A later '$' removes
        // nothing.
        if (c == 'X' || c == '$') {
            if (!marker_seen) {
                // "0x1F": whatever came before the first prefix marker is not data.
                marker_seen = true;
                bytes.clear();
                high_nibble = true;
            } else if (zero_started_byte && c == 'X') {
                // The 0 of a later "0x" prefix ("0x1F, 0x2A") is no data either.
                bytes.pop_back();
                high_nibble = true;
            }
        }
        zero_started_byte = false;
    }
    return bytes;
}

// Characters are checked only when decoding; encoding accepts any bytes.
bool TStringFormat_HEX::IsValidInput(std::string_view value, bool to_bytes) const {
    return !to_bytes || AllCharactersIn(value, Alphabet());
}

std::string_view TStringFormat_HEX::Alphabet() const {
    return kHexAlphabetUpper;
}

const TStringFormat* TStringFormat_HEX::Class() {
    static const TStringFormat_HEX format;
    return &format;
}

std::string_view TStringFormat_HEXL::Alphabet() const {
    return kHexAlphabetLower;
}

const TStringFormat* TStringFormat_HEXL::Class() {
    static const TStringFormat_HEXL format;
    return &format;
}

// --- MIME Base64 ---------------------------------------------------------------

std::string TStringFormat_MIME64::EncodeText(std::string_view value) const {
    std::string text;
    // Four characters are reserved per started group of three bytes, so 5 bytes reserve 8.
    text.reserve((value.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= value.size(); i += 3) {
        const auto b0 = static_cast<unsigned char>(value[i]);
        const auto b1 = static_cast<unsigned char>(value[i + 1]);
        const auto b2 = static_cast<unsigned char>(value[i + 2]);
        text += kBase64Digits[b0 >> 2];
        text += kBase64Digits[((b0 & 0x03) << 4) | (b1 >> 4)];
        text += kBase64Digits[((b1 & 0x0F) << 2) | (b2 >> 6)];
        text += kBase64Digits[b2 & 0x3F];
    }
    // Trace for "Ma" (0x4D, 0x61): 19 gives 'T', (1<<4)|6 = 22 gives 'W', 1<<2 = 4 gives 'E', then
    // one '='. A single leftover byte gives two digits and "==".
    const std::size_t rest = value.size() - i;
    if (rest > 0) {
        const auto b0 = static_cast<unsigned char>(value[i]);
        const auto b1 = rest > 1 ? static_cast<unsigned char>(value[i + 1]) : 0;
        text += kBase64Digits[b0 >> 2];
        text += kBase64Digits[((b0 & 0x03) << 4) | (b1 >> 4)];
        text += rest > 1 ? kBase64Digits[(b1 & 0x0F) << 2] : '=';
        text += '=';
    }
    return text;
}

std::string TStringFormat_MIME64::DecodeText(std::string_view value) const {
    static const std::array<int, 256> table = ReverseTable(kBase64Digits);
    std::string bytes;
    bytes.reserve(value.size() / 4 * 3 + 3);
    std::uint32_t bits = 0;
    int bit_count = 0;
    for (char c : value) {
        // Everything after the first padding character is ignored, further groups included.
        if (c == '=') break;  // padding ends the data
        const int digit = table[static_cast<unsigned char>(c)];
        // Any non-digit is skipped here, so only the alphabet check in IsValidInput rejects
        // foreign characters.
        if (digit < 0) continue;
        bits = (bits << 6) | static_cast<std::uint32_t>(digit);
        bit_count += 6;
        // bit_count drops below 8 after each byte, so only the low 14 bits ever matter and bits
        // shifted out do no harm. Bits left at the end form no byte: "TQ" is 12 bits and gives
        // 0x4D with four bits unused.
        if (bit_count >= 8) {
            bit_count -= 8;
            bytes += static_cast<char>((bits >> bit_count) & 0xFF);
        }
    }
    return bytes;
}

bool TStringFormat_MIME64::IsValidInput(std::string_view value, bool to_bytes) const {
    return !to_bytes || AllCharactersIn(value, Alphabet());
}

std::string_view TStringFormat_MIME64::Alphabet() const {
    return kBase64Alphabet;
}

const TStringFormat* TStringFormat_MIME64::Class() {
    static const TStringFormat_MIME64 format;
    return &format;
}

// --- UU and XX -----------------------------------------------------------------

std::string_view TStringFormat_UU::CodeCharacters() const {
    return kUUCode;
}

std::string_view TStringFormat_UU::Alphabet() const {
    return kUUAlphabet;
}

std::string TStringFormat_UU::EncodeText(std::string_view value) const {
    const std::string_view code = CodeCharacters();
    std::string text;
    text.reserve((value.size() + kMaxLineBytes - 1) / kMaxLineBytes + (value.size() + 2) / 3 * 4);
    std::size_t pos = 0;
    while (pos < value.size()) {
        // For example, 100 bytes become lines of 45, 45 and 10 bytes. Each line starts with
        // code[line], and the lines follow one another with no separator.
        const std::size_t line = std::min<std::size_t>(kMaxLineBytes, value.size() - pos);
        text += code[line];
        for (std::size_t g = 0; g < line; g += 3) {
            unsigned char b[3] = {0, 0, 0};
            // A short last group is padded with zero bytes and still written as four characters;
            // the line's length character tells the decoder how many of its bytes are real.
            for (std::size_t k = 0; k < 3 && g + k < line; ++k) {
                b[k] = static_cast<unsigned char>(value[pos + g + k]);
            }
            text += code[b[0] >> 2];
            text += code[((b[0] & 0x03) << 4) | (b[1] >> 4)];
            text += code[((b[1] & 0x0F) << 2) | (b[2] >> 6)];
            text += code[b[2] & 0x3F];
        }
        pos += line;
    }
    return text;
}

// Returns false at a foreign character, at a length above 45 or when a line ends early. With a
// null output it only validates, which IsValidInput relies on.
bool TStringFormat_UU::Decode(std::string_view value, std::string* output) const {
    const std::string_view code = CodeCharacters();
    const std::string_view skipped = SkippedCharacters();
    // The table is rebuilt from CodeCharacters() on each call, unlike MIME64's static table.
    std::array<int, 256> table = ReverseTable(code);
    std::size_t pos = 0;
    // Next coding value, or -1 at the end of the text, -2 for a foreign character.
    auto next = [&]() -> int {
        while (pos < value.size() && skipped.find(value[pos]) != std::string_view::npos) ++pos;
        if (pos >= value.size()) return -1;
        const int v = table[static_cast<unsigned char>(value[pos++])];
        return v < 0 ? -2 : v;
    };
    for (;;) {
        const int line = next();
        // The text may end only where a line would start; a length of 0 reads no groups.
        if (line == -1) return true;
        if (line < 0 || line > kMaxLineBytes) return false;
        int remaining = line;
        while (remaining > 0) {
            int v[4];
            for (int& x : v) {
                x = next();
                if (x < 0) return false;  // foreign character or a line cut short
            }
            const unsigned char b[3] = {
                static_cast<unsigned char>((v[0] << 2) | (v[1] >> 4)),
                static_cast<unsigned char>(((v[1] & 0x0F) << 4) | (v[2] >> 2)),
                static_cast<unsigned char>(((v[2] & 0x03) << 6) | v[3])};
            // A 10-byte line reads four groups and keeps 3, 3, 3 and 1 of their bytes.
            const int take = remaining < 3 ? remaining : 3;
            if (output)
                output->append(reinterpret_cast<const char*>(b), static_cast<std::size_t>(take));
            remaining -= take;
        }
    }
}

std::string TStringFormat_UU::DecodeText(std::string_view value) const {
    std::string bytes;
    if (!Decode(value, &bytes)) {
        throw EStringFormat(rtl::Format("Input is not an valid %s Format.", {FormatName()}));
    }
    return bytes;
}

bool TStringFormat_UU::IsValidInput(std::string_view value, bool to_bytes) const {
    return !to_bytes || Decode(value, nullptr);
}

const TStringFormat* TStringFormat_UU::Class() {
    static const TStringFormat_UU format;
    return &format;
}

std::string_view TStringFormat_XX::CodeCharacters() const {
    return kXXCode;
}

std::string_view TStringFormat_XX::Alphabet() const {
    return kXXAlphabet;
}

const TStringFormat* TStringFormat_XX::Class() {
    static const TStringFormat_XX format;
    return &format;
}

// --- Registry and conversions --------------------------------------------------

void RegisterStringFormatClasses(std::initializer_list<TStringFormatClass> classes) {
    FormatRegistry& registry = Registry();
    std::lock_guard lock(registry.mutex);
    for (TStringFormatClass c : classes) {
        if (c) registry.formats[c->FormatNumber()] = c;
    }
}

// Every entry mapping to the class is removed; an unregistered class changes nothing.
void UnregisterStringFormatClass(TStringFormatClass format_class) {
    FormatRegistry& registry = Registry();
    std::lock_guard lock(registry.mutex);
    for (auto it = registry.formats.begin(); it != registry.formats.end();) {
        it = it->second == format_class ? registry.formats.erase(it) : std::next(it);
    }
}

TStringFormatClass FindStringFormat(std::int32_t number) {
    if (number == -1) number = kDefaultStringFormat;
    FormatRegistry& registry = Registry();
    std::lock_guard lock(registry.mutex);
    const auto it = registry.formats.find(number);
    return it == registry.formats.end() ? nullptr : it->second;
}

std::string PlainToFormat(std::string_view value, std::int32_t number) {
    // Empty input returns before any lookup, so an unknown number raises nothing then.
    if (value.empty()) return {};
    TStringFormatClass format = FindOrRaise(number);
    // The IsValidInput methods defined here all accept input when encoding.
    if (!format->IsValidInput(value, false)) {
        throw EStringFormat(
            rtl::Format("Input can not be convert to %s Format.", {format->FormatName()}));
    }
    return format->EncodeText(value);
}

std::string FormatToPlain(std::string_view value, std::int32_t number) {
    if (value.empty()) return {};
    TStringFormatClass format = FindOrRaise(number);
    // For UU this runs a full decode, and DecodeText then decodes again.
    if (!format->IsValidInput(value, true)) {
        throw EStringFormat(
            rtl::Format("Input is not an valid %s Format.", {format->FormatName()}));
    }
    return format->DecodeText(value);
}

std::string PlainToFormat(const char* value, std::int32_t length, std::int32_t number) {
    return PlainToFormat(BufferText(value, length), number);
}

std::string FormatToPlain(const char* value, std::int32_t length, std::int32_t number) {
    return FormatToPlain(BufferText(value, length), number);
}

}  // namespace zeb
