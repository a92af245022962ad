#pragma once
// The data module on a program folder of its own with one sample under the
// starter plan, the series list made (not shown), and helpers that add
// series with readings, count the rows a sample has in a table of the data
// file, and read a column of the series.

#include <string>
#include <vector>

#include "app/windows/series/series_list.h"
#include "engine/frontend/components/database.h"
#include "engine/frontend/sql/query.h"
#include "platform/dataset/field.h"
#include "tests/support/app/station_fixture.h"

namespace testing_support {

class SeriesFixture : public StationFixture {
  protected:
    SeriesFixture() {
        db::TDataSet& sample = T("skalen");
        sample.Append();
        sample.FieldByName("SkalaID")->SetAsString("P-1");
        sample.FieldByName("MessArtCode")->Assign(*T("MessArt").FieldByName("Code"));
        sample.Post();
        list_ = std::make_unique<app::TFAuflistMessungen>(state_);
    }
    ~SeriesFixture() override { list_.reset(); }

    int MainID() { return T("skalen").FieldByName("MainID")->AsInteger(); }

    // A series of the current sample with its step number, verdict and
    // readings; one curve point, switch point and plan snapshot each.
    void AddSeries(int step_number, int verdict, int readings = 3) {
        db::TDataSet& series = T("StatMat");
        series.Last();
        const int number = series.IsEmpty() ? 1 : series.FieldByName("MessungNr")->AsInteger() + 1;
        series.Append();
        series.FieldByName("MessungNr")->SetAsInteger(number);
        series.FieldByName("LnrMessung")->SetAsInteger(step_number);
        series.FieldByName("UrteilCode")->SetAsInteger(verdict);
        series.Post();
        for (int i = 1; i <= readings; ++i) {
            T("WerteStat").Append();
            T("WerteStat").FieldByName("LaufendeNr")->SetAsInteger(i);
            T("WerteStat").FieldByName("Haerte")->SetAsFloat(10.0 * i);
            T("WerteStat").Post();
        }
        for (const char* table : {"werte", "werte2"}) {
            T(table).Append();
            T(table).FieldByName("LaufendeNr")->SetAsInteger(1);
            T(table).FieldByName("Haerte")->SetAsFloat(1);
            T(table).Post();
        }
        T("MessArtStatMat").Append();
        T("MessArtStatMat").Post();
    }

    // The rows of sample main_id in a table (every row for -1), read from
    // the file by a query.
    int Rows(const std::string& table, int main_id) {
        zeb::TZEBQuery query;
        query.SetDatabaseName(dm_->Database("a5").DatabaseName());
        query.SQL().Add("select * from " + table +
                        (main_id < 0 ? std::string() : " where MainID=" + std::to_string(main_id)));
        query.Open();
        const int n = query.RecordCount();
        query.Close();
        return n;
    }

    std::vector<int> SeriesColumn(const char* field) {
        std::vector<int> values;
        db::TDataSet& series = T("StatMat");
        for (series.First(); !series.Eof(); series.Next())
            values.push_back(series.FieldByName(field)->AsInteger());
        return values;
    }

    std::unique_ptr<app::TFAuflistMessungen> list_;
    // The questions the list asked so far, each in the program's message
    // dialog; they are answered Yes unless the test scripts No.
    std::vector<std::string> Questions() const {
        std::vector<std::string> questions;
        for (const auto& message : dialogs_.messages) {
            if (message.kind != rtl::TMessageKind::Question) continue;
            EXPECT_EQ(message.look, rtl::TMessageLook::ProgramDialog) << message.text;
            questions.push_back(message.text);
        }
        return questions;
    }
};

}  // namespace testing_support
