// What the station program relies on of the engine's database, table and
// query components, on a temporary data file with the program's own tables,
// links and filter texts.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/environment.h"
#include "engine/core/zeb_exception.h"
#include "engine/frontend/components/adv_definitions.h"
#include "engine/frontend/components/database.h"
#include "engine/frontend/components/table.h"
#include "engine/frontend/sql/query.h"
#include "platform/dataset/data_source.h"
#include "platform/dataset/database_error.h"
#include "platform/dataset/numeric_fields.h"
#include "platform/dataset/string_fields.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format_settings.h"
#include "tests/app_model/base/station_file.h"
#include "tests/support/engine/engine_error.h"
#include "tests/support/platform/fake_clock.h"

namespace {

using db::TFieldType;
using rtl::Variant;
using testing_support::EngineErrorCode;
using testing_support::StationFile;

// Runs f and returns the message of any rtl::Exception it throws, or an empty string when it
// returns normally. Other exception types pass through to the test, so the tests use an empty or
// non-empty result to tell whether a call raised.
std::string ErrorText(const std::function<void()>& f) {
    try {
        f();
    } catch (const rtl::Exception& e) {
        return e.Message();
    }
    return "";
}

// The error checks only need the expected text to appear somewhere in the message, so a longer
// engine message still passes.
bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Samples, their series, readings and curve points, plan steps and frames,
// the device list and the X channels, as the data file and the station file
// hold them (the fields the program uses of each).
class EngineServices : public ::testing::Test {
  protected:
    EngineServices() {
        // Each test gets a fresh fixture, so every test starts from exactly these rows. The
        // autoinc MainID is filled in order: P-001 gets 1, P-002 gets 2, P-010 gets 3 and the
        // empty number gets 4. The later lookups and links rely on those numbers.
        file.Create("skalen",
                    {{"MainID", TFieldType::ftAutoInc},
                     {"SkalaID", TFieldType::ftString, 50},
                     {"ChargenNr", TFieldType::ftString, 20},
                     {"Datum", TFieldType::ftDate},
                     {"KundeCode", TFieldType::ftSmallint}},
                    {{"idxPrimaryKey", "MainID", db::Option(db::TIndexOption::ixPrimary)},
                     {"ISkalaID", "SkalaID;MainID"}});
        // The dates are 1 Feb, 15 Feb and 1 Mar 2024, plus 24 Dec 2023 for the row with the empty
        // number. Those rows are filtered out or kept by the date and number filters in the
        // sample-selection test.
        file.Fill("skalen", {{Variant::Empty(), "P-001", "A", rtl::EncodeDate(2024, 2, 1), 1},
                             {Variant::Empty(), "P-002", "B", rtl::EncodeDate(2024, 2, 15), 7},
                             {Variant::Empty(), "P-010", "A", rtl::EncodeDate(2024, 3, 1), 1},
                             {Variant::Empty(), "", "C", rtl::EncodeDate(2023, 12, 24), 1}});
        file.Create("StatMat",
                    {{"Lnr", TFieldType::ftAutoInc},
                     {"MainID", TFieldType::ftFloat},
                     {"MessungNr", TFieldType::ftSmallint}},
                    {{"idxPrimaryKey", "Lnr", db::Option(db::TIndexOption::ixPrimary)},
                     {"IMainID", "MainID;Lnr"}});
        std::vector<std::vector<Variant>> series;
        // MainID is a float here, as it is in the reading tables, and it is the field the master
        // link matches against the sample's MainID.
        for (int n = 1; n <= 10; ++n) series.push_back({Variant::Empty(), 1.0, n});
        for (int n = 1; n <= 2; ++n) series.push_back({Variant::Empty(), 2.0, n});
        file.Fill("StatMat", series);  // Lnr 1..10 of sample 1, 11..12 of sample 2

        // The readings and the curve points share one layout and one index, so their links work
        // the same way.
        const std::vector<testing_support::StationField> reading_fields = {
            {"Nummer", TFieldType::ftAutoInc},   {"MainID", TFieldType::ftFloat},
            {"LnrStatMat", TFieldType::ftFloat}, {"LaufendeNr", TFieldType::ftSmallint},
            {"Tiefe", TFieldType::ftFloat},      {"Haerte", TFieldType::ftFloat}};
        const std::vector<testing_support::StationIndex> reading_indexes = {
            {"idxPrimaryKey", "Nummer", db::Option(db::TIndexOption::ixPrimary)},
            {"IMainIDLnrStatMat", "MainID;LnrStatMat;LaufendeNr"}};
        file.Create("werte", reading_fields, reading_indexes);
        // WerteStat is created but never filled, so the new-record test starts from an empty
        // detail range.
        file.Create("WerteStat", reading_fields, reading_indexes);
        std::vector<std::vector<Variant>> points;
        // Ten points belong to series Lnr 1 of sample 1 and three to Lnr 2, so sample 1 has 13
        // points. Four points belong to MainID 5, which has no sample. That makes 17 rows in all.
        for (int n = 1; n <= 10; ++n)
            points.push_back({Variant::Empty(), 1.0, 1.0, n, n * 0.1, 10.0 + n});
        for (int n = 1; n <= 3; ++n)
            points.push_back({Variant::Empty(), 1.0, 2.0, n, n * 0.1, 20.0 + n});
        for (int n = 1; n <= 4; ++n) points.push_back({Variant::Empty(), 5.0, 50.0, n, 0.0, 0.0});
        file.Fill("werte", points);

        file.Create("MessArtStep",
                    {{"Code", TFieldType::ftAutoInc},
                     {"PPCode", TFieldType::ftInteger},
                     {"Contrast", TFieldType::ftSmallint},
                     {"UseThisStep", TFieldType::ftBoolean}},
                    {{"idxPrimaryKey", "Code", db::Option(db::TIndexOption::ixPrimary)},
                     {"IPPCode", "PPCode;Code;Contrast"}});
        // The steps get Code 1 to 4, and UseThisStep is true for codes 1, 3 and 4. Ordered by
        // IPPCode (PPCode;Code;Contrast), the last row is plan 2 step 1 and the one before it is
        // plan 1, Code 3, Contrast 3.
        file.Fill("MessArtStep", {{Variant::Empty(), 1, 1, true},
                                  {Variant::Empty(), 1, 2, false},
                                  {Variant::Empty(), 1, 3, true},
                                  {Variant::Empty(), 2, 1, true}});
        // PPFrames starts empty. Its IPPCode index begins with PPCode;StepNr, which are the detail
        // fields that the master fields PPCode;Contrast are matched onto.
        file.Create("PPFrames",
                    {{"Code", TFieldType::ftAutoInc},
                     {"PPCode", TFieldType::ftInteger},
                     {"StepNr", TFieldType::ftInteger},
                     {"RahmenNr", TFieldType::ftInteger}},
                    {{"ICode", "Code", db::Option(db::TIndexOption::ixPrimary)},
                     {"IPPCode", "PPCode;StepNr;RahmenNr"}});

        file.Create("GERLIST",
                    {{"Code", TFieldType::ftSmallint},
                     {"Geraettext", TFieldType::ftString, 30},
                     {"Type", TFieldType::ftString, 1},
                     {"ParityCode", TFieldType::ftString, 1},
                     {"autocode", TFieldType::ftAutoInc}},
                    {{"idxPrimaryKey", "autocode", db::Option(db::TIndexOption::ixPrimary)},
                     {"Igeraet", "Geraettext;Code"}});
        // Each row gives only four values, so the autoinc autocode is left to the engine. Under
        // Igeraet the rows are read alphabetically by Geraettext.
        file.Fill("GERLIST", {{10, "Messuhr", "M", "S"},
                              {11, "Kraftmesser", "M", "N"},
                              {12, "Drehkopf", "X", "N"},
                              {13, "Taster", "X", "S"},
                              {14, "Waage", "Y", "S"}});
        // KanalX has no primary index. Only Kanal is filled, so Code runs from 1 to 7 and D, E and
        // F stay empty.
        file.Create("KanalX",
                    {{"Code", TFieldType::ftAutoInc},
                     {"Kanal", TFieldType::ftString, 20},
                     {"D", TFieldType::ftString, 20},
                     {"E", TFieldType::ftString, 20},
                     {"F", TFieldType::ftString, 20}},
                    {{"IKanalTxt", "Kanal;Code"}});
        std::vector<std::vector<Variant>> channels;
        for (int n = 1; n <= 7; ++n)
            channels.push_back({Variant::Empty(), "Kanal " + std::to_string(n)});
        file.Fill("KanalX", channels);
        file.Create("Kunde", {{"Code", TFieldType::ftAutoInc}, {"Firma", TFieldType::ftString, 30}},
                    {{"idxPrimaryKey", "Code", db::Option(db::TIndexOption::ixPrimary)}});
        // The one customer gets Code 1. Three samples carry KundeCode 1; P-002 carries 7, which
        // matches no customer.
        file.Fill("Kunde", {{Variant::Empty(), "Werk Nord"}});
    }

