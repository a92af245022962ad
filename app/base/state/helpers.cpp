/*
 * Small shared helpers. Delay waits through the application's clock, message pump and sleeper
 * services. The others are pure text and number conversions for captions, file names, export
 * folders and instrument replies.
 */
#include "app/base/state/helpers.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>

#include "app/base/state/services.h"
#include "platform/rtl/codec.h"
#include "platform/rtl/number_text.h"

namespace app {

namespace {

// Longest sleep between two passes of the pump: short enough that a reply
// or a click is handled at once, long enough not to burn a core.
constexpr std::uint32_t kDelaySliceMs = 5;

// Character at 1-based position p, or '0' past the end.
char CharAt(const std::string& text, std::size_t p) {
    // Lets TrimZeros probe positions 2..6 of texts shorter than 6 without a range check.
    return p <= text.size() ? text[p - 1] : '0';
}

std::uint32_t HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return static_cast<std::uint32_t>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<std::uint32_t>(c - 'A' + 10);
    // Lower-case letters and any other character count as 0.
    return 0;
}

}  // namespace

void Delay(std::uint16_t milliseconds) {
    rtl::Clock& clock = AppClock();
    const std::uint32_t start = clock.TickCount();
    for (;;) {
        // Pumping before the first time check is why Delay(0) still handles pending events once.
        AppPump().ProcessMessages();
        // Unsigned difference: right across the counter's wrap.
        const std::uint32_t elapsed = clock.TickCount() - start;
        // Unsigned wrap example: start 0xFFFFFFF0 and now 0x10 give elapsed 32.
        if (elapsed >= milliseconds) return;
        // The slice is cut to the time left, so the last sleep does not run past the deadline.
        AppSleeper().Sleep(std::min(kDelaySliceMs, milliseconds - elapsed));
    }
}

void Delay2(std::uint16_t milliseconds) {
    Delay(milliseconds);
}

std::string InBrackets(std::string_view text) {
    return "[" + std::string(text) + "]";
}

// Example: "A-12.5" becomes "A_12_5".
std::string CleanFileName(std::string_view text) {
    std::string result(text);
    for (const char c : std::string_view("/\\%.*?\":#!+- "))
        std::replace(result.begin(), result.end(), c, '_');
    return result;
}

std::string ExportFolderOf(const std::string& export_dir) {
    namespace fs = std::filesystem;
    std::error_code error;
    // The error_code overload does not throw; a missing path counts as not a folder, so
    // "/exp/run7" gives "/exp".
    if (export_dir.empty() || fs::is_directory(export_dir, error)) return export_dir;
    return fs::path(export_dir).parent_path().string();
}

std::string ExportDirAfter(const std::string& chosen) {
    // "/exp/run7.csv" keeps "/exp/run7"; a name of four characters or fewer gives an empty text.
    return chosen.size() > 4 ? chosen.substr(0, chosen.size() - 4) : std::string();
}

void TrimZeros(std::string& text) {
    if (text.size() < 2 || text[0] != '0') return;
    std::size_t p = 7;
    for (std::size_t q = 2; q <= 6; ++q) {
        if (CharAt(text, q) != '0') {
            p = q;
            break;
        }
    }
    // Example: "00042" stops at position 4 and becomes "42"; "000" finds no digit, p stays 7, and
    // the text becomes empty.
    text = p <= text.size() ? text.substr(p - 1, 12) : std::string();
}

void TrimZerosSigned(std::string& text) {
    // The length above 5 guarantees positions up to 6 exist for the loop below.
    if (text.size() <= 5 || (text[0] != '-' && text[0] != '0') || text[1] != '0') return;
    for (std::size_t p = 3; p <= 6; ++p) {
        if (text[p - 1] != '0') {
            // Example: "-000125" finds '1' at position 5 and becomes "-125".
            text = text.substr(0, 1) + text.substr(p - 1, 12);
            return;
        }
    }
}

std::int32_t HexToInt(std::string_view text) {
    if (text.empty()) return 0;
    std::string digits(text);
    // "FF" is read as "000000FF", giving 255; characters after the eighth are ignored.
    if (digits.size() < 8) digits.insert(0, 8 - digits.size(), '0');
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 8; ++i) value = value * 16 + HexDigitValue(digits[i]);
    return static_cast<std::int32_t>(value);
}

std::string HexDigitText(char digit) {
    if (digit >= '0' && digit <= '9') return std::string(1, digit);
    if (digit >= 'A' && digit <= 'F') return std::to_string(digit - 'A' + 10);
    return "0";
}

ByteParts WordToBytes(std::uint16_t value) {
    const std::string hex = rtl::IntToHex(value, 4);
    // Value 0x1234 gives the text "1234", so low is 0x34 and high is 0x12.
    return {static_cast<std::uint8_t>(HexToInt(hex.substr(2, 2))),
            static_cast<std::uint8_t>(HexToInt(hex.substr(0, 2)))};
}

std::string PadLeft(std::string_view text, int width) {
    const std::int64_t missing =
        static_cast<std::int64_t>(width) - static_cast<std::int64_t>(text.size());
    // A gap of 0 or above 3 leaves the text as it is: "7" padded to width 3 is "  7", but to width
    // 6 it stays "7".
    if (missing < 1 || missing > 3) return std::string(text);
    return std::string(static_cast<std::size_t>(missing), ' ') + std::string(text);
}

std::string NoDatabaseText(std::int32_t language_code) {
    if (language_code == 1)
        return rtl::Utf8ToAnsi("Daten nicht gefunden. Öffnen Sie bitte die richtige Datenbank.");
    return "No database found. Open some database please.";
}

}  // namespace app
