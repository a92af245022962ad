// Units and display formats: the decimals of the plan's units give the number
// formats, DezimalenX, DezimalenY and FaktorY, and the formats of the data
// module's fields for one or two instrument ports.

#include "app/testplans/plans/display_formats.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/dataset/numeric_fields.h"
#include "tests/support/app/plan_fixture.h"

namespace {

TEST(DisplayFormats, DecimalsOfTheUnitsGiveFormatsDecimalsAndTheClassFactor) {
    struct Case {
        const char* x;
        const char* y1;
        const char* y2;
        std::uint16_t y_before;
        const char* x_format;
        const char* y1_format;
        const char* y2_format;
        std::uint16_t dezimalen_x;
        std::uint16_t dezimalen_y;
        std::uint16_t faktor_y;
    };
    const Case cases[] = {
        {"2", "3", "", 7, "0.00", "0.000", "0.000", 2, 3, 1000},
        {"1", "0", "", 7, "0.0", "0", "0", 1, 0, 1},
        {"0", "1", "2", 0, "0", "0.0", "0.00", 0, 1, 10},
        {"3", "2", "4", 0, "0.000", "0.00", "0.0000", 3, 2, 100},
        {"4", "4", "1", 0, "0.0000", "0.0000", "0.0", 4, 4, 10000},
        // Nothing given: two X decimals, three Y decimals, Y2 as Y1.
        {"", "", "", 9, "0.00", "0.000", "0.000", 2, 3, 1000},
        // Past four: four shown, DezimalenX 4, DezimalenY as it was.
        {"6", "6", "", 7, "0.0000", "0.0000", "0.0000", 4, 7, 1000},
        // Taken as unsigned 16-bit numbers: -1 is far past four.
        {"-1", "-1", "0", 5, "0.0000", "0.0000", "0", 4, 5, 1000},
        {"x", "2", "", 5, "0.0000", "0.00", "0.00", 4, 2, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.x) + "/" + c.y1 + "/" + c.y2);
        const app::TPlanFormats f = app::ComputePlanFormats(c.x, c.y1, c.y2, c.y_before);
        EXPECT_EQ(f.X, c.x_format);
        EXPECT_EQ(f.Y1, c.y1_format);
        EXPECT_EQ(f.Y2, c.y2_format);
        EXPECT_EQ(f.DezimalenX, c.dezimalen_x);
        EXPECT_EQ(f.DezimalenY, c.dezimalen_y);
        EXPECT_EQ(f.FaktorY, c.faktor_y);
    }
}

class DisplayFormatsOnFields : public testing_support::PlanFixture {
  protected:
    std::string Format(const char* table, const char* field) {
        auto* numeric = dynamic_cast<db::TNumericField*>(&dm->Field(table, field));
        return numeric != nullptr ? numeric->DisplayFormat() : "not a number";
    }
    void Apply(bool second_port) {
        app::TPlanFormats formats;
        formats.X = "0.0";
        formats.Y1 = "0.000";
        formats.Y2 = "0.00";
        app::ApplyPlanFormats(formats, second_port, [this](std::string_view name) -> db::TDataSet* {
            return dm->FindTable(name);
        });
    }
};

TEST_F(DisplayFormatsOnFields, EveryTargetIsANumberFieldOfTheDataModule) {
    for (bool second_port : {false, true}) {
        for (const app::TFormatTarget& target : app::FormatTargets(second_port)) {
            db::TField* field = dm->FindField(target.Table, target.Field);
            ASSERT_NE(field, nullptr) << target.Table << "." << target.Field;
            EXPECT_NE(dynamic_cast<db::TNumericField*>(field), nullptr)
                << target.Table << "." << target.Field;
        }
    }
}

TEST_F(DisplayFormatsOnFields, TheSecondPortGivesMeanAndTheMidAndMinLimitsTheY2Format) {
    Apply(false);
    EXPECT_EQ(Format("StatMat", "Mittelwert"), "0.000");
    EXPECT_EQ(Format("MessArt", "MidL"), "0.000");
    EXPECT_EQ(Format("MessArtStep", "MinU"), "0.000");
    EXPECT_EQ(Format("werte", "Tiefe2"), "0.0");
    EXPECT_EQ(Format("StatMat", "MaxP"), "0.0");
    EXPECT_EQ(Format("WerteStat", "Tiefe"), "0.000");  // the readings' X in the Y format
    Apply(true);
    EXPECT_EQ(Format("StatMat", "Mittelwert"), "0.00");
    EXPECT_EQ(Format("MessArt", "MidL"), "0.00");
    EXPECT_EQ(Format("MessArtStep", "MinU"), "0.00");
    EXPECT_EQ(Format("MessArtStep", "MaxU"), "0.000");
    EXPECT_EQ(Format("werte", "Tiefe2"), "0.00");
    // With one port the plan's Min limits are not set; they keep the last format.
    Apply(false);
    EXPECT_EQ(Format("MessArt", "MinL"), "0.00");
}

}  // namespace
