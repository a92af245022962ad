// Fields whose names are reserved words of the engine's SQL ("From", "To",
// "Date", "Time", "Min", "Max", ...) or hold blanks and points ("Max. Wert",
// "Schnittstelle am PC") work wherever the program uses its tables: stored
// and read, in filters (written in brackets), searches and indexes, and in
// the copies the data-file maintenance makes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/base/schema/schema.h"
#include "engine/core/sql/sql_reserved_words.h"
#include "engine/frontend/components/database.h"
#include "engine/frontend/components/table.h"
#include "engine/frontend/engine_startup.h"
#include "engine/frontend/sql/query.h"
#include "platform/dataset/field.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/format_settings.h"
#include "tests/support/app/program_folder.h"
#include "tests/support/platform/temp_dir.h"

namespace {

using app::schema::FieldType;

// Pairs a schema table with one of its fields, pointing at the entries of the schema declaration
// rather than copying them.
struct AwkwardField {
    const app::schema::Table* Table;
    const app::schema::Field* Field;
};

// True only when every character is an ASCII letter, digit or underscore, so "Max. Wert" fails at
// the point. The cast to unsigned char keeps std::isalnum defined for bytes above 127, such as
// those of umlauts. An empty name counts as plain.
bool IsPlainName(std::string_view name) {
    for (char c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    }
    return true;
}

// Every stored field of the user data file and the station file whose name a
// filter or a statement cannot write bare.
std::vector<AwkwardField> AwkwardFields() {
    std::vector<AwkwardField> fields;
    for (const app::schema::Table& table : app::schema::Tables()) {
        for (const app::schema::Field& field : table.Fields) {
            // A field counts as awkward when the reserved-word lookup gives a non-negative index,
            // or when its name holds any character IsPlainName rejects. Fields of every table that
            // Tables() yields are searched.
            if (zeb::FindReservedWord(field.Name) >= 0 || !IsPlainName(field.Name)) {
                fields.push_back({&table, &field});
            }
        }
    }
    return fields;
}

// A value the field can hold and its literal in a filter.
struct Sample {
    rtl::Variant Value;
    std::string Literal;
};

// Each literal is written the way the filter parses it under the German format settings the
// fixture holds. Dates are day.month.year, times use colons, booleans are the quoted word True,
// and floats keep a point.
Sample SampleFor(const app::schema::Field& field) {
    switch (field.Type) {
        case FieldType::String:
            return {rtl::Variant(std::string("Wert")), "'Wert'"};
        case FieldType::Float:
            return {rtl::Variant(12.5), "12.5"};
        case FieldType::Int16:
        case FieldType::Int32:
            return {rtl::Variant(7), "7"};
        case FieldType::Bool:
            return {rtl::Variant(true), "'True'"};
        case FieldType::Date:
            return {rtl::Variant::FromDate(rtl::EncodeDate(2026, 2, 1)), "'01.02.2026'"};
        case FieldType::Time:
            return {rtl::Variant::FromDate(rtl::EncodeTime(10, 11, 12, 0)), "'10:11:12'"};
        // Other types get an empty Sample, so an awkward field of such a type fails the non-empty
        // literal assertion in StoreFilterAndSearchInTheirTables.
        default:
            return {};
    }
}

// Each test works on its own copy of the program folder in a temporary directory, with one
// database component on the user data file and one on the station file.
class AwkwardFieldNames : public ::testing::Test {
  protected:
    void SetUp() override {
        // The engine has to be running before any database or table component is configured or
        // opened.
        zeb::StartupEngine();
        // The copy means appends, compaction and repair change only temporary files.
        testing_support::CopyProgramFolder(dir_.path());
        database_.SetDatabaseName("AwkwardNames");
        database_.SetDatabaseFileName((dir_.path() / app::schema::kDefaultDataFile).string());
        station_.SetDatabaseName("AwkwardNamesStation");
        station_.SetDatabaseFileName((dir_.path() / "stdat/stsys.zeb").string());
    }
    void TearDown() override {
        database_.Close();
        station_.Close();
    }
    // Tables declared in database "a5" open through the user-data component; a table of any other
    // database name opens through the station component.
    std::string DatabaseOf(const app::schema::Table& table) const {
        return table.Database == "a5" ? "AwkwardNames" : "AwkwardNamesStation";
    }
    // A plain component on a table: its own fields, no links.
    std::unique_ptr<zeb::TZEBTable> Open(const app::schema::Table& table) {
        auto component = std::make_unique<zeb::TZEBTable>();
        component->SetDatabaseName(DatabaseOf(table));
        component->SetTableName(table.Name);
        component->Open();
        return component;
    }
    // Appends a row holding the sample value in the field; answers the
    // number of rows before.
    int AppendSample(zeb::TZEBTable& table, const app::schema::Field& field) {
        // The count is taken before the append, so a caller can compare it with the count
        // afterwards.
        const int before = table.RecordCount();
        table.Append();
        // The field is found by its awkward name and set from the same sample value that the
        // filters and searches look for later.
        table.FieldByName(field.Name)->SetAsVariant(SampleFor(field).Value);
        table.Post();
        return before;
    }

