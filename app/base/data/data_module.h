#pragma once
// TDM: the data module. It owns every database, table, query, data source and
// field of the station program for the whole run, built from the schema
// (app/base/schema): the user data file "a5", the station files "StSys",
// "Stdev" and "stdict", the copy target "dbNew", the two queries and the copy
// table. Besides holding them it sets the data files and opens the tables in
// their fixed order when the program starts, filters the device list, gives
// new rows their defaults, deletes the dependent rows of a deleted master row,
// keeps at most 30 frames per plan step, adds the designation table and an
// index of the readings to data files that lack them, and sets the field
// captions of the current language.
//
// Windows reach the data only through it: DM->Table("StatMat"),
// DM->Field("skalen", "SkalaID"), DM->DataSource("skalen"). Tables are named by
// their table name, databases by their component name.
//
// One data module at a time: the databases carry fixed names in the engine's
// default session, and the constructor makes the new object the global DM.

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "app/base/data/run_activity.h"
#include "app/base/language/dictionary.h"
#include "app/base/language/field_labels.h"

namespace db {
class TDataSet;
class TDataSource;
class TField;
}  // namespace db
namespace zeb {
class TZEBDatabase;
class TZEBQuery;
class TZEBTable;
}  // namespace zeb

namespace app {

struct AppState;

// A plain message, a warning box with an OK button, or a failure.
enum class TDMMessageKind { Message, Warning, Error };

// A plan step keeps at most this many frame rows.
inline constexpr int kMaxFramesPerStep = 30;

// The option string of a new plan or step: 80 characters "0" with "1" at
// positions 14 and 15 (counted from 1).
std::string NewPlanOptionString();

class TDM {
  public:
    // Creates every component, closed, with its persistent fields, lookups,
    // master-detail links and events; no file is touched. The station's state
    // (its folders, the language, the flag of a missing data file) is
    // borrowed.
    explicit TDM(AppState& state);
    // Closes every table and database without raising.
    ~TDM();
    TDM(const TDM&) = delete;
    TDM& operator=(const TDM&) = delete;

    // ---- Start-up ------------------------------------------------------------------------
    // Runs once when the program creates the data module. Reads the user data
    // file from the settings file (IniFileName) and names the four data
    // files (the station files below ExeDir); when the user data file
    // exists it is connected and the tables opened, and the device list
    // filtered. A missing file, or one that does not connect or open, shows
    // the no-database message and sets NoDatabase; the start-up then
    // asks for a data file.
    void DataModuleCreate();
    // Opens the tables of the start-up list in their order (also after another
    // user data file was connected). A failure raises; a table whose upgrade
    // failed is left closed and the others open.
    void OpenAll();
    // The field captions of the current language from the open table TEXTE
    // and the interface texts; answers the captions of the other windows'
    // labels that follow them.
    FieldLabelCaptions GetLabels();

    // ---- Components ------------------------------------------------------------------------
    // By component name: "a5", "StSys", "Stdev", "stdict", "dbNew".
    zeb::TZEBDatabase& Database(std::string_view component);
    // By table name ("skalen", "StatMat"); std::out_of_range for another name.
    zeb::TZEBTable& Table(std::string_view table_name);
    zeb::TZEBTable* FindTable(std::string_view table_name);
    // The data source of a table (DataSource1 of "skalen", ...).
    db::TDataSource& DataSource(std::string_view table_name);
    // A persistent field of a table; std::out_of_range when there is none.
    db::TField& Field(std::string_view table_name, std::string_view field_name);
    db::TField* FindField(std::string_view table_name, std::string_view field_name);
    // By component name: "ZEBQuery1" on the user data file (the delete
    // statements run through it), "ZEBQuery2" on the station file.
    zeb::TZEBQuery& Query(std::string_view component);
    // The table component without a table name of a data-file copy.
    zeb::TZEBTable& TableForCopy() { return *table_for_copy_; }
    // The tables the language switch works on.
    DictionaryTables DictTables();

    // ---- The run -------------------------------------------------------------------------------
    // The run whose START decides whether a new series is stamped (the
    // program hands its run); without one no START goes. The run must
    // outlive the data module or be taken back (nullptr) first.
    void SetRunActivity(const RunActivity* run) { run_ = run; }
    // A START is in progress (the run's answer; false without a run).
    bool MeasurementStarted() const { return run_ != nullptr && run_->MeasurementStarted(); }

  private:
    AppState& state_;
    const RunActivity* run_ = nullptr;
    void ShowMessage(TDMMessageKind kind, const std::string& text);
    // Shows the engine's message of the exception being handled.
    void ReportUpgradeFailure();
    void BindEvents();

    // ---- Events ------------------------------------------------------------------------------
    void Table1BeforeOpen();
    void Table1BeforeDelete();
    void TStatMatABeforeDelete();
    void TStatMatNewRecord();
    void TWerteStatAfterOpen();
    void TWerteStatNewRecord();
    void TabMessArtNewRecord();
    void TabMessArtBeforeDelete();
    void TMessArtStepNewRecord();
    void TMessArtStepBeforeDelete();
    void TPPFramesNewRecord();
    void TPPFramesAfterInsert();
    void TPPFramesAfterPost();
    void TabStepsListBeforeDelete();
    void TabTolListBeforeDelete();
    void TBezeichnungBeforeOpen();

    // The defaults a plan and a step share.
    void SetPlanDefaults(db::TDataSet& plan);

    // Declared in the order of destruction's reverse: data sources go first,
    // then queries and tables, then the databases they use.
    std::map<std::string, std::unique_ptr<zeb::TZEBDatabase>, std::less<>> databases_;
    std::map<std::string, std::unique_ptr<zeb::TZEBTable>, std::less<>> tables_;
    // The tables by name for the searches of every reading; tables_ owns them
    // and keeps the order they close in.
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const noexcept {
            return std::hash<std::string_view>{}(name);
        }
    };
    std::unordered_map<std::string, zeb::TZEBTable*, NameHash, std::equal_to<>> table_index_;
    // The tables last found, by where the caller's name lies: a reading asks
    // for the same few by the same literals. A hit counts while the text
    // there is still the table's name; the index and its names stay as made
    // for the life of the data module.
    struct TableHit {
        const char* text = nullptr;
        std::size_t size = 0;
        const std::string* name = nullptr;
        zeb::TZEBTable* table = nullptr;
    };
    static constexpr std::size_t kTableHits = 16;  // the slot is the top 4 bits
    std::array<TableHit, kTableHits> table_hits_{};
    std::unique_ptr<zeb::TZEBTable> table_for_copy_;
    std::map<std::string, std::unique_ptr<zeb::TZEBQuery>, std::less<>> queries_;
    std::map<std::string, std::unique_ptr<db::TDataSource>, std::less<>> sources_;
};

// The program's data module; nullptr until it is created.
extern TDM* DM;

// The station files below the program folder (stdat/) are written as the
// station works: the text refusing the first one it may not write (naming
// it and the missing right, in the language of the settings file, with the
// program's end), or empty when it may write them all. Reads the settings
// file, writes nothing.
std::string StationFilesRefusal(AppState& state);

// A table of the program's data module when it is open; nullptr without a
// data module or while the table is closed.
db::TDataSet* OpenDMTable(std::string_view table_name);
// The caption (display label) of a field of the program's data module;
// empty without a data module or such a field.
std::string DMFieldCaption(std::string_view table_name, std::string_view field_name);

}  // namespace app
