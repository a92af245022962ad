#pragma once
// The data module on a program folder of its own with samples that each
// have series, readings, curve points, switch points, plan snapshots,
// sample statistics, histogram bars and plan copies: the ground of the
// tests of the sample list, the selection and the deletions. Rows are
// written through table components of their own (no master links), and
// counted the same way.

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/frontend/components/database.h"
#include "engine/frontend/components/table.h"
#include "platform/dataset/field.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/variant.h"
#include "tests/app/testplans/station_fixture.h"
#include "tests/support/app/recording_dialogs.h"

namespace testing_support {

// The tables that hold rows of a sample, with its key field.
inline const std::vector<std::string>& SampleRowTables() {
    static const std::vector<std::string> kTables = {"skalen",  "StatMat", "WerteStat",
                                                     "werte",   "werte2",  "MessArtStatMat",
                                                     "StatAll", "Balken",  "MArtSkal"};
    return kTables;
}

class SampleFixture : public StationFixture {
  protected:
    using Values = std::vector<std::pair<const char*, rtl::Variant>>;

    explicit SampleFixture(const char* language = "d") : StationFixture(language) {}

    std::unique_ptr<zeb::TZEBTable> Plain(const std::string& table) {
        auto component = std::make_unique<zeb::TZEBTable>();
        component->SetDatabaseName(dm_->Database("a5").DatabaseName());
        component->SetTableName(table);
        return component;
    }

    // Appends one row; answers the value of its first field (its number).
    int AddRow(const std::string& table, const Values& values) {
        auto component = Plain(table);
        component->Open();
        component->Append();
        for (const auto& [field, value] : values)
            component->FieldByName(field)->SetAsVariant(value);
        component->Post();
        const int number = component->Fields()[0]->AsInteger();
        component->Close();
        return number;
    }

    // A sample with `series` series of `readings` readings each and one row
    // in every other table that belongs to a sample. Answers its MainID.
    int AddSample(const std::string& number, const std::string& batch, rtl::TDateTime date,
                  int series = 2, int readings = 3) {
        const int id = AddRow("skalen", {{"SkalaID", rtl::Variant(number)},
                                         {"ChargenNr", rtl::Variant(batch)},
                                         {"Datum", rtl::Variant::FromDate(date)},
                                         {"PrueferCode", rtl::Variant(1)},
                                         {"MessArtCode", rtl::Variant(1)}});
        for (int s = 1; s <= series; ++s) {
            const int lnr = AddRow("StatMat", {{"MainID", rtl::Variant(double(id))},
                                               {"MessungNr", rtl::Variant(s)},
                                               {"Max", rtl::Variant(10.0 * s + 2.5)},
                                               {"Mittelwert", rtl::Variant(10.0 * s)},
                                               {"Min", rtl::Variant(10.0 * s - 2.25)}});
            const rtl::Variant main{static_cast<double>(id)};
            const rtl::Variant series_key{static_cast<double>(lnr)};
            for (int r = 1; r <= readings; ++r)
                AddRow("WerteStat", {{"MainID", main},
                                     {"LnrStatMat", series_key},
                                     {"LaufendeNr", rtl::Variant(r)},
                                     {"Haerte", rtl::Variant(10.0 * s + r * 0.125)}});
            AddRow("werte",
                   {{"MainID", main}, {"LnrStatMat", series_key}, {"Haerte", rtl::Variant(1.0)}});
            AddRow("werte2", {{"MainID", main}, {"LnrStatMat", series_key}});
            AddRow("MessArtStatMat", {{"MainID", main}, {"LnrStatMat", series_key}});
        }
        AddRow("StatAll",
               {{"MainID", rtl::Variant(double(id))}, {"SkalaID", rtl::Variant(number)}});
        AddRow("Balken", {{"MainID", rtl::Variant(double(id))}, {"SkalaID", rtl::Variant(number)}});
        AddRow("MArtSkal", {{"MainID", rtl::Variant(double(id))}});
        return id;
    }

    // Rows of a table, all or those of one sample.
    int Count(const std::string& table, int main_id = -1) {
        auto component = Plain(table);
        if (main_id >= 0) {
            component->SetFilterText("MainID = " + std::to_string(main_id));
            component->SetFiltered(true);
        }
        component->Open();
        const int count = component->RecordCount();
        component->Close();
        return count;
    }

    // Every table's rows of a sample.
    std::map<std::string, int> RowsOf(int main_id) {
        std::map<std::string, int> rows;
        for (const std::string& table : SampleRowTables()) rows[table] = Count(table, main_id);
        return rows;
    }

    // The samples table shows the rows written meanwhile.
    void RefreshSamples() {
        T("skalen").Refresh();
        T("skalen").First();
    }

    std::vector<std::string> ShownSamples() {
        std::vector<std::string> shown;
        zeb::TZEBTable& samples = T("skalen");
        const db::TBookmark mark = samples.GetBookmark();
        for (samples.First(); !samples.Eof(); samples.Next())
            shown.push_back(samples.FieldByName("SkalaID")->AsString());
        samples.GotoBookmark(mark);
        return shown;
    }

    RecordingDialogs dialogs_;
};

}  // namespace testing_support