    // The data module's links: series follow the sample, readings and curve
    // points the series, frames the plan step.
    void LinkSamplesSeriesReadings() {
        // Under ISkalaID the samples run "", P-001, P-002, P-010, because the empty number sorts
        // first. Next from P-001 therefore reaches P-002 and then P-010.
        samples = file.Table("skalen", "ISkalaID");
        series = file.Table("StatMat");
        // MainID leads this index, so the master field MainID selects one sample's series as a
        // range ordered by Lnr.
        series->SetIndexFieldNames("MainID;Lnr");
        readings = file.Table("WerteStat", "IMainIDLnrStatMat");
        curve = file.Table("werte");
        // The master fields MainID;Lnr are matched by position onto the detail index fields
        // MainID;LnrStatMat, so a series row selects its own curve points.
        curve->SetIndexFieldNames("MainID;LnrStatMat");
        sample_source.SetDataSet(samples.get());
        series_source.SetDataSet(series.get());
        series->SetMasterSource(&sample_source);
        series->SetMasterFields("MainID");
        readings->SetMasterSource(&series_source);
        readings->SetMasterFields("MainID;Lnr");
        // The readings and the curve both hang on series_source, so a single move in the series
        // refreshes both detail ranges.
        curve->SetMasterSource(&series_source);
        curve->SetMasterFields("MainID;Lnr");
        samples->Open();
        series->Open();
        readings->Open();
        curve->Open();
    }

