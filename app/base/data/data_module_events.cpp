// The data module's dataset events: defaults of new rows, the deletes that
// cascade from a master row to its detail rows, the frame cap of a plan step,
// and the two upgrades of older data files.

#include <string>

#include "app/base/data/data_module.h"
#include "app/base/schema/schema.h"
#include "app/base/schema/schema_build.h"
#include "app/base/settings/settings_file.h"
#include "app/base/state/app_state.h"
#include "app/base/state/services.h"
#include "engine/frontend/components/adv_definitions.h"
#include "engine/frontend/components/table.h"
#include "platform/dataset/data_link.h"
#include "platform/dataset/dataset.h"
#include "platform/dataset/field.h"
#include "platform/rtl/exceptions.h"

namespace app {

namespace {

// Deletes the rows the detail table shows for its master's current row.
void DeleteDetailRows(zeb::TZEBTable& detail) {
    db::TMasterDataLink& link = detail.MasterLink();
    if (!detail.Active() || !link.Active() || link.Fields().empty()) return;
    // A detail does not follow its master while the master's controls are
    // switched off: it would still show the rows of the row it last followed,
    // and those must not go with this one.
    if (link.OnMasterChange) link.OnMasterChange();
    detail.First();
    while (!detail.Eof()) detail.Delete();
}

void SetNow(db::TField& datum, db::TField& zeit) {
    const double now = AppClock().Now();
    datum.SetAsDateTime(now);  // the date field keeps the day
    zeit.SetAsDateTime(now);   // the time field the time of day
}

}  // namespace

std::string NewPlanOptionString() {
    std::string options(80, '0');
    options[14 - 1] = '1';
    options[15 - 1] = '1';
    return options;
}

void TDM::BindEvents() {
    auto bind = [this](std::string_view table,
                       db::TDataSet::TDataSetNotifyEvent db::TDataSet::*event,
                       void (TDM::*handler)()) {
        Table(table).*event = [this, handler](db::TDataSet&) { (this->*handler)(); };
    };
    using D = db::TDataSet;
    bind("skalen", &D::BeforeOpen, &TDM::Table1BeforeOpen);
    bind("skalen", &D::BeforeDelete, &TDM::Table1BeforeDelete);
    bind("StatMat", &D::BeforeDelete, &TDM::TStatMatABeforeDelete);
    bind("StatMat", &D::OnNewRecord, &TDM::TStatMatNewRecord);
    bind("WerteStat", &D::AfterOpen, &TDM::TWerteStatAfterOpen);
    bind("WerteStat", &D::OnNewRecord, &TDM::TWerteStatNewRecord);
    bind("MessArt", &D::OnNewRecord, &TDM::TabMessArtNewRecord);
    bind("MessArt", &D::BeforeDelete, &TDM::TabMessArtBeforeDelete);
    bind("MessArtStep", &D::OnNewRecord, &TDM::TMessArtStepNewRecord);
    bind("MessArtStep", &D::BeforeDelete, &TDM::TMessArtStepBeforeDelete);
    bind("PPFrames", &D::OnNewRecord, &TDM::TPPFramesNewRecord);
    bind("PPFrames", &D::AfterInsert, &TDM::TPPFramesAfterInsert);
    bind("PPFrames", &D::AfterPost, &TDM::TPPFramesAfterPost);
    bind("StepsList", &D::BeforeDelete, &TDM::TabStepsListBeforeDelete);
    bind("TolList", &D::BeforeDelete, &TDM::TabTolListBeforeDelete);
    bind("Bezeichnung", &D::BeforeOpen, &TDM::TBezeichnungBeforeOpen);
}

// ---- Samples, series and readings -------------------------------------------------------------

void TDM::Table1BeforeOpen() {
    ReadIniLanguage(state_);
}

void TDM::Table1BeforeDelete() {
    DeleteDetailRows(Table("MArtSkal"));
}

void TDM::TStatMatABeforeDelete() {
    for (const char* detail : {"werte", "WerteStat", "MessArtStatMat", "werte2"})
        DeleteDetailRows(Table(detail));
}

void TDM::TStatMatNewRecord() {
    // Only a series that a measurement starts is stamped; one added otherwise
    // stays empty.
    if (!MeasurementStarted()) return;
    Field("StatMat", "PrueferCode").Assign(Field("skalen", "PrueferCode"));
    SetNow(Field("StatMat", "Datum"), Field("StatMat", "Zeit"));
}

void TDM::TWerteStatNewRecord() {
    Field("WerteStat", "OperatorCode").Assign(Field("skalen", "PrueferCode"));
    SetNow(Field("WerteStat", "Datum"), Field("WerteStat", "Zeit"));
}

// ---- Plans, steps and frames ------------------------------------------------------------------

void TDM::SetPlanDefaults(db::TDataSet& plan) {
    auto set = [&plan](const char* field, double value) {
        plan.FieldByName(field)->SetAsFloat(value);
    };
    set("StartZeit", 0);
    set("StartKraft", 0);
    set("StartWeg", 0);
    set("StopZeit", 10000);
    plan.FieldByName("StopKraft")->Assign(Field("SetUpSt", "SensorMaxWert1"));
    set("StopWeg", 1);
    set("MinWerte", 0);
    set("MaxWerte", 10000);
    plan.FieldByName("KurveNach")->SetAsString(NewPlanOptionString());
    set("Num3", 1);
    set("Int2", 1);
    set("Int3", 0);
    set("MessTakt", 1);
    set("Speed", 1);
    set("ProzentMax1", 100);
    set("ProzentMax2", 100);
    set("Num1", 10);
}

void TDM::TabMessArtNewRecord() {
    SetPlanDefaults(Table("MessArt"));
}

void TDM::TabMessArtBeforeDelete() {
    DeleteDetailRows(Table("PPFrames"));
    // Each step takes its own frames with it.
    DeleteDetailRows(Table("MessArtStep"));
}

void TDM::TMessArtStepNewRecord() {
    zeb::TZEBTable& step = Table("MessArtStep");
    // The first step of a plan is step 1; later steps get their number elsewhere.
    if (step.RecordCount() == 0) step.FieldByName("Contrast")->SetAsInteger(1);
    SetPlanDefaults(step);
    step.FieldByName("KraftModus")->SetAsInteger(1);
    step.FieldByName("Brightness")->SetAsInteger(1);
    step.FieldByName("Num4")->SetAsFloat(1);
    step.FieldByName("MessRichtung")->SetAsInteger(1);
    step.FieldByName("UseThisStep")->SetAsBoolean(true);
    step.FieldByName("SaveYN")->SetAsBoolean(true);
    for (const char* flag : {"SetZeroX", "SetZeroY", "BreakMessage", "GoZero"})
        step.FieldByName(flag)->SetAsBoolean(false);
}

void TDM::TMessArtStepBeforeDelete() {
    DeleteDetailRows(Table("PPFrames"));
}

void TDM::TPPFramesNewRecord() {
    Field("PPFrames", "Aktiv").SetAsBoolean(false);
}

void TDM::TPPFramesAfterInsert() {
    zeb::TZEBTable& frames = Table("PPFrames");
    if (frames.RecordCount() > kMaxFramesPerStep) {
        frames.Last();
        frames.Delete();
    }
}

void TDM::TPPFramesAfterPost() {
    // This removes the step's first frame (its main tolerance window), not
    // the one just posted; stored plans rely on the cap as it stands.
    zeb::TZEBTable& frames = Table("PPFrames");
    if (frames.RecordCount() > kMaxFramesPerStep) {
        frames.First();
        frames.Delete();
    }
}

// ---- Step lists and limit curves ----------------------------------------------------------------

void TDM::TabStepsListBeforeDelete() {
    DeleteDetailRows(Table("StepsWerte"));
}

void TDM::TabTolListBeforeDelete() {
    DeleteDetailRows(Table("TolWerte"));
}

// ---- Upgrades of older data files ---------------------------------------------------------------

void TDM::TBezeichnungBeforeOpen() {
    zeb::TZEBTable& table = Table("Bezeichnung");
    if (table.Exists()) return;
    const schema::Table& spec = *schema::FindTable("Bezeichnung");
    try {
        // The table is made with its fields alone; its indexes are added one
        // by one below, each skipped when the table has it already.
        schema::Table fields_only = spec;
        fields_only.Indexes = {};
        table.AdvFieldDefs().Clear();
        table.AdvIndexDefs().Clear();
        schema::CreateTable(fields_only, table);
    } catch (...) {
        ReportUpgradeFailure();
        throw rtl::EAbort("The designation table could not be created");
    }
    for (const schema::Index& index : spec.Indexes) {
        try {
            table.UpdateIndexDefs();
            if (table.AdvIndexDefs().Find(index.Name) == nullptr)
                table.AddIndex(index.Name, index.Fields, schema::DataSetIndexOptions(index.Flags));
        } catch (...) {
            ReportUpgradeFailure();
            // Without its index the table still opens, in its natural order.
            if (table.IndexName() == index.Name) table.SetIndexName({});
        }
    }
}

void TDM::TWerteStatAfterOpen() {
    zeb::TZEBTable& table = Table("WerteStat");
    const schema::Index& index = *schema::FindTable("WerteStat")->FindIndex("IAllStatMat");
    try {
        table.UpdateIndexDefs();
        if (table.AdvIndexDefs().Find(index.Name) != nullptr) return;
        table.AddIndex(index.Name, index.Fields, schema::DataSetIndexOptions(index.Flags));
        table.UpdateIndexDefs();
    } catch (...) {
        ReportUpgradeFailure();
    }
}

}  // namespace app
