/*
 * Fills the state's copy buffers from a dataset's rows, either five fields per row or one named
 * field into CopyHaerte, and turns filled slots back into upper and lower limit points. Every fill
 * zeroes all five buffers first, then walks the rows through WalkIntoSlots, which hands out slots
 * from 1 upwards, and stores the slots used in CopyCount; the paste reads that count back, capped
 * at kCopySlots.
 */
#include "app/base/series/reading_buffers.h"

#include <cmath>
#include <string>

#include "app/base/state/app_state.h"
#include "platform/dataset/dataset.h"
#include "platform/dataset/field.h"
#include "platform/rtl/message_service.h"
#include "platform/rtl/scope_guard.h"

namespace app {

namespace {

// A field the dataset lacks and a null field both read as 0.0, so one odd row never stops a copy.
double NumberOf(const db::TDataSet& rows, std::string_view name) {
    const db::TField* field = rows.FindField(name);
    return field != nullptr && !field->IsNull() ? field->AsFloat() : 0.0;
}

// Walks the rows from the first while slots are free; answers how many
// were read. The rows past the last slot are left unread.
template <typename Read>
int WalkIntoSlots(db::TDataSet& rows, Read read) {
    // The rows are re-read before the walk starts at the first one.
    rows.Refresh();
    rows.First();
    int slot = 0;
    while (!rows.Eof() && slot < kCopySlots) {
        // Pre-increment: slot 0 is never written, so three rows fill slots 1 to 3 and 3 is
        // returned.
        read(++slot);
        rows.Next();
    }
    return slot;
}

}  // namespace

void ClearForCopy(AppState& state) {
    state.CopyLaufendeNr.fill(0);
    state.CopyTiefe.fill(0);
    state.CopyHaerte.fill(0);
    state.CopyTiefe2.fill(0);
    state.CopyHaerte2.fill(0);
}

void CopyRowsToBuffers(db::TDataSet& source, AppState& state) {
    ClearForCopy(state);
    const int count = WalkIntoSlots(source, [&](int i) {
        state.CopyHaerte[i] = NumberOf(source, "Haerte");
        state.CopyTiefe[i] = NumberOf(source, "Tiefe");
        state.CopyHaerte2[i] = NumberOf(source, "Haerte2");
        state.CopyTiefe2[i] = NumberOf(source, "Tiefe2");
        state.CopyLaufendeNr[i] = static_cast<std::int32_t>(NumberOf(source, "LaufendeNr"));
    });
    state.CopyCount = static_cast<std::uint16_t>(count);
}

void ReadFieldVar(int kind, std::string_view field_name, db::TDataSet& werte,
                  db::TDataSet& werte_stat, AppState& state) {
    ClearForCopy(state);
    auto read = [&](db::TDataSet& rows) {
        return WalkIntoSlots(rows,
                             [&](int i) { state.CopyHaerte[i] = NumberOf(rows, field_name); });
    };
    if (kind == 1) {
        state.CopyCount = static_cast<std::uint16_t>(read(werte));
    } else if (kind == 2) {
        werte_stat.DisableControls();
        // The guard turns the controls back on even when the walk throws.
        auto controls = rtl::OnExit([&] { werte_stat.EnableControls(); });
        state.CopyCount = static_cast<std::uint16_t>(read(werte_stat));
    } else {
        state.CopyCount = 0;
    }
}

double TruncateTo4Decimals(double v) {
    // Example: 12.34567 gives trunc(123456.7) = 123456, so 12.3456; -1.23456 gives -1.2345, since
    // truncation goes towards zero.
    return std::trunc(v * 10000) / 10000;
}

void EinfugenGrenzKurven(db::TDataSet& tol_werte, const AppState& state) {
    rtl::ShowMessageBox(rtl::TMessageKind::Information, std::to_string(state.CopyCount));
    // The cap keeps the loop inside the buffers even if CopyCount holds more than the slot count.
    const int count = std::min<int>(state.CopyCount, kCopySlots);
    for (int i = 1; i <= count; ++i) {
        const double y = TruncateTo4Decimals(state.CopyHaerte[i]);
        const double x = TruncateTo4Decimals(state.CopyTiefe[i]);
        tol_werte.Append();
        // A reading of 12.3456 becomes ObenY 13.3456 and UntenY 11.3456, both at the same X.
        tol_werte.FieldByName("ObenY")->SetAsFloat(y + 1);
        tol_werte.FieldByName("ObenX")->SetAsFloat(x);
        tol_werte.FieldByName("UntenY")->SetAsFloat(y - 1);
        tol_werte.FieldByName("UntenX")->SetAsFloat(x);
        tol_werte.FieldByName("LNr")->SetAsInteger(state.CopyLaufendeNr[i]);
    }
}

}  // namespace app
