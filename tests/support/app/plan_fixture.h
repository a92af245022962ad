#pragma once
// The plan editor's tests run on the data module over a program folder of
// their own, built from the authored data (its starter plan "Kraftmessung
// Standard", Code 1, has one step and 30 frame rows), with the German
// interface texts loaded and a fixed clock.

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/base/data/data_module.h"
#include "app/base/language/dictionary.h"
#include "app/base/settings/settings_file.h"
#include "app/base/state/app_state.h"
#include "app/base/state/services.h"
#include "app/testplans/plans/station_model.h"
#include "engine/frontend/components/table.h"
#include "platform/dataset/field.h"
#include "tests/support/app/program_folder.h"
#include "tests/support/app/recording_dialogs.h"
#include "tests/support/platform/fake_clock.h"
#include "tests/support/platform/temp_dir.h"

namespace testing_support {

class PlanFixture : public ::testing::Test {
  protected:
    PlanFixture() {
        state().ExeDir = dir.path().string() + "/";
        app::SetSettingsFile(app::State(), state().ExeDir);
        Restart();
        app::TFDict(app::State(), dm->DictTables()).ReadText("d");
        dm->GetLabels();
    }

    // The data module over a fresh copy of the authored program folder.
    void Restart() {
        dm.reset();
        CopyProgramFolder(dir.path());
        dm = std::make_unique<app::TDM>(app::State());
        dm->DataModuleCreate();
        EXPECT_TRUE(dialogs.messages.empty()) << dialogs.messages.front().text;
    }

    app::AppState& state() { return scoped_state.state(); }
    zeb::TZEBTable& Plans() { return dm->Table("MessArt"); }
    zeb::TZEBTable& Steps() { return dm->Table("MessArtStep"); }
    zeb::TZEBTable& Frames() { return dm->Table("PPFrames"); }
    db::TField& Plan(const char* field) { return *Plans().FieldByName(field); }
    db::TField& Step(const char* field) { return *Steps().FieldByName(field); }
    db::TField& Frame(const char* field) { return *Frames().FieldByName(field); }

    void GoToPlan(int code) { ASSERT_TRUE(Plans().Locate("Code", rtl::Variant(code), {})); }
    void GoToFrame(int row) {
        ASSERT_TRUE(Frames().Locate("RahmenNr", rtl::Variant(row), {})) << row;
    }

    // Stores values in the current row of table.
    static void Store(db::TDataSet& table, const std::map<std::string, rtl::Variant>& values) {
        table.Edit();
        for (const auto& [field, value] : values) table.FieldByName(field)->SetAsVariant(value);
        table.Post();
    }

    // A new plan with steps numbered 1, 2, ... and the given number of frame
    // rows per step (rows numbered 1, 2, ..., each naming its step and row in
    // Bezeichnung, with limits that differ per row); answers its Code.
    int AddPlan(const std::string& name, const std::vector<int>& frames_per_step) {
        Plans().Append();
        Plan("Bezeichnung").SetAsString(name);
        // The starter plan's axes: force in N over the point number.
        for (const auto& [field, value] : {std::pair{"YaxTypeCode", 1},
                                           {"XaxTypeCode", 3},
                                           {"YaxScaleCode", 1},
                                           {"XaxScaleCode", 5},
                                           {"KraftModus", 1},
                                           {"X1kanalCode", 6}}) {
            Plan(field).SetAsInteger(value);
        }
        Plans().Post();
        const int code = Plan("Code").AsInteger();
        for (std::size_t step = 0; step < frames_per_step.size(); ++step) {
            Steps().Append();
            Step("Contrast").SetAsInteger(static_cast<int>(step) + 1);
            Step("Bezeichnung").SetAsString("Schritt " + std::to_string(step + 1));
            Step("StopZeit").SetAsFloat(0.1 * static_cast<double>(step + 1));
            Steps().Post();
            for (int row = 1; row <= frames_per_step[step]; ++row) {
                Frames().Append();
                Frame("RahmenNr").SetAsInteger(row);
                Frame("Aktiv").SetAsBoolean(row % 2 == 1);
                Frame("UTOL").SetAsFloat(row + 0.125);
                Frame("OTOL").SetAsFloat(row * 100 + 1.0 / 3.0);
                Frame("Bezeichnung")
                    .SetAsString("S" + std::to_string(step + 1) + "R" + std::to_string(row));
                Frames().Post();
            }
        }
        return code;
    }

    // Every row of a table of the user data file, read through a component of
    // its own, as the texts of the named fields joined by "/", for the rows
    // whose field key_field has the text key.
    std::vector<std::string> RowsOf(const std::string& table, const std::string& key_field,
                                    const std::string& key,
                                    const std::vector<std::string>& fields) {
        zeb::TZEBTable component;
        component.SetDatabaseName("a5");
        component.SetTableName(table);
        component.Open();
        std::vector<std::string> rows;
        for (component.First(); !component.Eof(); component.Next()) {
            if (component.FieldByName(key_field)->AsString() != key) continue;
            std::string row;
            for (const std::string& field : fields) {
                if (!row.empty()) row += "/";
                row += component.FieldByName(field)->AsString();
            }
            rows.push_back(row);
        }
        component.Close();
        return rows;
    }

    TempDir dir;
    app::ScopedAppState scoped_state;
    FakeClock clock;
    FakeSleeper sleeper{&clock};
    app::ScopedServices services{{&clock, &sleeper, nullptr}};
    // Every box shown (the data module's, the editor's), recorded.
    RecordingDialogs dialogs;
    app::StationModel model_;
    std::unique_ptr<app::TDM> dm;
};

}  // namespace testing_support