    // Visits only the rows inside the current master range and filter. It ends back on the first
    // row, so a caller is left on row 1 and not at Eof.
    static std::vector<int> Ints(db::TDataSet& ds, const char* field) {
        std::vector<int> values;
        for (ds.First(); !ds.Eof(); ds.Next()) values.push_back(ds.FieldByName(field)->AsInteger());
        ds.First();
        return values;
    }
    static std::vector<std::string> Texts(db::TDataSet& ds, const char* field) {
        std::vector<std::string> values;
        for (ds.First(); !ds.Eof(); ds.Next()) values.push_back(ds.FieldByName(field)->AsString());
        ds.First();
        return values;
    }
    // Sets the text before switching filtering on, so the filter takes effect with the new text.
    static void Filter(db::TDataSet& ds, const std::string& text) {
        ds.SetFilterText(text);
        ds.SetFiltered(true);
    }

    testing_support::FakeServices fakes;
    // The clock, sleeper and random source are fakes and the file system is the real one. Waits
    // such as lock retries pass instantly while the files stay on disk.
    const zeb::TZEBEnvironment quick{fakes.clock, fakes.sleeper, fakes.random,
                                     zeb::TZEBPosixFileSystem::Instance()};
    StationFile file{"standard.zeb"};
    // These stay null unless LinkSamplesSeriesReadings is called.
    std::unique_ptr<zeb::TZEBTable> samples, series, readings, curve;
    db::TDataSource sample_source, series_source;
};

TEST_F(EngineServices, TheDatabaseComponentOpensClosesAndRunsTransactions) {
    zeb::TZEBDatabase& database = file.Database();
    EXPECT_TRUE(database.Exists());
    database.SetConnected(true);
    EXPECT_TRUE(database.Connected());
    // A second StartTransaction inside an open one is refused with this message.
    database.StartTransaction();
    EXPECT_TRUE(Contains(ErrorText([&] { database.StartTransaction(); }),
                         "Database is already within a transaction"));
    database.Commit(true);
    // Started and committed at once with flushing: the exit path's save.
    database.StartTransaction();
    database.Commit(true);
    database.SetConnected(false);
    EXPECT_FALSE(database.Connected());

    // A new file name closes the open connection first.
    database.Open();
    const std::string missing = file.Folder().File("missing.zeb");
    // Changing the file name disconnects. The new name points to a file that does not exist, so
    // both Connected and Exists report false.
    database.SetDatabaseFileName(missing);
    EXPECT_FALSE(database.Connected());
    EXPECT_FALSE(database.Exists());
    EXPECT_TRUE(Contains(ErrorText([&] { database.Open(); }),
                         "Database file '" + missing + "' does not exist"));

    // A file that is no database gives the engine's error, never a crash.
    const std::string garbage = file.Folder().File("garbage.zeb");
    // Writes 10000 bytes of 'x', giving a file that exists but cannot be opened as a database.
    std::ofstream(garbage, std::ios::binary) << std::string(10000, 'x');
    database.SilentMode = true;
    database.SetDatabaseFileName(garbage);
    EXPECT_TRUE(database.Exists());
    EXPECT_FALSE(ErrorText([&] { database.Open(); }).empty());
    EXPECT_FALSE(database.Connected());
    // Asking whether a table exists never raises.
    EXPECT_FALSE(file.Table("KanalX")->Exists());

    // Switches back to the real data file so the rest of the test works on the fixture's tables.
    database.SetDatabaseFileName(file.path());
    database.Open();
    auto channels = file.Table("KanalX");
    channels->Open();
    // Closing the database also deactivates every table opened through it.
    database.Close();
    EXPECT_FALSE(channels->Active());
}

TEST_F(EngineServices, CompactingAndRepairingKeepTheRowsUnderTheOldName) {
    zeb::TZEBDatabase& database = file.Database();
    // The database is closed before compacting and repairing.
    database.Close();
    database.SilentMode = true;
    EXPECT_TRUE(database.CompactDatabase());
    // The temporary file made while compacting is removed afterwards, for compacting and again for
    // repairing.
    EXPECT_FALSE(std::filesystem::exists(file.path() + ".tmp"));
    std::string log;
    database.RepairDatabase(log);
    EXPECT_FALSE(std::filesystem::exists(file.path() + ".tmp"));
    auto points = file.Table("werte");
    points->Open();
    // 17 = 10 + 3 points of sample 1 plus 4 points of MainID 5. Not one row was lost.
    EXPECT_EQ(points->RecordCount(), 17);
}

TEST_F(EngineServices, TablesAreMadeIndexedAndEmptied) {
    // Bezeichnung is not among the fixture's tables, so it starts out missing.
    auto designations = file.Table("Bezeichnung");
    EXPECT_FALSE(designations->Exists());
    designations->FieldDefs().Add("Code", TFieldType::ftAutoInc);
    designations->FieldDefs().Add("name", TFieldType::ftString, 20);

    file.Database().StartTransaction();
    // CreateTable inside a transaction fails with the engine code 20182. After the rollback the
    // same call succeeds.
    EXPECT_EQ(EngineErrorCode([&] { designations->CreateTable(); }), 20182);
    file.Database().Rollback();
    designations->CreateTable();
    EXPECT_TRUE(designations->Exists());

    file.Database().StartTransaction();
    // AddIndex is refused inside a transaction as well, with code 20175.
    EXPECT_EQ(EngineErrorCode([&] {
                  designations->AddIndex("ICode", "Code", db::Option(db::TIndexOption::ixPrimary));
              }),
              20175);
    file.Database().Rollback();
    designations->AddIndex("ICode", "Code", db::Option(db::TIndexOption::ixPrimary));

    // Adding an index needs the table to itself: another connection to a
    // shared file must not hold it open. The data module's own components
    // share one connection and may (WerteStat gets its index while open).
    // The refusal comes after the lock's retries, which the fake clock makes quick.
    file.Database().Close();
    file.Database().SetEnvironment(quick);
    zeb::TZEBDatabase second;
    second.SetEnvironment(quick);
    // The second connection gets its own name, so a table that names it by DatabaseName opens
    // through it and not through the fixture's database.
    second.SetDatabaseName(file.DatabaseName() + "b");
    second.SetDatabaseFileName(file.path());
    file.Database().MultiUser = true;
    second.MultiUser = true;
    auto other = std::make_unique<zeb::TZEBTable>();
    other->SetDatabaseName(second.DatabaseName());
    other->SetTableName("Bezeichnung");
    // The second connection now holds Bezeichnung open, which blocks the exclusive access that
    // AddIndex needs.
    other->Open();
    EXPECT_TRUE(Contains(ErrorText([&] { designations->AddIndex("IName", "name"); }),
                         "Cannot access table 'Bezeichnung' in exclusive mode. Table is open by "
                         "another user"));
    other->Close();
    second.Close();
    // Opened through the fixture's own database, this handle does not block AddIndex, unlike the
    // one held by the second connection.
    auto own = file.Table("Bezeichnung");
    own->Open();
    designations->AddIndex("IName", "name");
    own->Close();
    designations->Open();
    // Find ignores case: "iname" finds IName and "ICODE" finds ICode, while an index that was
    // never added gives nullptr.
    EXPECT_NE(designations->AdvIndexDefs().Find("iname"), nullptr);
    EXPECT_NE(designations->AdvIndexDefs().Find("ICODE"), nullptr);
    EXPECT_EQ(designations->AdvIndexDefs().Find("IAllStatMat"), nullptr);
    designations->Append();
    designations->FieldByName("name")->SetAsString("Welle");
    designations->Post();
    designations->Close();

    auto points = file.Table("werte");
    // EmptyTable removes the rows but keeps the table itself.
    points->EmptyTable();
    EXPECT_TRUE(points->Exists());
    points->Open();
    EXPECT_EQ(points->RecordCount(), 0);
}

TEST_F(EngineServices, ChoosingAnIndexKeepsTheCurrentRow) {
    auto samples_by_number = file.Table("skalen", "ISkalaID");
    samples_by_number->Open();
    ASSERT_TRUE(samples_by_number->Locate("SkalaID", Variant("P-002"), 0));
    // The row stays on P-002 after the switch. Its record number becomes 2 because its MainID is 2
    // in primary-key order.
    samples_by_number->SetIndexName("idxPrimaryKey");
    EXPECT_EQ(samples_by_number->FieldByName("SkalaID")->AsString(), "P-002");
    EXPECT_EQ(samples_by_number->RecNo(), 2);
    // In SkalaID;MainID order, P-002 comes after "" and P-001, so the same row is now record 3.
    samples_by_number->SetIndexFieldNames("SkalaID;MainID");
    EXPECT_EQ(samples_by_number->FieldByName("SkalaID")->AsString(), "P-002");
    EXPECT_EQ(samples_by_number->RecNo(), 3);
}

TEST_F(EngineServices, DetailsFollowTheirMaster) {
    LinkSamplesSeriesReadings();
    // P-001 is MainID 1, which owns the series Lnr 1 to 10.
    ASSERT_TRUE(samples->Locate("SkalaID", Variant("P-001"), 0));
    EXPECT_EQ(series->RecordCount(), 10);
    series->Last();
    samples->Next();  // P-002
    EXPECT_EQ(Ints(*series, "Lnr"), (std::vector<int>{11, 12}));
    EXPECT_EQ(series->RecNo(), 1);  // on the first row after the move
    samples->Next();                // P-010: no series
    // P-010 (MainID 3) has no series. An empty detail range is at Eof, and this raises no error.
    EXPECT_EQ(series->RecordCount(), 0);
    EXPECT_TRUE(series->Eof());

    // A master source without master fields filters nothing.
    auto customers = file.Table("Kunde");
    // Kunde has a master source but no master fields, so all of its rows stay visible.
    customers->SetMasterSource(&sample_source);
    customers->Open();
    EXPECT_EQ(customers->RecordCount(), 1);

    samples->First();
    ASSERT_TRUE(samples->Locate("SkalaID", Variant("P-001"), 0));
    series->First();
    // Series Lnr 1 owns ten curve points and Lnr 2 owns three, as filled in the constructor.
    EXPECT_EQ(Ints(*curve, "LaufendeNr"), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    series->Next();
    EXPECT_EQ(Ints(*curve, "LaufendeNr"), (std::vector<int>{1, 2, 3}));

    // A circle of links is refused.
    db::TDataSource readings_source(readings.get());
    EXPECT_TRUE(Contains(ErrorText([&] { samples->SetMasterSource(&readings_source); }),
                         "Circular datalinks are not allowed"));
}

TEST_F(EngineServices, NewDetailRowsGetTheMasterKeysBeforeTheirNewRecordEvent) {
    LinkSamplesSeriesReadings();
    // P-002 is MainID 2. Its last series row is Lnr 12, which has no readings in the empty
    // WerteStat.
    ASSERT_TRUE(samples->Locate("SkalaID", Variant("P-002"), 0));
    series->Last();  // Lnr 12, no readings yet
    ASSERT_TRUE(readings->IsEmpty());
    std::vector<std::pair<double, double>> seen;
    // Records what MainID and LnrStatMat already hold when each new row is announced. All three
    // entries must read 2 and 12, so the master keys are in place before the event runs.
    readings->OnNewRecord = [&](db::TDataSet& d) {
        seen.emplace_back(d.FieldByName("MainID")->AsFloat(),
                          d.FieldByName("LnrStatMat")->AsFloat());
    };
    // Edit of an empty detail range inserts a row.
    readings->Edit();
    EXPECT_EQ(readings->State(), db::TDataSetState::dsInsert);
    readings->FieldByName("LaufendeNr")->SetAsInteger(1);
    readings->FieldByName("Haerte")->SetAsFloat(5.5);
    // Appending the next row stores this one.
    readings->Append();
    readings->FieldByName("LaufendeNr")->SetAsInteger(2);
    readings->Post();
    // Insert, like Append and the inserting Edit, gets the master keys before its event.
    readings->Insert();
    readings->FieldByName("LaufendeNr")->SetAsInteger(3);
    readings->Post();
    ASSERT_EQ(seen.size(), 3u);
    for (const auto& [main_id, lnr] : seen) {
        EXPECT_EQ(main_id, 2.0);
        EXPECT_EQ(lnr, 12.0);
    }
    // All three rows land in the range of Lnr 12, ordered by LaufendeNr.
    EXPECT_EQ(Ints(*readings, "LaufendeNr"), (std::vector<int>{1, 2, 3}));

    // A frame takes its step's plan and step number (Contrast) as PPCode and StepNr.
    auto steps = file.Table("MessArtStep", "IPPCode");
    auto frames = file.Table("PPFrames", "IPPCode");
    db::TDataSource step_source(steps.get());
    frames->SetMasterSource(&step_source);
    frames->SetMasterFields("PPCode;Contrast");
    steps->Open();
    frames->Open();
    steps->Last();   // plan 2, step 1
    // Prior from plan 2 step 1 reaches Code 3, which is PPCode 1 and Contrast 3.
    steps->Prior();  // plan 1, step 3
    int frame_plan = 0, frame_step = 0;
    frames->OnNewRecord = [&](db::TDataSet& d) {
        frame_plan = d.FieldByName("PPCode")->AsInteger();
        frame_step = d.FieldByName("StepNr")->AsInteger();
    };
    frames->Append();
    frames->FieldByName("RahmenNr")->SetAsInteger(1);
    frames->Post();
    // PPCode 1 and StepNr 3 come from the master's PPCode and Contrast, matched by position onto
    // the frame index fields.
    EXPECT_EQ(frame_plan, 1);
    EXPECT_EQ(frame_step, 3);
    EXPECT_EQ(frames->RecordCount(), 1);
}

TEST_F(EngineServices, TheProgramsFilterTextsSelectTheirRows) {
    LinkSamplesSeriesReadings();
    ASSERT_TRUE(samples->Locate("SkalaID", Variant("P-001"), 0));

    // MainID >= 0 holds for every point, so only the LaufendeNr bounds narrow the ten points of
    // series Lnr 1.
    Filter(*curve, "(LaufendeNr >= 3) and (LaufendeNr <= 7) and MainID >= 0");
    EXPECT_EQ(Ints(*curve, "LaufendeNr"), (std::vector<int>{3, 4, 5, 6, 7}));
    curve->SetFilterText("");
    curve->SetFiltered(false);
    EXPECT_EQ(curve->RecordCount(), 10);

    // Builds "Lnr >=5 and Lnr <=9", with no space between the operator and the number.
    Filter(*series, std::string("Lnr >=") + "5" + " and " + "Lnr <=" + "9");
    EXPECT_EQ(Ints(*series, "Lnr"), (std::vector<int>{5, 6, 7, 8, 9}));

    auto steps = file.Table("MessArtStep", "IPPCode");
    steps->Open();
    // The boolean field is compared with the quoted text 'True', which keeps codes 1, 3 and 4.
    Filter(*steps, std::string("UseThisStep = ") + "'True'");
    EXPECT_EQ(Ints(*steps, "Code"), (std::vector<int>{1, 3, 4}));

    auto channels = file.Table("KanalX", "IKanalTxt");
    channels->Open();
    // The lower-case "code" matches the field Code.
    Filter(*channels, "code = 6");
    EXPECT_EQ(Ints(*channels, "Code"), (std::vector<int>{6}));

    // The device list: the quoted letters run straight into "and" and "or".
    auto devices = file.Table("GERLIST", "Igeraet");
    devices->Open();
    // The result shows that "and" binds before "or". Read as (M and S) or X, it keeps Messuhr,
    // Drehkopf and Taster. Read as M and (S or X), it would keep Messuhr only. Kraftmesser (M, N)
    // and Waage (Y) drop out, and the rows come back in Geraettext order.
    Filter(*devices,
           std::string("Type = ") + "'M'" + "and ParityCode = " + "'S'" + "or Type = " + "'X'");
    EXPECT_EQ(Texts(*devices, "Geraettext"),
              (std::vector<std::string>{"Drehkopf", "Messuhr", "Taster"}));
}

TEST_F(EngineServices, TheSampleSelectionFiltersByDateAndNumberInTheUsersFormat) {
    auto all_samples = file.Table("skalen", "ISkalaID");
    all_samples->Open();
    // No criteria. The number compares as text with "0": an empty sample
    // number sorts before it and is not shown.
    Filter(*all_samples, "SkalaID >= 0");
    EXPECT_EQ(Texts(*all_samples, "SkalaID"),
              (std::vector<std::string>{"P-001", "P-002", "P-010"}));
    {
        // The date texts are read in day.month.year order while this scope lasts. The previous
        // settings come back at the end of the block.
        rtl::ScopedFormatSettings german(rtl::FormatSettings::German());
        // 1 Feb and 15 Feb fall inside the range, while P-010 (1 Mar) does not. The empty number
        // is dropped by SkalaID >= 0.
        Filter(*all_samples,
               "(Datum >= '01.02.2024') and (Datum <= '29.02.2024') and SkalaID >= 0");
        EXPECT_EQ(Texts(*all_samples, "SkalaID"), (std::vector<std::string>{"P-001", "P-002"}));
        // The number range admits P-002 and P-010. P-002 has ChargenNr B, so only P-010 (A, 1 Mar)
        // passes.
        Filter(*all_samples,
               "(Datum >= '01.02.2024') and (SkalaID >= 'P-002') and (SkalaID <= 'P-010') and "
               "(ChargenNr >= 'A') and (ChargenNr <= 'A') and SkalaID >= 0");
        EXPECT_EQ(Texts(*all_samples, "SkalaID"), (std::vector<std::string>{"P-010"}));
    }
    rtl::ScopedFormatSettings english(rtl::FormatSettings::English());
    // With English settings the same range is written month/day/year and gives the same two
    // samples.
    Filter(*all_samples, "(Datum >= '2/1/2024') and (Datum <= '2/29/2024') and SkalaID >= 0");
    EXPECT_EQ(Texts(*all_samples, "SkalaID"), (std::vector<std::string>{"P-001", "P-002"}));
}

TEST_F(EngineServices, SettingFilteredPostsMovesFirstAndIsOnlyStoredWhenClosed) {
    auto channels = file.Table("KanalX", "IKanalTxt");
    channels->SetFilterText("Code >= 3");
    channels->SetFiltered(true);  // closed: only stored
    EXPECT_TRUE(channels->Filtered());
    channels->Open();
    // Codes 3 to 7 pass, which makes 5 rows.
    EXPECT_EQ(channels->RecordCount(), 5);
    // The last row is Code 7, which is the row that gets edited.
    channels->Last();
    channels->Edit();
    channels->FieldByName("D")->SetAsString("edited");
    channels->SetFiltered(true);  // unchanged, yet posts and moves to the first visible row
    EXPECT_EQ(channels->State(), db::TDataSetState::dsBrowse);
    EXPECT_EQ(channels->FieldByName("Code")->AsInteger(), 3);
    // The edit to Code 7 was stored by the SetFiltered call, since Locate finds the new text.
    EXPECT_TRUE(channels->Locate("D", Variant("edited"), 0));
    channels->SetFilterText("");
    channels->SetFiltered(false);
    EXPECT_EQ(channels->RecordCount(), 7);
}

TEST_F(EngineServices, LocateMatchesTheFieldNameInAnyCaseAndTheValueAsAsked) {
    LinkSamplesSeriesReadings();
    std::string message;
    // Locate on a table that was never opened fails with engine code 10271 and the closed-dataset
    // message.
    EXPECT_EQ(EngineErrorCode(
                  [&] {
                      auto closed = file.Table("skalen");
                      closed->Locate("SkalaID", Variant("P-001"), 0);
                  },
                  &message),
              10271);
    EXPECT_TRUE(Contains(message, "Cannot perform LOCATE on a closed dataset")) << message;

    // "Mainid" finds the field MainID. The value 2 is the MainID of P-002.
    EXPECT_TRUE(samples->Locate("Mainid", Variant(2), 0));
    EXPECT_EQ(samples->FieldByName("SkalaID")->AsString(), "P-002");
    // Whole value and same case without options; the position stays on a miss.
    EXPECT_FALSE(samples->Locate("SkalaID", Variant("p-001"), 0));
    EXPECT_FALSE(samples->Locate("SkalaID", Variant("P-00"), 0));
    EXPECT_EQ(samples->FieldByName("SkalaID")->AsString(), "P-002");
    const db::TLocateOptions partial_any_case = db::Option(db::TLocateOption::loPartialKey) |
                                                db::Option(db::TLocateOption::loCaseInsensitive);
    // With both options, "p-01" matches the start of "P-010".
    EXPECT_TRUE(samples->Locate("SkalaID", Variant("p-01"), partial_any_case));
    EXPECT_EQ(samples->FieldByName("SkalaID")->AsString(), "P-010");

    // Within the master range and the filter only.
    samples->Locate("SkalaID", Variant("P-001"), 0);
    // Only Lnr 5 to 9 of sample 1 are visible. Lnr 3 is filtered out and Lnr 11 belongs to sample
    // 2, so both Locates miss, while "LNr" with 8 is found.
    Filter(*series, "Lnr >=5 and Lnr <=9");
    EXPECT_FALSE(series->Locate("Lnr", Variant(3), 0));
    EXPECT_FALSE(series->Locate("Lnr", Variant(11), 0));
    EXPECT_TRUE(series->Locate("LNr", Variant(8), 0));
}

TEST_F(EngineServices, RecordNumbersAndCountsWithinRangeAndFilter) {
    LinkSamplesSeriesReadings();
    samples->Locate("SkalaID", Variant("P-001"), 0);
    Filter(*series, "Lnr >=5 and Lnr <=9");
    // Record numbers and counts are taken inside the filtered range: Lnr 5 to 9 become records 1
    // to 5, so record 3 is Lnr 7.
    EXPECT_EQ(series->RecordCount(), 5);
    series->SetRecNo(3);
    EXPECT_EQ(series->FieldByName("Lnr")->AsInteger(), 7);
    EXPECT_EQ(series->RecNo(), 3);
    series->SetRecNo(40);  // beyond the last row: the last row
    EXPECT_EQ(series->FieldByName("Lnr")->AsInteger(), 9);
    EXPECT_EQ(series->RecNo(), 5);

    samples->Locate("SkalaID", Variant("P-010"), 0);
    EXPECT_EQ(series->RecordCount(), 0);
    series->SetRecNo(1);  // no rows: at the end, no error
    EXPECT_TRUE(series->Eof());
}

TEST_F(EngineServices, DeletingWhatTheFilterShowsLeavesTheRestOfTheSeries) {
    LinkSamplesSeriesReadings();
    samples->Locate("SkalaID", Variant("P-001"), 0);
    series->First();
    // DisableControls is paired with EnableControls after the filter is removed.
    curve->DisableControls();
    Filter(*curve, "(LaufendeNr >= 3) and (LaufendeNr <= 7) and MainID >= 0");
    int deleted = 0;
    // There is no Next in this loop. Each Delete leaves the cursor on the next visible row, so the
    // loop ends at Eof after deleting LaufendeNr 3 to 7.
    for (curve->First(); !curve->Eof(); ++deleted) curve->Delete();
    curve->SetFilterText("");
    curve->SetFiltered(false);
    curve->EnableControls();
    EXPECT_EQ(deleted, 5);
    EXPECT_EQ(Ints(*curve, "LaufendeNr"), (std::vector<int>{1, 2, 8, 9, 10}));
    // Series Lnr 2 keeps all three of its points, since the deletes stayed within series Lnr 1.
    series->Next();
    EXPECT_EQ(curve->RecordCount(), 3);
}

TEST_F(EngineServices, LookupFieldsGiveEmptyValuesForMissingMatchesAndClosedTables) {
    auto customers = file.Table("Kunde");
    auto with_customer = file.Table("skalen", "ISkalaID");
    // Once fields are added, the table shows only these fields plus the lookup field.
    with_customer->AddField<db::TIntegerField>("MainID");
    with_customer->AddField<db::TStringField>("SkalaID", 50);
    with_customer->AddField<db::TSmallintField>("KundeCode");
    // The lookup reads KundeCode, finds the Kunde row whose Code matches it and shows that row's
    // Firma.
    auto& look =
        with_customer->AddField<db::TStringField>("LookKunde", 30, db::TFieldKind::fkLookup);
    look.SetLookupDataSet(customers.get());
    look.SetKeyFields("KundeCode");
    look.SetLookupKeyFields("Code");
    look.SetLookupResultField("Firma");
    with_customer->Open();
    with_customer->Locate("SkalaID", Variant("P-001"), 0);
    EXPECT_EQ(look.AsString(), "");  // lookup table closed
    customers->Open();
    // Refresh after opening Kunde recalculates the lookup for the current row.
    with_customer->Refresh();
    EXPECT_EQ(look.AsString(), "Werk Nord");
    with_customer->Locate("SkalaID", Variant("P-002"), 0);  // customer 7 does not exist
    EXPECT_EQ(look.AsString(), "");
    // A key with no match gives null, not only an empty text.
    EXPECT_TRUE(look.IsNull());
}

TEST_F(EngineServices, TheDeleteStatementsOfTheProgram) {
    zeb::TZEBQuery query;
    query.SetDatabaseName(file.DatabaseName());
    // The SQL text is cleared before each statement, so statements do not pile up in one query.
    auto run = [&](const std::string& sql) {
        query.SQL().Clear();
        query.SQL().Add(sql);
        query.ExecSQL();
    };
    // Opens a fresh table and counts in code, so the check does not depend on the query being
    // tested.
    auto count = [&](double main_id) {
        auto points = file.Table("werte");
        points->Open();
        int n = 0;
        for (points->First(); !points->Eof(); points->Next())
            if (points->FieldByName("MainID")->AsFloat() == main_id) ++n;
        return n;
    };
    // Removes the four points of MainID 5 and leaves all 13 points of sample 1.
    run("delete from werte where MainID=5");
    EXPECT_EQ(count(5), 0);
    EXPECT_EQ(count(1), 13);
    // The space after "=" still deletes every point of MainID 1.
    run("delete from werte where MainID= 1");
    EXPECT_EQ(count(1), 0);

    // Adds back one point of MainID 1, so the failing statements have a row they must leave alone.
    file.Fill("werte", {{Variant::Empty(), 1.0, 1.0, 1, 0.0, 0.0}});
    EXPECT_FALSE(ErrorText([&] { run("delete from Nowhere where MainID=1"); }).empty());
    EXPECT_FALSE(ErrorText([&] { run("delete werte wher MainID=1"); }).empty());
    // The unknown table and the malformed statement both raise, and neither removed the point.
    EXPECT_EQ(count(1), 1);
}

}  // namespace
