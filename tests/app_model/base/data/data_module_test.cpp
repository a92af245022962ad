// The data module on a temporary program folder built from the authored data:
// the tables opened in their order, the device-list filter, the defaults of
// new rows, the cascading deletes, the frame cap, the two upgrades of older
// data files, the captions of both languages, and the start without a usable
// user data file.

#include "app/base/data/data_module.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "app/base/language/dictionary.h"
#include "app/base/schema/schema.h"
#include "app/base/settings/settings_file.h"
#include "app/base/state/app_state.h"
#include "app/base/state/helpers.h"
#include "app/base/state/services.h"
#include "engine/frontend/components/adv_definitions.h"
#include "engine/frontend/components/database.h"
#include "engine/frontend/components/table.h"
#include "engine/frontend/sql/query.h"
#include "platform/dataset/field.h"
#include "platform/inifile/ini_file.h"
#include "platform/rtl/codec.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/scope_guard.h"
#include "tests/support/app/program_folder.h"
#include "tests/support/app/recording_dialogs.h"
#include "tests/support/app/started_run.h"
#include "tests/support/engine/fake_environment.h"
#include "tests/support/platform/fake_clock.h"
#include "tests/support/platform/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using rtl::Variant;
using testing_support::ReadFile;
using testing_support::WriteFile;

using Row = std::vector<std::pair<const char*, Variant>>;

// A data file opened by path with plain table components (no links, no data
// module), to prepare a file before the data module opens it and to read back
// every row afterwards.
class PlainFile {
  public:
    // Each instance registers its database under a name of its own, "plain" followed by a number
    // from a process-wide atomic counter, so two PlainFile objects open at the same time never
    // share a name. The table components returned by Table find the file through that name alone,
    // so the name must be set before any of them is used.
    explicit PlainFile(const std::string& path, bool read_only = false) {
        static std::atomic<int> counter{0};
        name_ = "plain" + std::to_string(++counter);
        database_.SetDatabaseName(name_);
        database_.SetDatabaseFileName(path);
        // ReadOnly is set before Open so the file is opened for reading only. The failed-upgrade
        // test uses this to collect the engine's refusals to change the file.
        database_.ReadOnly = read_only;
        database_.Open();
    }
    // Errors from Close are swallowed because a destructor that throws while another exception
    // unwinds ends the program. Tests check the file's bytes or rows afterwards rather than the
    // close itself.
    ~PlainFile() {
        try {
            database_.Close();
        } catch (...) {
        }
    }

    // Returns an unopened component bound to this file by database name and owned by the caller.
    // Each caller decides what to do with it: Open it, read its index definitions, delete the
    // table or create it. Each call gives a fresh component, so two calls do not share a cursor.
    std::unique_ptr<zeb::TZEBTable> Table(const std::string& table) {
        auto component = std::make_unique<zeb::TZEBTable>();
        component->SetDatabaseName(name_);
        component->SetTableName(table);
        return component;
    }

    // Appends and posts one row per entry, setting only the fields the row names. Fields a row
    // leaves out get whatever the file itself gives them, such as an autoincrement key.
    // FillCascadeData relies on this to get MainID 1 and 2 for its two samples and codes 1 and 2
    // for its lists. No data module is involved, so its defaults and caps do not apply here.
    void Add(const std::string& table, const std::vector<Row>& rows) {
        auto component = Table(table);
        component->Open();
        for (const Row& row : rows) {
            component->Append();
            for (const auto& [field, value] : row)
                component->FieldByName(field)->SetAsVariant(value);
            component->Post();
        }
        component->Close();
    }

    // Every row of the table as the text of the named fields, joined by "/".
    std::multiset<std::string> Keys(const std::string& table,
                                    const std::vector<const char*>& fields) {
        // Worked example: with fields {"MainID", "LnrStatMat", "LaufendeNr"}, a row holding 1, 2,
        // 1 gives "1/2/1". A single field gives no slash. The result is a multiset, so two
        // identical rows are counted twice, and a cascade that removed only one of them would
        // still show.
        auto component = Table(table);
        component->Open();
        std::multiset<std::string> keys;
        for (component->First(); !component->Eof(); component->Next()) {
            std::string key;
            for (const char* field : fields) {
                if (!key.empty()) key += "/";
                key += component->FieldByName(field)->AsString();
            }
            keys.insert(key);
        }
        component->Close();
        return keys;
    }

    // UpdateIndexDefs reads the index definitions from the file without opening the table. Find
    // returns nullptr for a name the table lacks, which gives false here.
    bool HasIndex(const std::string& table, const std::string& index) {
        auto component = Table(table);
        component->UpdateIndexDefs();
        return component->AdvIndexDefs().Find(index) != nullptr;
    }

    zeb::TZEBDatabase& Database() { return database_; }

  private:
    std::string name_;
    zeb::TZEBDatabase database_;
};

// A shown box seen through the data module's own kinds, so tests compare against
// app::TDMMessageKind rather than the dialog layer's kinds.
struct Message {
    app::TDMMessageKind kind;
    std::string text;
};

// A program folder of its own, the state and settings file of a fresh
// start-up, a fixed clock, and the data module's messages collected.
class DataModule : public ::testing::Test {
  protected:
    // ExeDir keeps its trailing slash because paths are formed by plain concatenation, as in
    // ExeDir + "stdat/stsys.zeb". The settings file is pointed at the copied folder before any
    // module exists. The clock is fixed so that the stamping test can compare Datum and Zeit with
    // exact values.
    DataModule() {
        testing_support::CopyProgramFolder(dir.path());
        state().ExeDir = dir.path().string() + "/";
        app::SetSettingsFile(app::State(), state().ExeDir);
        clock.SetNow(rtl::EncodeDate(2025, 3, 14) + rtl::EncodeTime(9, 26, 53, 0));
    }

    app::AppState& state() { return scoped_state.state(); }
    // The default user data file inside the copied program folder. Damage, cascade and upgrade
    // tests prepare it before Start and read it back after Stop.
    std::string DataFile() const { return (dir.path() / app::schema::kDefaultDataFile).string(); }

