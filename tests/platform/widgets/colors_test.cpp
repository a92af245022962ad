/*
 * Checks the conversions between stored TColor values and QColor, and between TColor and its text
 * forms. The stored value keeps red in the lowest byte: 0x00FDE2DF gives red DF, green E2, blue
 * FD. Special values must convert to an invalid QColor, while system colours convert to a valid
 * one.
 */
#include "platform/widgets/colors.h"

#include <gtest/gtest.h>

#include <QColor>
#include <string>

namespace {

using ui::TColor;

TEST(Colors, StoredValuesAreBlueGreenRed) {
    struct Case {
        TColor value;
        QColor expected;
    };
    const Case cases[] = {
        {0x00FDE2DF, QColor(0xDF, 0xE2, 0xFD)},  // the form colour of the station
        {0x009D0000, QColor(0x00, 0x00, 0x9D)},  // dark blue labels
        {0x0091B5FF, QColor(0xFF, 0xB5, 0x91)}, {ui::clRed, QColor(255, 0, 0)},
        {ui::clLime, QColor(0, 255, 0)},        {ui::clBlue, QColor(0, 0, 255)},
        {ui::clGreen, QColor(0, 128, 0)},       {0x9FDCFD, QColor(0xFD, 0xDC, 0x9F)},
    };
    for (const Case& c : cases) {
        // Each case is checked in both directions, so the conversion must be exact both ways.
        EXPECT_EQ(ui::ColorToQColor(c.value), c.expected) << std::hex << c.value;
        EXPECT_EQ(ui::QColorToColor(c.expected), c.value);
    }
    // clNone and clDefault have no real colour, but system colours still resolve to a valid
    // QColor.
    EXPECT_FALSE(ui::ColorToQColor(ui::clNone).isValid());
    EXPECT_FALSE(ui::ColorToQColor(ui::clDefault).isValid());
    EXPECT_TRUE(ui::ColorToQColor(ui::clBtnFace).isValid());
    EXPECT_TRUE(ui::ColorToQColor(ui::clActiveBorder).isValid());
    EXPECT_TRUE(ui::IsSystemColor(ui::clBtnFace));
    EXPECT_FALSE(ui::IsSystemColor(ui::clWhite));
}

TEST(Colors, NamesAndHexadecimalTextsRoundTrip) {
    EXPECT_EQ(ui::StringToColor("clRed"), ui::clRed);
    EXPECT_EQ(ui::StringToColor("CLLIME"), ui::clLime);
    EXPECT_EQ(ui::StringToColor("clBtnFace"), ui::clBtnFace);
    // Hexadecimal after "$" is accepted with or without leading zeros, and plain decimal text,
    // including negative numbers, is accepted too.
    EXPECT_EQ(ui::StringToColor("$00FDE2DF"), 0xFDE2DF);
    EXPECT_EQ(ui::StringToColor("$FDE2DF"), 0xFDE2DF);
    EXPECT_EQ(ui::StringToColor("255"), ui::clRed);
    EXPECT_EQ(ui::StringToColor("-16777201"), ui::clBtnFace);
    for (const char* bad : {"", "$", "red", "$GG", "12a", "$123456789AB"})
        EXPECT_FALSE(ui::StringToColor(bad).has_value()) << bad;

    EXPECT_EQ(ui::ColorToString(ui::clRed), "clRed");
    EXPECT_EQ(ui::ColorToString(ui::clBtnFace), "clBtnFace");
    // Known colours print as their name. Any other colour prints as "$" with eight hexadecimal
    // digits, which StringToColor reads back.
    EXPECT_EQ(ui::ColorToString(0xFDE2DF), "$00FDE2DF");
    EXPECT_EQ(ui::StringToColor(ui::ColorToString(0x9D0000)), 0x9D0000);
}

}  // namespace
