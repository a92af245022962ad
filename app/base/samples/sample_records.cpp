/*
 * Writes sample rows of skalen and their plan copies through the dataset interface. Each change is
 * an Edit or Append, then field assignments, then Store, which posts and drops the pending change
 * when the post fails. CheckSampleNumber searches with the filter off and puts the filter,
 * position and controls back on every exit. CopySampleRecord first reads both rows as texts, then
 * lets NewSampleRecord create the numbered row, and writes the texts into it.
 */
#include "app/base/samples/sample_records.h"

#include <optional>
#include <utility>
#include <vector>

#include "platform/dataset/dataset.h"
#include "platform/dataset/field.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/variant.h"

namespace app {

namespace {

using TFieldTexts = std::vector<std::pair<std::string, std::optional<std::string>>>;

// The stored fields from first through last in the table's order, as texts
// (nothing for an empty field).
TFieldTexts ReadTexts(const db::TDataSet& rows, std::string_view first, std::string_view last) {
    TFieldTexts texts;
    bool inside = false;
    for (const db::TField* field : rows.Fields()) {
        // Calculated and lookup fields are skipped, so only stored values are copied.
        if (field->FieldKind() != db::TFieldKind::fkData) continue;
        // If first is never met, the result is empty; if last is never met, the range runs to the
        // table's last field.
        if (field->FieldName() == first) inside = true;
        if (!inside) continue;
        std::optional<std::string> text;
        if (!field->IsNull()) text = field->AsString();
        texts.emplace_back(field->FieldName(), std::move(text));
        if (field->FieldName() == last) break;
    }
    return texts;
}

// from skips leading entries: CopySampleRecord passes 1 for the sample, so the SkalaID just
// written stays.
void WriteTexts(db::TDataSet& rows, const TFieldTexts& texts, std::size_t from) {
    for (std::size_t i = from; i < texts.size(); ++i) {
        db::TField* field = rows.FieldByName(texts[i].first);
        if (texts[i].second)
            field->SetAsString(*texts[i].second);
        else
            field->Clear();
    }
}

void Store(db::TDataSet& rows) {
    auto drop = rtl::OnFailure([&] { rows.Cancel(); });
    rows.Post();
}

}  // namespace

TSampleNumberCheck CheckSampleNumber(db::TDataSet& samples, const std::string& number) {
    if (number.empty()) return TSampleNumberCheck::Empty;
    // Any pending edit is ended before the cursor moves.
    samples.CheckBrowseMode();
    const bool filtered = samples.Filtered();
    // An empty table gives an empty bookmark, which the exit code skips.
    const db::TBookmark here = samples.IsEmpty() ? db::TBookmark() : samples.GetBookmark();
    samples.DisableControls();
    auto restore = rtl::OnExit([&] {
        if (filtered) samples.SetFiltered(true);
        if (!here.empty() && samples.BookmarkValid(here)) samples.GotoBookmark(here);
        samples.EnableControls();
    });
    if (filtered) samples.SetFiltered(false);
    // Locate with no options looks for an exact match only.
    const bool found = samples.Locate("SkalaID", rtl::Variant(number), {});
    return found ? TSampleNumberCheck::InUse : TSampleNumberCheck::Accepted;
}

bool NoStoredSample(db::TDataSet& samples) {
    // The count is the cursor's: a row being inserted is not in it.
    if (samples.RecordCount() > 0) return false;
    // Example: an insert begun on an empty table still counts 0 rows; the insert is cancelled and
    // true is returned.
    if (samples.State() == db::TDataSetState::dsInsert) samples.Cancel();
    return true;
}

void NewSampleRecord(db::TDataSet& samples, const std::string& number) {
    samples.CheckBrowseMode();
    const db::TField* current = samples.FieldByName("SkalaID");
    // Example: a current row whose SkalaID is empty is edited and numbered, and no new row is
    // appended.
    if (!samples.IsEmpty() && current->AsString().empty()) {
        samples.Edit();
    } else {
        samples.Last();
        samples.Append();
    }
    samples.FieldByName("SkalaID")->SetAsString(number);
    Store(samples);
}

void CopySampleRecord(db::TDataSet& samples, db::TDataSet& plan_copy, const std::string& number) {
    if (number.empty()) return;
    samples.CheckBrowseMode();
    // The sample's fields from its number to its plan (the number itself is
    // the new one), and the plan copy's from its sample number to Sollwert.
    const TFieldTexts sample_texts = ReadTexts(samples, "SkalaID", "MessArtCode");
    const TFieldTexts plan_texts = ReadTexts(plan_copy, "SkalaID", "Sollwert");
    // The texts were read before this call, because it moves the cursor to the new row.
    NewSampleRecord(samples, number);
    samples.Edit();
    WriteTexts(samples, sample_texts, 1);
    Store(samples);
    samples.Refresh();
    plan_copy.Edit();  // an empty detail set gets its row
    WriteTexts(plan_copy, plan_texts, 0);
    Store(plan_copy);
}

void ClearTestDate(db::TDataSet& samples) {
    samples.Edit();
    samples.FieldByName("Datum")->Clear();
    samples.FieldByName("Zeit")->Clear();
    Store(samples);
}

void AssignPlanValues(db::TDataSet& samples, db::TDataSet& plan_copy, const db::TDataSet& step,
                      const db::TDataSet& plan, const db::TDataSet& station) {
    // An empty plan copy gets a new row; otherwise its current row is overwritten.
    if (plan_copy.IsEmpty())
        plan_copy.Append();
    else
        plan_copy.Edit();
    auto copy = [&](const db::TDataSet& from, const char* name) {
        const db::TField* source = from.FieldByName(name);
        db::TField* target = plan_copy.FieldByName(name);
        // A null source clears the target instead of writing a value into it.
        if (source->IsNull())
            target->Clear();
        else
            target->SetAsVariant(source->AsVariant());
    };
    for (const char* name :
         {"StopKraft", "StopZeit", "StopWeg", "StartKraft", "StartZeit", "StartWeg", "MaxWerte",
          "MinWerte", "Sollwert", "UTolA", "UTolB", "OTolA", "OTolB"})
        copy(step, name);
    copy(plan, "TextGraphX");
    copy(plan, "TextGraphY");
    Store(plan_copy);
    samples.Edit();
    samples.FieldByName("PrueferCode")
        ->SetAsVariant(station.FieldByName("ActiveUserCode")->AsVariant());
    Store(samples);
}

}  // namespace app