    // A data module as the program creates it at start-up.
    app::TDM& Start() {
        // Builds a new module and runs its start-up in one step. Tests that must hook tables or
        // set options before start-up call MakeModule and DataModuleCreate themselves.
        MakeModule();
        dm->DataModuleCreate();
        return *dm;
    }
    app::TDM& MakeModule() {
        // The previous module is destroyed before the next is built, so two modules never hold the
        // same files and database names at once.
        dm.reset();
        dm = std::make_unique<app::TDM>(app::State());
        return *dm;
    }
    // Tests stop the module before reading the data file back or comparing its bytes, so that the
    // module's connections are closed by then.
    void Stop() { dm.reset(); }

    // The boxes shown so far, as the data module's kinds of message.
    std::vector<Message> Messages() const {
        // Kinds other than Warning and Error count as a plain Message.
        std::vector<Message> shown;
        for (const auto& message : dialogs.messages) {
            app::TDMMessageKind kind = app::TDMMessageKind::Message;
            if (message.kind == rtl::TMessageKind::Warning) kind = app::TDMMessageKind::Warning;
            if (message.kind == rtl::TMessageKind::Error) kind = app::TDMMessageKind::Error;
            shown.push_back({kind, message.text});
        }
        return shown;
    }

    // Members are destroyed in reverse order: dm goes first, then dialogs, services, clock and the
    // state, and the temporary folder last. This way the module closes its files before the folder
    // is removed, and services never outlive the clock it points at.
    testing_support::TempDir dir;
    app::ScopedAppState scoped_state;
    testing_support::FakeClock clock;
    // Only the clock is supplied. The two other slots are left null.
    app::ScopedServices services{{&clock, nullptr, nullptr}};
    testing_support::RecordingDialogs dialogs;
    std::unique_ptr<app::TDM> dm;
};

// ---- Start-up -----------------------------------------------------------------------------------

TEST_F(DataModule, OpensTheTablesInTheirOrderAndFiltersTheDeviceList) {
    // The settings file gets language 2 while the in-memory code goes back to 1. Seeing 2 after
    // start-up therefore proves that the module read the language from the file.
    state().LanguageCode = 2;
    app::WriteIniLanguage(app::State());
    state().LanguageCode = 1;
    {
        // Devices the filter hides (M on another parity, another type) and one
        // of type X it shows whatever its parity.
        PlainFile devices((dir.path() / "stdat/StDev.zeb").string());
        // Under the filter, 9001 (type M, parity N) and 9002 (type Y) are hidden. 9003 is shown
        // because type X passes whatever its parity.
        devices.Add(
            "GERLIST",
            {{{"Code", 9001}, {"Geraettext", "M auf N"}, {"Type", "M"}, {"ParityCode", "N"}},
             {{"Code", 9002}, {"Geraettext", "Y auf S"}, {"Type", "Y"}, {"ParityCode", "S"}},
             {{"Code", 9003}, {"Geraettext", "X auf N"}, {"Type", "X"}, {"ParityCode", "N"}}});
    }
    // The module is built without starting it, so each table's AfterOpen can be wrapped before
    // anything opens.
    app::TDM& module = MakeModule();
    std::vector<std::string> opened;
    for (const app::schema::Table& spec : app::schema::Tables()) {
        zeb::TZEBTable& table = module.Table(spec.Name);
        // The wrapper records the name and then calls the handler the module had already set,
        // captured by value. The module's own open logic therefore still runs, and the order
        // recorded is the real one.
        table.AfterOpen = [&opened, name = std::string(spec.Name),
                           previous = table.AfterOpen](db::TDataSet& dataset) {
            opened.push_back(name);
            if (previous) previous(dataset);
        };
    }
    module.DataModuleCreate();

    // A normal start keeps NoDatabase off, shows no box and sets DataFile to the default file.
    EXPECT_EQ(state().NoDatabase, app::kFlagOff);
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(state().DataFile, DataFile());
    const std::vector<std::string> order(app::schema::OpenAllOrder().begin(),
                                         app::schema::OpenAllOrder().end());
    EXPECT_EQ(opened, order);
    EXPECT_EQ(opened.size(), 41u);
    // Tables outside the open order, and the copy table, stay closed after start-up.
    for (const char* closed : {"dictionary", "Zoom", "ScaleY2", "A1"})
        EXPECT_FALSE(module.Table(closed).Active()) << closed;
    EXPECT_FALSE(module.TableForCopy().Active());
    EXPECT_EQ(app::DM, &module);
    // The delete statements of the series list run on the user data file.
    zeb::TZEBQuery& query = module.Query("ZEBQuery1");
    // MainID 99 matches no row, so the statement runs on the copied data without changing it.
    // RowsAffected 0 shows that it ran.
    query.SQL().SetText("delete from werte where MainID=99");
    query.ExecSQL();
    EXPECT_EQ(query.RowsAffected(), 0);
    EXPECT_EQ(module.Query("ZEBQuery2").DatabaseName(), "StSys");
    EXPECT_EQ(module.Database("StSys").DatabaseFileName(), state().ExeDir + "stdat/stsys.zeb");
    EXPECT_EQ(module.Database("stdict").DatabaseFileName(), state().ExeDir + "stdat/StDict.zeb");
    // Opening the samples read the language of the settings file.
    EXPECT_EQ(state().LanguageCode, 2);
    EXPECT_EQ(state().LanguageLetter, "e");

    zeb::TZEBTable& devices = module.Table("GERLIST");
    EXPECT_TRUE(devices.Filtered());
    // Worked example: "and" binds tighter than "or", so the filter reads (M and S) or X. For 9001,
    // M passes but N fails, and the type is not X, so it is hidden. For 9003, X passes, so it is
    // shown.
    EXPECT_EQ(devices.Filter(), "Type = 'M'and ParityCode = 'S'or Type = 'X'");
    std::set<int> shown;
    for (devices.First(); !devices.Eof(); devices.Next())
        shown.insert(devices.FieldByName("Code")->AsInteger());
    EXPECT_EQ(shown.count(9001), 0u);
    EXPECT_EQ(shown.count(9002), 0u);
    EXPECT_EQ(shown.count(9003), 1u);
    // Code 22 comes from the authored device file and passes the filter.
    EXPECT_EQ(shown.count(22), 1u);  // the station's instrument
}

