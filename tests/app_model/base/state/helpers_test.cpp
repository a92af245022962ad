// The general helper routines: the examples the station relies on and their
// edges, each a table of cases.

#include "app/base/state/helpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/base/state/services.h"
#include "platform/rtl/codec.h"
#include "tests/support/platform/fake_clock.h"

namespace {

// One input text and the text a helper should return for it.
struct TextCase {
    std::string in;
    std::string out;
};

TEST(Helpers, CleanFileNameReplacesEveryUnsafeCharacter) {
    // Each of slash, backslash, percent, dot, star, question mark, quote, colon, hash, bang, plus,
    // minus and blank becomes an underscore, while underscore, equals and parentheses pass through
    // unchanged.
    const std::vector<TextCase> cases = {
        {"A-1/2.5", "A_1_2_5"},
        {"", ""},
        {"/\\%.*?\":#!+- ", "_____________"},
        {"Probe 12a", "Probe_12a"},
        {"x_y=z(1)", "x_y=z(1)"},
    };
    for (const TextCase& c : cases) EXPECT_EQ(app::CleanFileName(c.in), c.out) << c.in;
}

TEST(Helpers, TrimZerosDropsLeadingZerosOfReplies) {
    // The cases show at most six leading zeros being removed (0000000456 loses six and keeps
    // 0456), a lone 0 kept as it is, and the rest cut to its first 12 characters.
    const std::vector<TextCase> cases = {
        {"0000045", "45"},
        {"0000000456", "0456"},
        {"04", "4"},
        {"40", "40"},
        {"5", "5"},
        {"0", "0"},
        {"", ""},
        // All-zero texts up to six characters have nothing left.
        {"00", ""},
        {"000", ""},
        {"000000", ""},
        {"0000000", "0"},
        {"00000000", "00"},
        {"0.125", ".125"},
        // At most 12 characters are kept.
        {"01234567890123456", "123456789012"},
        {"0000001234567890123", "123456789012"},
    };
    for (const TextCase& c : cases) {
        std::string text = c.in;
        app::TrimZeros(text);
        EXPECT_EQ(text, c.out) << c.in;
    }
}

TEST(Helpers, TrimZerosSignedKeepsTheSign) {
    // The table pins the cases as they stand: -00456 loses its zeros, but -0045 and -00000 keep
    // theirs, and a plus sign leaves the text unchanged.
    const std::vector<TextCase> cases = {
        {"-00456", "-456"},
        {"00045678", "045678"},
        {"-0045", "-0045"},
        {"-00000", "-00000"},
        {"-000001", "-000001"},
        {"+00456", "+00456"},
        {"-10456", "-10456"},
        {"0000012345678901234", "0123456789012"},
        {"", ""},
    };
    for (const TextCase& c : cases) {
        std::string text = c.in;
        app::TrimZerosSigned(text);
        EXPECT_EQ(text, c.out) << c.in;
    }
}

TEST(Helpers, HexToIntReadsUpperCaseDigits) {
    struct Case {
        std::string text;
        std::int32_t value;
    };
    // Only 0-9 and A-F count as digits. Any other character counts as 0, so 1G reads as 0x10 and
    // ff reads as 0. Only the first eight characters are read, and FFFFFFFF wraps to -1.
    const std::vector<Case> cases = {
        {"", 0},
        {"FF", 255},
        {"7FFFFFFF", 2147483647},
        {"ff", 0},
        {"FFFFFFFF", -1},
        {"80000000", INT32_MIN},
        {"1", 1},
        {"1234567", 0x1234567},
        {"123456789", 0x12345678},
        {"1G", 0x10},
        {"A0", 160},
    };
    for (const Case& c : cases) EXPECT_EQ(app::HexToInt(c.text), c.value) << c.text;
}

TEST(Helpers, HexDigitTextAndWordToBytes) {
    // The result is the decimal text of the digit's value, so A gives 10; a lower-case letter
    // gives 0.
    EXPECT_EQ(app::HexDigitText('7'), "7");
    EXPECT_EQ(app::HexDigitText('A'), "10");
    EXPECT_EQ(app::HexDigitText('F'), "15");
    EXPECT_EQ(app::HexDigitText('f'), "0");

    struct Case {
        std::uint16_t value;
        std::uint8_t low;
        std::uint8_t high;
    };
    // 4660 is 0x1234, so it splits into a low byte of 0x34 (52) and a high byte of 0x12 (18).
    for (const Case& c :
         std::vector<Case>{{4660, 52, 18}, {0, 0, 0}, {65535, 255, 255}, {255, 255, 0}}) {
        const app::ByteParts parts = app::WordToBytes(c.value);
        EXPECT_EQ(parts.low, c.low) << c.value;
        EXPECT_EQ(parts.high, c.high) << c.value;
    }
}

TEST(Helpers, PadLeftAddsOneToThreeBlanks) {
    struct Case {
        std::string text;
        int width;
        std::string out;
    };
    // Blanks are added only when one to three are needed: "45" at width 5 gets three, but at width
    // 6 it would need four and stays as it is.
    const std::vector<Case> cases = {
        {"45", 5, "   45"}, {"45", 6, "45"},  {"45", 3, " 45"}, {"45", 2, "45"},
        {"45", 0, "45"},    {"45", -5, "45"}, {"", 3, "   "},
    };
    for (const Case& c : cases) EXPECT_EQ(app::PadLeft(c.text, c.width), c.out) << c.width;
}

TEST(Helpers, InBracketsAndNoDatabaseText) {
    EXPECT_EQ(app::InBrackets("mm"), "[mm]");
    EXPECT_EQ(app::InBrackets(""), "[]");
    EXPECT_EQ(rtl::AnsiToUtf8(app::NoDatabaseText(1)),
              "Daten nicht gefunden. Öffnen Sie bitte die richtige Datenbank.");
    // Code 1 gives German; any other code, 3 included, gives English.
    EXPECT_EQ(app::NoDatabaseText(2), "No database found. Open some database please.");
    EXPECT_EQ(app::NoDatabaseText(3), "No database found. Open some database please.");
}

// A pump that counts its passes and can run a hook on each one, so a test can move the fake clock
// while a delay waits.
class CountingPump final : public app::Pump {
  public:
    void ProcessMessages() override {
        ++passes;
        if (on_pass) on_pass();
    }
    int passes = 0;
    std::function<void()> on_pass;
};

TEST(Helpers, DelayPumpsUntilTheTicksHavePassed) {
    testing_support::FakeServices fakes;
    CountingPump pump;
    app::ScopedServices services({&fakes.clock, &fakes.sleeper, &pump});

    // A zero delay still pumps once and never sleeps.
    app::Delay(0);
    EXPECT_EQ(pump.passes, 1);
    EXPECT_TRUE(fakes.sleeper.Calls().empty());

    pump.passes = 0;
    const std::uint32_t start = fakes.clock.TickCount();
    // The fake clock moves only when the sleeper sleeps, so the sleeps add up to exactly the 100
    // ms asked for, with pump passes in between.
    app::Delay(100);
    EXPECT_EQ(fakes.clock.TickCount() - start, 100u);
    EXPECT_GT(pump.passes, 1);
    // It sleeps between passes instead of spinning.
    EXPECT_EQ(fakes.sleeper.TotalMilliseconds(), 100u);

    // Events that arrive meanwhile move the clock too (a reply took time).
    pump.on_pass = [&] { fakes.clock.Advance(30); };
    pump.passes = 0;
    app::Delay2(100);
    // 30 + 5 slept, 65 + 5 slept, 100.
    EXPECT_EQ(pump.passes, 3);
}

TEST(Helpers, DelayRunsAcrossTheWrapOfTheTickCounter) {
    testing_support::FakeServices fakes;
    // The counter starts 16 ticks before it wraps, so 0xFFFFFFF0 plus 50 lands on 0x22 (50 minus
    // 16 is 34); the wait still ends after exactly 50 ms of sleep.
    fakes.clock.SetTickCount(0xFFFFFFF0u);
    CountingPump pump;
    app::ScopedServices services({&fakes.clock, &fakes.sleeper, &pump});
    app::Delay(50);
    EXPECT_EQ(fakes.sleeper.TotalMilliseconds(), 50u);
    EXPECT_EQ(fakes.clock.TickCount(), 0x22u);
}

}  // namespace