    // Declared first, so the German format settings are in force before the other members are
    // built and stay in force until after they are gone.
    rtl::ScopedFormatSettings format_{rtl::FormatSettings::German()};
    testing_support::TempDir dir_;
    zeb::TZEBDatabase database_;
    zeb::TZEBDatabase station_;
};

// The listed names must all be found among the awkward fields; further awkward fields do not fail
// this test.
TEST_F(AwkwardFieldNames, AreKnownToTheSchema) {
    std::vector<std::string> names;
    for (const AwkwardField& item : AwkwardFields()) {
        names.push_back(std::string(item.Table->Name) + "." + std::string(item.Field->Name));
    }
    for (const char* expected : {"Message.From", "Message.To", "Message.Date", "Message.Time",
                                 "Sensor.Max. Wert", "ComTxt.Schnittstelle am PC", "StatMat.Min",
                                 "StatMat.Max", "PRUEFER.Level", "MArtLog.User", "Message.Check"}) {
        EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
    }
}

TEST_F(AwkwardFieldNames, StoreFilterAndSearchInTheirTables) {
    for (const AwkwardField& item : AwkwardFields()) {
        // Every failure inside the loop is labelled with the table and field it happened on.
        SCOPED_TRACE(std::string(item.Table->Name) + "." + std::string(item.Field->Name));
        const Sample sample = SampleFor(*item.Field);
        // Fatal, because a field without a literal could not be filtered on below.
        ASSERT_FALSE(sample.Literal.empty());
        std::unique_ptr<zeb::TZEBTable> table = Open(*item.Table);
        AppendSample(*table, *item.Field);
        // Closing and reopening makes the filter and Locate work on what was stored, not on the
        // record buffer.
        table->Close();
        table->Open();
        // The bracketed name lets the filter name the field, as in "[Max. Wert] = 12.5".
        table->SetFilterText("[" + std::string(item.Field->Name) + "] = " + sample.Literal);
        table->SetFiltered(true);
        // Expects the appended row to be the only one in the table holding the sample value.
        EXPECT_EQ(table->RecordCount(), 1);
        EXPECT_EQ(table->FieldByName(item.Field->Name)->AsVariant(), sample.Value);
        table->SetFiltered(false);
        // The search runs with the filter off and with no Locate options.
        EXPECT_TRUE(table->Locate(item.Field->Name, sample.Value, 0));
        table->Close();
    }
}

// Rows are appended out of order (days 5, 1, 3), so only the index can bring them into day order.
TEST_F(AwkwardFieldNames, IndexesOverThemKeepTheirOrder) {
    const app::schema::Table& messages = *app::schema::FindTable("Message");
    std::unique_ptr<zeb::TZEBTable> table = Open(messages);
    const int days[] = {5, 1, 3};
    for (int day : days) {
        table->Append();
        table->FieldByName("Date")->SetAsDateTime(rtl::EncodeDate(2026, 3, day));
        table->FieldByName("Time")->SetAsDateTime(rtl::EncodeTime(8, 0, 0, 0));
        table->FieldByName("From")->SetAsString("Tag " + std::to_string(day));
        table->Post();
    }
    table->SetIndexName("IDate");
    std::vector<std::string> order;
    for (table->First(); !table->Eof(); table->Next())
        order.push_back(table->FieldByName("From")->AsString());
    EXPECT_EQ(order, (std::vector<std::string>{"Tag 1", "Tag 3", "Tag 5"}));

    // The series' index over Max, as the statistics fill it.
    std::unique_ptr<zeb::TZEBTable> series = Open(*app::schema::FindTable("StatMat"));
    for (double max : {30.0, 10.0, 20.0}) {
        series->Append();
        // Every row gets MainID 1, so the delete statement below has to remove all three.
        series->FieldByName("MainID")->SetAsFloat(1);
        series->FieldByName("Max")->SetAsFloat(max);
        series->Post();
    }
    // Maxima were stored as 30, 10, 20; the index must return them ascending.
    series->SetIndexName("iKraftMax");
    std::vector<double> maxima;
    for (series->First(); !series->Eof(); series->Next())
        maxima.push_back(series->FieldByName("Max")->AsFloat());
    EXPECT_EQ(maxima, (std::vector<double>{10, 20, 30}));
    // The program's one statement runs on it.
    zeb::TZEBQuery query;
    query.SetDatabaseName("AwkwardNames");
    query.SQL().Add("delete from StatMat where MainID=1");
    // The table is closed while the statement runs and opened again afterwards, so its record
    // count is read after the delete.
    series->Close();
    query.ExecSQL();
    series->Open();
    EXPECT_EQ(series->RecordCount(), 0);
}

// Only user-data fields take part. A table holding several awkward fields gets one appended row
// per field, each row holding a single sample.
TEST_F(AwkwardFieldNames, SurviveTableCopiesCompactionAndRepair) {
    std::vector<AwkwardField> user_fields;
    for (const AwkwardField& item : AwkwardFields()) {
        if (item.Table->Database != "a5") continue;
        std::unique_ptr<zeb::TZEBTable> table = Open(*item.Table);
        AppendSample(*table, *item.Field);
        user_fields.push_back(item);
    }
    // Opens each table under its name plus the suffix and searches for the sample of each field;
    // an empty suffix checks the original tables.
    auto expect_values = [&](const char* after, std::string_view suffix) {
        for (const AwkwardField& item : user_fields) {
            zeb::TZEBTable table;
            table.SetDatabaseName("AwkwardNames");
            table.SetTableName(std::string(item.Table->Name) + std::string(suffix));
            table.Open();
            EXPECT_TRUE(table.Locate(item.Field->Name, SampleFor(*item.Field).Value, 0))
                << after << ": " << item.Table->Name << "." << item.Field->Name;
        }
    };
    // The set ensures each table is copied once, even when it holds several awkward fields.
    std::set<std::string_view> copied;
    for (const AwkwardField& item : user_fields) {
        if (!copied.insert(item.Table->Name).second) continue;
        zeb::TZEBTable table;
        table.SetDatabaseName("AwkwardNames");
        table.SetTableName(item.Table->Name);
        table.CopyTable(std::string(item.Table->Name) + "Copy");
    }
    expect_values("a table copy", "Copy");
    // The database is closed before compaction and again before repair; SilentMode is set for the
    // compaction.
    database_.Close();
    database_.SilentMode = true;
    ASSERT_TRUE(database_.CompactDatabase());
    expect_values("compaction", "");
    database_.Close();
    std::string log;
    // Only the values found afterwards are checked; the repair log text is not.
    database_.RepairDatabase(log);
    expect_values("repair", "");
}

}  // namespace