// ---- No usable user data file
// --------------------------------------------------------------------

TEST_F(DataModule, AMissingDataFileStartsWithoutADatabaseInTheLanguageOfTheSettings) {
    state().LanguageCode = 2;
    app::WriteIniLanguage(app::State());
    state().LanguageCode = 1;
    // The missing path is written to the settings file and DataFile is then cleared, so the module
    // can only have learned the path from the settings.
    const std::string missing = (dir.path() / "Daten/fehlt.zeb").string();
    state().DataFile = missing;
    app::WriteIniDataDir(app::State());
    state().DataFile.clear();

    app::TDM& module = Start();

    // The module keeps the path it read, turns NoDatabase on and warns once in the settings'
    // language.
    EXPECT_EQ(state().DataFile, missing);
    EXPECT_EQ(state().NoDatabase, app::kFlagOn);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].kind, app::TDMMessageKind::Warning);
    EXPECT_EQ(Messages()[0].text, app::NoDatabaseText(2));
    // Neither the missing file nor its folder is created by the start-up.
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_FALSE(fs::exists(dir.path() / "Daten"));
    EXPECT_FALSE(module.Database("a5").Connected());
    EXPECT_FALSE(module.Table("skalen").Active());
    EXPECT_FALSE(module.Table("GERLIST").Active());
    // GERLIST never opened, so its filter was never set either.
    EXPECT_TRUE(module.Table("GERLIST").Filter().empty());
}

// The ways a user data file can be unusable; each is left as it was.
struct Damage {
    // Used as the test name and by PrintTo, so it must be a valid test-name identifier.
    const char* name;
    // Makes the file at path unusable.
    void (*apply)(const std::string& path);
    // The engine's code of a file it finds damaged, which the station names
    // as such; 0 for a sound file the program cannot use.
    int damaged_code = 0;
};

// Each entry damages the default data file in place before the module starts. damaged_code is the
// number the error box must carry.
const Damage kDamages[] = {
    {"NotADatabase", [](const std::string& path) { WriteFile(path, std::string(20000, 'x')); },
     10470},
    {"Empty", [](const std::string& path) { WriteFile(path, ""); }, 10470},
    {"CutInHalf",
     [](const std::string& path) {
         // Keeps the first half, rounded down for an odd size.
         const std::string bytes = ReadFile(path);
         WriteFile(path, bytes.substr(0, bytes.size() / 2));
     },
     20237},
    {"HeaderOverwritten",
     [](const std::string& path) {
         std::string bytes = ReadFile(path);
         // Overwrites the first 200 bytes with a pattern. The authored file must be at least 200
         // bytes long for these indexes to stay in range.
         for (std::size_t i = 0; i < 200; ++i) bytes[i] = static_cast<char>(0xA5 ^ i);
         WriteFile(path, bytes);
     },
     10470},
    {"PagesOverwritten",
     [](const std::string& path) {
         std::string bytes = ReadFile(path);
         // Every byte from offset 380 to the end gets a value derived from its offset, truncated
         // to a char.
         for (std::size_t i = 380; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
         WriteFile(path, bytes);
     },
     20153},
    {"WithoutTheProgramsTables",
     [](const std::string& path) {
         // Replaces the file with a new, sound database that holds none of the program's tables.
         // damaged_code stays 0 for this entry.
         fs::remove(path);
         zeb::TZEBDatabase database;
         database.SetDatabaseName("EmptyDataFile");
         database.SetDatabaseFileName(path);
         database.CreateDatabase();
     }},
};

// Lets gtest print a parameter by its name rather than as raw bytes of the struct.
void PrintTo(const Damage& damage, std::ostream* out) {
    *out << damage.name;
}

class DamagedDataFile : public DataModule, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedDataFile, StartsWithoutADatabaseAndLeavesTheFileAsItWas) {
    // The bytes are read after damaging and before start-up, so the comparison after Stop shows
    // the module wrote nothing to the file.
    GetParam().apply(DataFile());
    const std::string before = ReadFile(DataFile());

    app::TDM& module = Start();

    EXPECT_EQ(state().NoDatabase, app::kFlagOn);
    ASSERT_EQ(Messages().size(), 1u);
    // A non-zero code selects the damaged-file error box. Zero selects the plain no-database
    // message.
    if (GetParam().damaged_code != 0) {
        // Named as damaged, and another data file asked for.
        EXPECT_EQ(Messages()[0].kind, app::TDMMessageKind::Error);
        EXPECT_EQ(Messages()[0].text,
                  rtl::Utf8ToAnsi("Die Datei ist beschädigt:\n\n" + DataFile() + "\n\nFehler " +
                                  std::to_string(GetParam().damaged_code) +
                                  "\n\nWählen Sie bitte eine andere Datendatei."));
    } else {
        EXPECT_EQ(Messages()[0].kind, app::TDMMessageKind::Message);
        // The interface texts are not loaded yet: entry 413 adds nothing.
        EXPECT_EQ(Messages()[0].text, app::NoDatabaseText(1) + "  ");
    }
    EXPECT_FALSE(module.Database("a5").Connected());
    EXPECT_TRUE(module.Table("GERLIST").Filter().empty());
    // The module is stopped first so the file is read with nothing of the module left open on it.
    Stop();
    EXPECT_EQ(ReadFile(DataFile()), before);
}

