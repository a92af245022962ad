// The protocol's texts and pages worked out without a window: the heading
// of the reading column, the footer, the customer lines and how many
// reading lines each page holds.

#include "app/evaluation/protocol/protocol_texts.h"

#include <gtest/gtest.h>

namespace {

using namespace app;

TEST(ProtocolTexts, ReadingHeadingTakesThePlanTextOnlyWhenItIsMoreThanOneBlank) {
    struct Case {
        const char* text;
        const char* heading;
    };
    const Case cases[] = {
        {"", "[N]"},      {" ", "[N]"},     {"\t", "[N]"}, {"!", "! [N]"}, {"Kraft", "Kraft [N]"},
        {"  ", "   [N]"}, {" x", " x [N]"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProtocolReadingHeading(c.text, "[N]"), c.heading) << '"' << c.text << '"';
}

TEST(ProtocolTexts, FooterAndCustomerLines) {
    EXPECT_EQ(ProtocolFooterText("Torvane", "VelmoraL  18.2L "), "Torvane * VelmoraL  18.2L ");
    const CustomerAddress address{"Einkauf", "Hafenweg 3", "Kiel"};
    EXPECT_EQ(ProtocolCustomerLines("Werft Nord", address),
              (std::vector<std::string>{"Einkauf", "Hafenweg 3", "Kiel"}));
    EXPECT_TRUE(ProtocolCustomerLines("", address).empty());
}

TEST(ProtocolTexts, ReadingLinesFillThePagesUnderTheirBands) {
    // Page one: 268 mm less the page header, title, column header and
    // footer leave 108.6 mm, 41 lines of 2.6 mm; further pages 212.7 mm, 81.
    EXPECT_EQ(ProtocolLinesPerPage(400, true), (std::vector<int>{41, 81, 81, 81, 81, 35}));
    EXPECT_EQ(ProtocolLinesPerPage(400, false), (std::vector<int>{81, 81, 81, 81, 76}));
    EXPECT_EQ(ProtocolLinesPerPage(41, true), (std::vector<int>{41}));
    EXPECT_EQ(ProtocolLinesPerPage(42, true), (std::vector<int>{41, 1}));
    EXPECT_EQ(ProtocolLinesPerPage(0, true), (std::vector<int>{0}));
}

}  // namespace