// Each case is named after its Damage entry, for example
// Damages/DamagedDataFile.StartsWithoutADatabaseAndLeavesTheFileAsItWas/Empty.
INSTANTIATE_TEST_SUITE_P(Damages, DamagedDataFile, ::testing::ValuesIn(kDamages),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Defaults of new rows
// -------------------------------------------------------------------------

struct Default {
    // Compared as a float. Every value in the tables below is a small whole number, so exact
    // equality holds.
    const char* field;
    double value;
};

// What a new plan and a new step both start with (StopKraft aside, which
// follows the station's sensor limit).
constexpr Default kPlanDefaults[] = {
    {"StartZeit", 0},     {"StartKraft", 0},    {"StartWeg", 0},     {"StopZeit", 10000},
    {"StopWeg", 1},       {"MinWerte", 0},      {"MaxWerte", 10000}, {"Num3", 1},
    {"Int2", 1},          {"Int3", 0},          {"MessTakt", 1},     {"Speed", 1},
    {"ProzentMax1", 100}, {"ProzentMax2", 100}, {"Num1", 10},
};
constexpr Default kStepOnlyDefaults[] = {
    {"KraftModus", 1},
    {"Brightness", 1},
    {"Num4", 1},
    {"MessRichtung", 1},
};

// Each field must be non-null as well as equal, because a null field could read as 0 and pass a
// zero default by accident.
void ExpectDefaults(db::TDataSet& table, std::span<const Default> defaults) {
    for (const Default& d : defaults) {
        db::TField* field = table.FieldByName(d.field);
        EXPECT_FALSE(field->IsNull()) << table.Name() << "." << d.field;
        EXPECT_EQ(field->AsFloat(), d.value) << table.Name() << "." << d.field;
    }
}

TEST_F(DataModule, NewPlansStepsAndFramesTakeTheirDefaults) {
    app::TDM& module = Start();
    zeb::TZEBTable& setup = module.Table("SetUpSt");
    // The sensor limit is set before the plan is appended, because StopKraft takes its default
    // from SensorMaxWert1 at that moment.
    setup.Edit();
    setup.FieldByName("SensorMaxWert1")->SetAsFloat(2500);
    setup.Post();

    zeb::TZEBTable& plans = module.Table("MessArt");
    plans.Append();
    ExpectDefaults(plans, kPlanDefaults);
    EXPECT_EQ(plans.FieldByName("StopKraft")->AsFloat(), 2500);
    // Worked example: 80 characters, where only positions 14 and 15 (counting from 1, so indexes
    // 13 and 14) hold '1' and all others hold '0'.
    const std::string options = plans.FieldByName("KurveNach")->AsString();
    ASSERT_EQ(options.size(), 80u);
    for (std::size_t position = 1; position <= 80; ++position)
        EXPECT_EQ(options[position - 1], position == 14 || position == 15 ? '1' : '0') << position;
    EXPECT_EQ(options, app::NewPlanOptionString());
    // Step-only values are not a plan's.
    for (const Default& d : kStepOnlyDefaults)
        EXPECT_TRUE(plans.FieldByName(d.field)->IsNull()) << d.field;
    EXPECT_TRUE(plans.FieldByName("Contrast")->IsNull());
    plans.FieldByName("Bezeichnung")->SetAsString("Neuer Plan");
    plans.Post();

    // The first step of the new plan is step 1; the next one gets no number.
    zeb::TZEBTable& steps = module.Table("MessArtStep");
    // The new plan has no steps yet, because the step table shows only the steps whose PPCode is
    // the current plan's.
    ASSERT_EQ(steps.RecordCount(), 0);
    steps.Append();
    // The step takes its plan's Code as PPCode.
    EXPECT_EQ(steps.FieldByName("PPCode")->AsInteger(), plans.FieldByName("Code")->AsInteger());
    EXPECT_EQ(steps.FieldByName("Contrast")->AsInteger(), 1);
    ExpectDefaults(steps, kPlanDefaults);
    ExpectDefaults(steps, kStepOnlyDefaults);
    EXPECT_EQ(steps.FieldByName("StopKraft")->AsFloat(), 2500);
    EXPECT_EQ(steps.FieldByName("KurveNach")->AsString(), app::NewPlanOptionString());
    for (const char* on : {"UseThisStep", "SaveYN"}) {
        EXPECT_FALSE(steps.FieldByName(on)->IsNull()) << on;
        EXPECT_TRUE(steps.FieldByName(on)->AsBoolean()) << on;
    }
    for (const char* off : {"SetZeroX", "SetZeroY", "BreakMessage", "GoZero"}) {
        EXPECT_FALSE(steps.FieldByName(off)->IsNull()) << off;
        EXPECT_FALSE(steps.FieldByName(off)->AsBoolean()) << off;
    }
    steps.Post();
    // A second append after posting step 1 gets no Contrast but still gets the step-only defaults.
    // It is cancelled so nothing is stored.
    steps.Append();
    EXPECT_TRUE(steps.FieldByName("Contrast")->IsNull());
    ExpectDefaults(steps, kStepOnlyDefaults);
    steps.Cancel();

    // A frame of the starter plan's step is inactive and belongs to that step.
    ASSERT_TRUE(plans.Locate("Code", 1, {}));
    zeb::TZEBTable& frames = module.Table("PPFrames");
    // After moving to plan 1, a new frame takes PPCode 1 and StepNr 1 from the current plan and
    // step and starts inactive.
    frames.Append();
    EXPECT_FALSE(frames.FieldByName("Aktiv")->IsNull());
    EXPECT_FALSE(frames.FieldByName("Aktiv")->AsBoolean());
    EXPECT_EQ(frames.FieldByName("PPCode")->AsInteger(), 1);
    EXPECT_EQ(frames.FieldByName("StepNr")->AsInteger(), 1);
    frames.Cancel();
}

TEST_F(DataModule, SeriesAreStampedOnlyWhileAMeasurementStartsReadingsAlways) {
    app::TDM& module = Start();
    zeb::TZEBTable& samples = module.Table("skalen");
    samples.Append();
    samples.FieldByName("SkalaID")->SetAsString("P-1");
    samples.FieldByName("PrueferCode")->SetAsInteger(7);
    samples.Post();
    // Datum must equal the clock's date part exactly. Zeit is allowed 1e-6 of a day (about 0.09 s)
    // for the fraction's rounding.
    const double today = rtl::EncodeDate(2025, 3, 14);
    const double now = rtl::EncodeTime(9, 26, 53, 0);
    auto expect_stamp = [&](db::TDataSet& table, const char* tester) {
        EXPECT_EQ(table.FieldByName(tester)->AsInteger(), 7) << table.Name();
        EXPECT_EQ(table.FieldByName("Datum")->AsDateTime(), today) << table.Name();
        EXPECT_NEAR(table.FieldByName("Zeit")->AsDateTime(), now, 1e-6) << table.Name();
    };

    zeb::TZEBTable& series = module.Table("StatMat");
    // Without a run, and with a run that has no START going, a new series
    // stays unstamped.
    testing_support::StartedRun run;
    // Runs when the test leaves by any path, an ASSERT included, so the module never keeps a
    // pointer to run. Declared after run, it is destroyed before run is.
    const auto take_back = rtl::OnExit([&module] { module.SetRunActivity(nullptr); });
    for (const app::RunActivity* given :
         {static_cast<app::RunActivity*>(nullptr), static_cast<app::RunActivity*>(&run)}) {
        SCOPED_TRACE(given == nullptr ? "no run" : "a run without a START");
        module.SetRunActivity(given);
        series.Append();
        // Even unstamped, the new series takes MainID from the current sample.
        EXPECT_EQ(series.FieldByName("MainID")->AsInteger(),
                  samples.FieldByName("MainID")->AsInteger());
        for (const char* field : {"PrueferCode", "Datum", "Zeit"})
            EXPECT_TRUE(series.FieldByName(field)->IsNull()) << field;
        series.Cancel();
    }

    // With a START going, the new series takes tester, date and time from the current sample and
    // the clock.
    run.started = true;
    series.Append();
    expect_stamp(series, "PrueferCode");
    series.Post();

    // Readings are stamped with started false as well. They take LnrStatMat from the current
    // series and the tester from the sample, into OperatorCode.
    run.started = false;
    zeb::TZEBTable& readings = module.Table("WerteStat");
    readings.Append();
    EXPECT_EQ(readings.FieldByName("LnrStatMat")->AsInteger(),
              series.FieldByName("Lnr")->AsInteger());
    expect_stamp(readings, "OperatorCode");
    readings.Post();
}

// ---- Cascading deletes
// ------------------------------------------------------------------------------

// The rows whose keys the cascade tests read back, and the key fields of each.
const std::map<std::string, std::vector<const char*>> kKeyFields = {
    {"skalen", {"MainID"}},
    {"MArtSkal", {"MainID"}},
    {"StatMat", {"MainID", "Lnr"}},
    {"werte", {"MainID", "LnrStatMat", "LaufendeNr"}},
    {"WerteStat", {"MainID", "LnrStatMat", "LaufendeNr"}},
    {"werte2", {"MainID", "LnrStatMat", "LaufendeNr"}},
    {"MessArtStatMat", {"MainID", "LnrStatMat"}},
    {"MessArt", {"Code"}},
    {"MessArtStep", {"PPCode", "Contrast"}},
    {"PPFrames", {"PPCode", "StepNr", "RahmenNr"}},
    {"StepsList", {"Code"}},
    {"StepsWerte", {"Code", "LNr"}},
    {"TolList", {"TolCode"}},
    {"TolWerte", {"TolCode", "LNr"}},
};

using KeySnapshot = std::map<std::string, std::multiset<std::string>>;

// Opens the file on its own, so tests call it only while no module holds the file or after Stop.
KeySnapshot ReadKeys(const std::string& data_file) {
    PlainFile file(data_file);
    KeySnapshot keys;
    for (const auto& [table, fields] : kKeyFields) keys[table] = file.Keys(table, fields);
    return keys;
}

// Two samples with plan copies; series 1 and 2 of sample 1 and series 3 of
// sample 2, each with two readings, curve points and switch points and a plan
// snapshot; a second plan (code 2) with steps 1 and 2 of three frames each
// beside the starter plan; two step lists and two limit curves of two rows.
void FillCascadeData(const std::string& data_file) {
    // Sample rows give only SkalaID, and MainID 1 and 2 are expected to come from the file's own
    // numbering in insertion order.
    PlainFile file(data_file);
    file.Add("skalen", {{{"SkalaID", "A"}}, {{"SkalaID", "B"}}});
    file.Add("MArtSkal",
             {{{"MainID", 1.0}, {"SkalaID", "A"}}, {{"MainID", 2.0}, {"SkalaID", "B"}}});
    // Each pair is (MainID, Lnr). StatMat rows do not set Lnr, so the pairs assume the file
    // numbers series 1, 2 and 3 in order. Each readings table gets 3 × 2 = 6 rows.
    const std::pair<double, double> series[] = {{1, 1}, {1, 2}, {2, 3}};
    std::vector<Row> series_rows;
    std::vector<Row> reading_rows;
    std::vector<Row> snapshot_rows;
    for (const auto& [main_id, lnr] : series) {
        series_rows.push_back({{"MainID", main_id}, {"MessungNr", 1}});
        snapshot_rows.push_back({{"MainID", main_id}, {"LnrStatMat", lnr}, {"PPCode", 1}});
        for (int n = 1; n <= 2; ++n)
            reading_rows.push_back({{"MainID", main_id}, {"LnrStatMat", lnr}, {"LaufendeNr", n}});
    }
    file.Add("StatMat", series_rows);
    for (const char* table : {"werte", "WerteStat", "werte2"}) file.Add(table, reading_rows);
    file.Add("MessArtStatMat", snapshot_rows);

    // The new plan is expected to get code 2, next to the starter plan's code 1.
    file.Add("MessArt", {{{"Bezeichnung", "Zweiter Plan"}}});
    file.Add("MessArtStep", {{{"PPCode", 2}, {"Contrast", 1}}, {{"PPCode", 2}, {"Contrast", 2}}});
    // Worked example: 2 steps × 3 frames = 6 frames, keyed "2/1/1" to "2/2/3".
    std::vector<Row> frames;
    for (int step = 1; step <= 2; ++step) {
        for (int frame = 1; frame <= 3; ++frame)
            frames.push_back({{"PPCode", 2}, {"StepNr", step}, {"RahmenNr", frame}});
    }
    file.Add("PPFrames", frames);

    file.Add("StepsList", {{{"Text", "Liste 1"}}, {{"Text", "Liste 2"}}});
    file.Add("StepsWerte", {{{"Code", 1}, {"LNr", 1}},
                            {{"Code", 1}, {"LNr", 2}},
                            {{"Code", 2}, {"LNr", 1}},
                            {{"Code", 2}, {"LNr", 2}}});
    file.Add("TolList", {{{"TolText", "Kurve 1"}}, {{"TolText", "Kurve 2"}}});
    file.Add("TolWerte", {{{"TolCode", 1}, {"LNr", 1}},
                          {{"TolCode", 1}, {"LNr", 2}},
                          {{"TolCode", 2}, {"LNr", 1}},
                          {{"TolCode", 2}, {"LNr", 2}}});
}

// Describes one master kind: how to delete one of its rows and which rows must go with it.
struct Cascade {
    const char* name;
    // Moves to the master row and deletes it.
    void (*remove)(app::TDM& module);
    // The rows that go: table and key prefix.
    std::vector<std::pair<const char*, const char*>> removed;
};

// Inside this void helper, a failed ASSERT only returns from the helper, and gtest records the
// failure for the test. The delete then does not happen.
void Delete(app::TDM& module, const char* table, const char* field, int value) {
    zeb::TZEBTable& master = module.Table(table);
    ASSERT_TRUE(master.Locate(field, value, {})) << table << " " << value;
    master.Delete();
}

// Each remove first selects a master, for details, then deletes the row that drives the cascade.
const Cascade kCascades[] = {
    // The series of a sample go by SQL in the series list, not here.
    {"Sample",
     [](app::TDM& m) { Delete(m, "skalen", "MainID", 1); },
     {{"skalen", "1"}, {"MArtSkal", "1"}}},
    {"Series",
     [](app::TDM& m) {
         // Series are shown only for the current sample, so sample 1 is selected before series Lnr
         // 2 is located.
         ASSERT_TRUE(m.Table("skalen").Locate("MainID", 1, {}));
         Delete(m, "StatMat", "Lnr", 2);
     },
     {{"StatMat", "1/2"},
      {"werte", "1/2/"},
      {"WerteStat", "1/2/"},
      {"werte2", "1/2/"},
      {"MessArtStatMat", "1/2"}}},
    {"SeriesWhileTheSeriesControlsAreOff",
     [](app::TDM& m) {
         ASSERT_TRUE(m.Table("skalen").Locate("MainID", 1, {}));
         zeb::TZEBTable& series = m.Table("StatMat");
         // With controls disabled during the delete, the cascade must still remove the same rows
         // as in the plain case.
         series.First();
         series.DisableControls();
         Delete(m, "StatMat", "Lnr", 2);
         series.EnableControls();
     },
     {{"StatMat", "1/2"},
      {"werte", "1/2/"},
      {"WerteStat", "1/2/"},
      {"werte2", "1/2/"},
      {"MessArtStatMat", "1/2"}}},
    {"Plan",
     [](app::TDM& m) { Delete(m, "MessArt", "Code", 2); },
     {{"MessArt", "2"}, {"MessArtStep", "2/"}, {"PPFrames", "2/"}}},
    {"Step",
     [](app::TDM& m) {
         // The plan is selected first so its steps are visible. Deleting step 2 takes only that
         // step's frames, "2/2/…", and leaves step 1's frames.
         ASSERT_TRUE(m.Table("MessArt").Locate("Code", 2, {}));
         Delete(m, "MessArtStep", "Contrast", 2);
     },
     {{"MessArtStep", "2/2"}, {"PPFrames", "2/2/"}}},
    {"StepList",
     [](app::TDM& m) { Delete(m, "StepsList", "Code", 1); },
     {{"StepsList", "1"}, {"StepsWerte", "1/"}}},
    {"LimitCurve",
     [](app::TDM& m) { Delete(m, "TolList", "TolCode", 1); },
     {{"TolList", "1"}, {"TolWerte", "1/"}}},
};

void PrintTo(const Cascade& cascade, std::ostream* out) {
    *out << cascade.name;
}

class CascadingDelete : public DataModule, public ::testing::WithParamInterface<Cascade> {};

// The expected snapshot is the one read before deletion, with the listed rows erased from it.
TEST_P(CascadingDelete, RemovesExactlyTheDependentRows) {
    FillCascadeData(DataFile());
    const KeySnapshot before = ReadKeys(DataFile());
    KeySnapshot expected = before;
    // A prefix ending in "/" names every row below a master; another names one row.
    for (const auto& [table, prefix] : GetParam().removed) {
        std::multiset<std::string>& keys = expected[table];
        const std::size_t count = keys.size();
        std::erase_if(keys, [prefix = std::string(prefix)](const std::string& key) {
            // The trailing slash keeps "1/2/" from matching keys such as "1/20/1". Worked example:
            // in werte, "1/2/" erases "1/2/1" and "1/2/2" and leaves "1/1/1", "1/1/2", "2/3/1" and
            // "2/3/2".
            return prefix.ends_with('/') ? key.starts_with(prefix) : key == prefix;
        });
        // Every prefix must remove at least one row, so a mistyped prefix cannot make the
        // expectation equal to the unchanged data.
        ASSERT_LT(keys.size(), count) << table << " " << prefix;
    }

    // The module is destroyed before the file is read back by a separate PlainFile.
    GetParam().remove(Start());
    Stop();

    const KeySnapshot after = ReadKeys(DataFile());
    // at() finds every table, since both snapshots are read over the same kKeyFields.
    for (const auto& [table, keys] : expected) EXPECT_EQ(after.at(table), keys) << table;
}

INSTANTIATE_TEST_SUITE_P(Masters, CascadingDelete, ::testing::ValuesIn(kCascades),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Frame cap
// ----------------------------------------------------------------------------------------

// The frame numbers the starter plan's step keeps, in their order.
std::vector<int> FrameNumbers(app::TDM& module) {
    // Walks PPFrames in the order it shows them, which holds only the frames of the current plan's
    // step.
    zeb::TZEBTable& frames = module.Table("PPFrames");
    std::vector<int> numbers;
    for (frames.First(); !frames.Eof(); frames.Next())
        numbers.push_back(frames.FieldByName("RahmenNr")->AsInteger());
    return numbers;
}

// Both ends are included, so Range(2, 31) holds 30 numbers.
std::vector<int> Range(int first, int last) {
    std::vector<int> numbers;
    for (int n = first; n <= last; ++n) numbers.push_back(n);
    return numbers;
}

// The starter step holds the cap of 30 frames. Posting frame 31 keeps 30 by removing frame 1.
TEST_F(DataModule, AFrameAddedToAFullStepPushesOutTheStepsFirstFrame) {
    app::TDM& module = Start();
    ASSERT_TRUE(module.Table("MessArt").Locate("Code", 1, {}));
    ASSERT_EQ(FrameNumbers(module), Range(1, 30));
    zeb::TZEBTable& frames = module.Table("PPFrames");
    frames.Append();
    EXPECT_EQ(frames.State(), db::TDataSetState::dsInsert);
    frames.FieldByName("RahmenNr")->SetAsInteger(31);
    frames.Post();
    // Frame 1, the step's main tolerance window, is the one that goes.
    EXPECT_EQ(FrameNumbers(module), Range(2, 31));
}

TEST_F(DataModule, AStepHoldingMoreThanThirtyFramesLosesOneOnEachPostOrInsert) {
    {
        // The frames are written with a plain component, which bypasses the module's cap, so the
        // step starts with 32.
        PlainFile file(DataFile());
        file.Add("PPFrames", {{{"PPCode", 1}, {"StepNr", 1}, {"RahmenNr", 31}},
                              {{"PPCode", 1}, {"StepNr", 1}, {"RahmenNr", 32}}});
    }
    app::TDM& module = Start();
    ASSERT_TRUE(module.Table("MessArt").Locate("Code", 1, {}));
    ASSERT_EQ(FrameNumbers(module), Range(1, 32));
    zeb::TZEBTable& frames = module.Table("PPFrames");

    // Posting a change takes the first frame.
    ASSERT_TRUE(frames.Locate("RahmenNr", 5, {}));
    frames.Edit();
    frames.FieldByName("Bezeichnung")->SetAsString("geaendert");
    // Posting an edit of frame 5 removes one frame, frame 1, and leaves 31. The step does not drop
    // straight back to 30.
    frames.Post();
    EXPECT_EQ(FrameNumbers(module), Range(2, 32));

    // Starting a new frame takes the last one and gives up the new row.
    frames.Append();
    EXPECT_EQ(frames.State(), db::TDataSetState::dsBrowse);
    EXPECT_EQ(FrameNumbers(module), Range(2, 31));
}

// ---- Upgrades of older data files
// ----------------------------------------------------------------------

// A data file from before the designation table and the readings' second index.
void MakeOlderDataFile(const std::string& data_file) {
    // With a plain component and no data module, the file loses the designation table and the
    // readings' second index.
    PlainFile file(data_file);
    file.Table("Bezeichnung")->DeleteTable();
    file.Table("WerteStat")->DeleteIndex("IAllStatMat");
    // These ASSERTs stop only this helper. gtest keeps the failure, and the calling test goes on.
    ASSERT_FALSE(file.Database().TableExists("Bezeichnung"));
    ASSERT_FALSE(file.HasIndex("WerteStat", "IAllStatMat"));
}

TEST_F(DataModule, AnOlderDataFileIsUpgradedOnceAndThenLeftAsItIs) {
    MakeOlderDataFile(DataFile());

    // The upgrade happens during start-up without any box, and the designation table then opens on
    // its IName index.
    app::TDM& module = Start();
    EXPECT_EQ(state().NoDatabase, app::kFlagOff);
    EXPECT_TRUE(Messages().empty());
    EXPECT_TRUE(module.Table("Bezeichnung").Active());
    EXPECT_EQ(module.Table("Bezeichnung").IndexName(), "IName");
    Stop();

    {
        PlainFile file(DataFile());
        auto designations = file.Table("Bezeichnung");
        designations->Open();
        // The created table holds exactly Code (autoincrement) and name (20 characters), with the
        // indexes ICode and IName.
        ASSERT_EQ(designations->FieldCount(), 2);
        EXPECT_EQ(designations->Fields()[0]->FieldName(), "Code");
        EXPECT_EQ(designations->Fields()[0]->DataType(), db::TFieldType::ftAutoInc);
        EXPECT_EQ(designations->Fields()[1]->FieldName(), "name");
        EXPECT_EQ(designations->Fields()[1]->Size(), 20);
        designations->Close();
        auto designation_indexes = file.Table("Bezeichnung");
        designation_indexes->UpdateIndexDefs();
        zeb::TZEBAdvIndexDefs& indexes = designation_indexes->AdvIndexDefs();
        EXPECT_EQ(indexes.GetCount(), 2);
        ASSERT_NE(indexes.Find("ICode"), nullptr);
        ASSERT_NE(indexes.Find("IName"), nullptr);
        auto readings = file.Table("WerteStat");
        readings->UpdateIndexDefs();
        const db::TIndexDef* all = readings->IndexDefs().FindDef("IAllStatMat");
        ASSERT_NE(all, nullptr);
        EXPECT_EQ(all->Fields(), "MainID;LnrStatMat");
    }

    // A file that has both is not touched again.
    const std::string upgraded = ReadFile(DataFile());
    Start();
    Stop();
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(ReadFile(DataFile()), upgraded);
}

TEST_F(DataModule, AnotherDataFileConnectedLaterIsOpenedAndUpgradedAlike) {
    const std::string other = (dir.path() / "Data/alt.zeb").string();
    // The other file is a copy of the default, downgraded, with a sample the default lacks. The
    // temporary PlainFile closes it at the end of that statement.
    fs::copy_file(DataFile(), other);
    MakeOlderDataFile(other);
    PlainFile(other).Add("skalen", {{{"SkalaID", "aus alt"}}});

    app::TDM& module = Start();
    EXPECT_TRUE(module.Table("skalen").IsEmpty());
    zeb::TZEBDatabase& a5 = module.Database("a5");
    // a5 is pointed at the other file and OpenAll is called again, so the upgrade also runs on a
    // reopen and not only at start-up.
    a5.Close();
    a5.SetDatabaseFileName(other);
    a5.Open();
    module.OpenAll();

    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(module.Table("skalen").FieldByName("SkalaID")->AsString(), "aus alt");
    EXPECT_TRUE(module.Table("Bezeichnung").Active());
    EXPECT_EQ(module.Table("Bezeichnung").IndexName(), "IName");
    Stop();
    PlainFile upgraded(other);
    EXPECT_TRUE(upgraded.HasIndex("Bezeichnung", "ICode"));
    EXPECT_TRUE(upgraded.HasIndex("Bezeichnung", "IName"));
    EXPECT_TRUE(upgraded.HasIndex("WerteStat", "IAllStatMat"));
}

TEST_F(DataModule, AFailedUpgradeIsReportedWithTheEnginesMessageAndTheProgramGoesOn) {
    MakeOlderDataFile(DataFile());
    const std::string before = ReadFile(DataFile());
    // What the engine answers to the two changes on that file when it may
    // only read it.
    std::vector<std::string> refusals;
    {
        // The same two changes the upgrade makes are tried on a read-only connection, so the
        // exception texts show the engine's exact wording. The index comes first, matching the
        // order in which the module meets them.
        PlainFile file(DataFile(), true);
        auto refused = [&refusals](auto&& change) {
            try {
                change();
            } catch (const std::exception& error) {
                refusals.push_back(error.what());
            }
        };
        auto readings = file.Table("WerteStat");
        refused([&] { readings->AddIndex("IAllStatMat", "MainID;LnrStatMat"); });
        auto designations = file.Table("Bezeichnung");
        // The field definitions mirror the upgraded table's two fields, so the create fails only
        // because the file is read only.
        designations->FieldDefs().Add("Code", db::TFieldType::ftAutoInc);
        designations->FieldDefs().Add("name", db::TFieldType::ftString, 20);
        refused([&] { designations->CreateTable(); });
    }
    ASSERT_EQ(refusals.size(), 2u);

    app::TDM& module = MakeModule();
    // ReadOnly is set between building and starting the module, so every change the upgrade
    // attempts is refused.
    module.Database("a5").ReadOnly = true;
    module.DataModuleCreate();

    // Both failures are told as the engine tells them (the readings are
    // opened first), and the program goes on without the designation table.
    ASSERT_EQ(Messages().size(), 2u);
    for (std::size_t i = 0; i < Messages().size(); ++i) {
        EXPECT_EQ(Messages()[i].kind, app::TDMMessageKind::Error);
        EXPECT_EQ(Messages()[i].text, refusals[i]);
    }
    // Both refusals are reported, yet the module keeps its database. All tables of the open order
    // except Bezeichnung are active, and the device filter is set.
    EXPECT_EQ(state().NoDatabase, app::kFlagOff);
    EXPECT_FALSE(module.Table("Bezeichnung").Active());
    for (std::string_view name : app::schema::OpenAllOrder()) {
        if (name != "Bezeichnung") {
            EXPECT_TRUE(module.Table(name).Active()) << name;
        }
    }
    EXPECT_EQ(module.Table("GERLIST").Filter(), std::string(app::schema::kDeviceListFilter));
    Stop();
    // After Stop, the file's bytes are those it had before start-up.
    EXPECT_EQ(ReadFile(DataFile()), before);
}

// ---- Captions
// -------------------------------------------------------------------------------------------

struct Captions {
    const char* language;
    // Texts as written here (UTF-8), stored as Windows-1252.
    const char* sample_number;
    const char* tester;
    const char* series_number;
    const char* reading;
    const char* start_force;
    const char* upper_tolerance;
    const char* instrument;
};

TEST_F(DataModule, CaptionsFollowTheLanguageInGermanAndEnglish) {
    app::TDM& module = Start();
    // The dictionary reads its texts from the module's dictionary tables. Each ReadText switches
    // every caption, and GetLabels is called afterwards so that it returns the captions of the
    // language just read.
    app::TFDict dictionary(app::State(), module.DictTables());
    const Captions languages[] = {
        {"d", "Proben-Nr.", "Prüfer", "Nr.", "Messwert", "StartKraft", "Obere Toleranz",
         "Messgerät"},
        {"e", "Sample no.", "Tester", "No.", "Reading", "StartForce", "Upper tolerance",
         "Instrument"},
    };
    for (const Captions& expected : languages) {
        SCOPED_TRACE(expected.language);
        dictionary.ReadText(expected.language);
        const app::FieldLabelCaptions captions = module.GetLabels();
        // Labels are stored as Windows-1252 and converted to UTF-8 so they compare with the
        // literals above.
        auto label = [&module](const char* table, const char* field) {
            return rtl::AnsiToUtf8(module.Field(table, field).DisplayLabel());
        };
        EXPECT_EQ(label("skalen", "SkalaID"), expected.sample_number);
        // The lookup field on the samples and the tester table's own field share one caption.
        EXPECT_EQ(label("skalen", "LookupPruefer"), expected.tester);
        EXPECT_EQ(label("PRUEFER", "Pruefer"), expected.tester);
        EXPECT_EQ(label("StatMat", "MessungNr"), expected.series_number);
        EXPECT_EQ(label("WerteStat", "Haerte"), expected.reading);
        EXPECT_EQ(label("MessArtStep", "StartKraft"), expected.start_force);
        EXPECT_EQ(label("PPFrames", "OTOL"), expected.upper_tolerance);
        EXPECT_EQ(label("SetUpSt", "Messgeraet"), expected.instrument);
        EXPECT_EQ(rtl::AnsiToUtf8(captions.LabelOtol), expected.upper_tolerance);
        EXPECT_EQ(rtl::AnsiToUtf8(captions.AuswahlLabel8), expected.sample_number);
    }
}

}  // namespace
