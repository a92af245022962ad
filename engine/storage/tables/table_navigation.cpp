// Navigation of a table through its cursors: steps under filters, ranges and
// distinct settings, Locate and FindKey, record counts and record numbers,
// and the cursors' record bitmaps that remember which records a subset shows.

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "engine/core/cursor.h"
#include "engine/core/error_codes.h"
#include "engine/core/frontend_error_codes.h"
#include "engine/core/index_position_cache.h"
#include "engine/core/memory_manager.h"
#include "engine/core/null_bitmap.h"
#include "engine/core/sql/expression.h"
#include "engine/core/zeb_exception.h"
#include "engine/storage/pages/page_manager.h"
#include "engine/storage/tables/index.h"
#include "engine/storage/tables/index_manager.h"
#include "engine/storage/tables/record_bitmap.h"
#include "engine/storage/tables/record_manager.h"
#include "engine/storage/tables/record_window.h"
#include "engine/storage/tables/table_data.h"
#include "platform/rtl/scope_guard.h"

namespace zeb {

namespace {

// Restores and frees a cursor's saved position on every way out.
// What SavePosition keeps, held here by value: every search saves it, and a
// block on the heap per search costs more than the search's own steps.
class SavedCursorPosition {
  public:
    explicit SavedCursorPosition(TZEBCursor& cursor)
        : cursor_(cursor), bof_(cursor.Bof), eof_(cursor.Eof), record_id_(cursor.CurrentRecordID) {}
    ~SavedCursorPosition() {
        if (!restore_) return;
        cursor_.Bof = bof_;
        cursor_.Eof = eof_;
        cursor_.CurrentRecordID = record_id_;
    }
    SavedCursorPosition(const SavedCursorPosition&) = delete;
    SavedCursorPosition& operator=(const SavedCursorPosition&) = delete;
    void Keep() { restore_ = false; }

  private:
    TZEBCursor& cursor_;
    bool bof_;
    bool eof_;
    TZEBRecordID record_id_;
    bool restore_ = true;
};

TZEBRecordBitmap& BitmapOf(TZEBCursor& cursor, TZEBRecordNumbering* table) {
    if (!cursor.RecordBitmap) cursor.RecordBitmap = MakeErased<TZEBRecordBitmap>(table);
    return *cursor.RecordBitmap;
}

}  // namespace

std::int32_t RecordScratchSize(const TZEBCursor& cursor) {
    return std::max<std::int32_t>(cursor.RecordBufferSize, 1);
}

// ---- Visibility ---------------------------------------------------------------------------------

bool TZEBTableData::InRange(TZEBCursor& cursor) {
    return InRange(cursor, cursor.CurrentRecordBuffer);
}

bool TZEBTableData::InRange(TZEBCursor& cursor, const void* record) {
    if (!cursor.IsRangeActive() || cursor.IndexID == -1 || record == nullptr) return true;
    TZEBIndex& index = index_manager_->GetIndex(cursor.IndexID);
    if (cursor.RangeStartKey != nullptr) {
        const int r =
            index.CompareKeyFields(record, cursor.RangeStartKey, cursor.RangeStartKeyFieldCount);
        if (cursor.RangeStartExclusive ? r <= 0 : r < 0) return false;
    }
    if (cursor.RangeEndKey != nullptr) {
        const int r =
            index.CompareKeyFields(record, cursor.RangeEndKey, cursor.RangeEndKeyFieldCount);
        if (cursor.RangeEndExclusive ? r >= 0 : r > 0) return false;
    }
    return true;
}

bool TZEBTableData::IsRecordVisible(TZEBCursor& cursor) {
    if (!InRange(cursor)) return false;
    for (TZEBExpression* filter : {cursor.FilterExpression.get(), cursor.SQLFilter}) {
        if (filter == nullptr || filter->IsEmpty()) continue;
        filter->SetRecordBuffer(cursor.CurrentRecordBuffer, 0);
        if (!filter->IsTrue()) return false;
    }
    if (cursor.OnFilterRecord) return cursor.OnFilterRecord(cursor, cursor.CurrentRecordBuffer);
    return true;
}

void TZEBTableData::Navigate(std::int32_t session, TZEBRecordNavigation& navigation,
                             std::int32_t change_counter, TZEBIndexPositionCache* cache) {
    if (!record_manager_) throw EZEBException(storage_error::kNavigateWithoutRecordManager);
    if (!index_manager_) throw EZEBException(storage_error::kNavigateWithoutIndexManager);
    if (navigation.RecordBuffer == nullptr)
        throw EZEBException(storage_error::kNavigateWithoutRecordBuffer);
    if (navigation.IndexId != -1 && navigation.Mode != TZEBGetMode::Current) {
        index_manager_->NavigateIndex(session, navigation, change_counter, cache);
    } else {
        record_manager_->GetRecord(session, navigation);
    }
}

bool TZEBTableData::ReadRecord(std::int32_t session, const TZEBRecordID& record_id,
                               void* record_buffer) {
    TZEBRecordNavigation read;
    read.Mode = TZEBGetMode::Current;
    read.RecordId = record_id;
    read.RecordBuffer = record_buffer;
    record_manager_->GetRecord(session, read);
    return read.Result == TZEBNavigationResult::Found;
}

// ---- Record bitmaps -----------------------------------------------------------------------------

void TZEBTableData::ResetRecordBitmap(TZEBRecordBitmap& bitmap, std::int32_t index_id) {
    bitmap.Reset(index_id != -1);
}

TZEBTableData::TZEBNeighbours TZEBTableData::ProbeNeighbours(TZEBCursor& cursor, bool* record_read,
                                                             bool keep_window) {
    TZEBNeighbours result;
    if (TZEBRecordWindow* window = cursor.RecordWindow.get()) {
        // A walk in record order that deletes the record it stands on goes on
        // through what it read ahead: the other records do not change, nor
        // their order. The window is set aside (no step may take it) until
        // the delete is done.
        const bool on_record =
            !cursor.Bof && !cursor.Eof && window->Count > 0 && window->Position < window->Count &&
            window->Ids[static_cast<std::size_t>(window->Position)] == cursor.CurrentRecordID;
        if (keep_window && on_record && !window->Gap && cursor.IndexID == -1 &&
            !cursor.IsSubsetActive() && cursor.DistinctFieldCount == 0 && !IsMultiUser() &&
            PlainWindowCurrent(cursor, *window)) {
            window->Table = nullptr;
            result.window_kept = true;
        } else {
            DropWindow(cursor);
        }
    }
    // In physical order with nothing to filter, a neighbour is there or not
    // whatever it holds: the steps read no record.
    if (cursor.IndexID == -1 && !cursor.IsSubsetActive() && cursor.DistinctFieldCount == 0) {
        const std::int32_t session = CursorSessionId(&cursor);
        // A delete reads its record anyway: record and neighbours in one go.
        if (record_read && cursor.CurrentRecordBuffer && !cursor.Bof && !cursor.Eof &&
            record_manager_->GetRecordCount() > 0) {
            bool next = false;
            bool prior = false;
            if (record_manager_->ReadWithNeighbours(session, cursor.CurrentRecordID,
                                                    cursor.CurrentRecordBuffer, next, prior)) {
                *record_read = true;
                result.both = next && prior;
                if (!result.both) result.stopped_at = cursor.CurrentRecordID;
                return result;
            }
        }
        const auto step = [&](TZEBGetMode mode) {
            result.stopped_at = cursor.CurrentRecordID;
            if (record_manager_->GetRecordCount() == 0) return false;
            // A step from the record that fails leaves the id where it was.
            if (!cursor.Bof && !cursor.Eof) {
                return record_manager_->HasNeighbour(session, cursor.CurrentRecordID,
                                                     mode == TZEBGetMode::Next);
            }
            TZEBRecordNavigation navigation;
            navigation.Mode = mode;
            navigation.RecordId = cursor.CurrentRecordID;
            navigation.Bof = cursor.Bof;
            navigation.Eof = cursor.Eof;
            record_manager_->GetRecord(session, navigation);
            result.stopped_at = navigation.RecordId;
            return navigation.Result == TZEBNavigationResult::Found;
        };
        result.both = step(TZEBGetMode::Next) && step(TZEBGetMode::Prior);
        if (result.both) result.stopped_at = TZEBRecordID{};
        return result;
    }
    // A delete probes row after row: the scratch record is kept.
    probe_record_.assign(
        static_cast<std::size_t>(std::max<std::int32_t>(cursor.RecordBufferSize, 1)), 0);
    void* buffer = cursor.CurrentRecordBuffer;
    const bool bof = cursor.Bof;
    const bool eof = cursor.Eof;
    const TZEBRecordID record_id = cursor.CurrentRecordID;
    const auto back_to_start = [&] {
        cursor.Bof = bof;
        cursor.Eof = eof;
        cursor.CurrentRecordID = record_id;
    };
    auto restore = rtl::OnExit([&] {
        back_to_start();
        cursor.CurrentRecordBuffer = buffer;
        probing_neighbours_ = false;
    });
    cursor.CurrentRecordBuffer = probe_record_.data();
    // The probe's steps are no walk: they read no window ahead.
    probing_neighbours_ = true;
    // Qualified calls: a disk table runs this inside a change that already
    // holds its multi-user read rule, which its own GetRecord would take again.
    if (TZEBTableData::GetRecord(cursor, TZEBGetMode::Next) == TZEBNavigationResult::Found) {
        back_to_start();
        if (TZEBTableData::GetRecord(cursor, TZEBGetMode::Prior) == TZEBNavigationResult::Found) {
            result.both = true;
            return result;
        }
    }
    result.stopped_at = cursor.CurrentRecordID;
    return result;
}

bool TZEBTableData::RecordBitmapIsCurrent(const TZEBCursor& cursor) const {
    return cursor.RecordBitmap && cursor.RecordBitmap->IsBuilt() && !cursor.RecordBitmap->IsStale();
}

void TZEBTableData::PatchRecordBitmap(TZEBCursor& cursor, bool visible, bool was_current) {
    if (!cursor.RecordBitmap || !cursor.RecordBitmap->IsBuilt()) return;
    TZEBRecordBitmap& bitmap = *cursor.RecordBitmap;
    if (visible) {
        bitmap.SetRecordBit(cursor.CurrentRecordID);
    } else {
        bitmap.ClearRecordBit(cursor.CurrentRecordID);
    }
    // An index-ordered bitmap was cleared by the change and is rebuilt anyway.
    if (was_current && !cursor.IsDistinct() && bitmap.IsBuilt()) bitmap.Restamp();
}

// ---- Steps, searches and record numbers ---------------------------------------------------------

TZEBNavigationResult TZEBTableData::GetRecord(TZEBCursor& cursor, TZEBGetMode mode) {
    TZEBTableLock lock(*this);
    return GetRecordLocked(cursor, mode);
}

bool TZEBTableData::CollectRecordIds(TZEBCursor& cursor, std::vector<TZEBRecordID>& ids) {
    if (IsMultiUser()) return false;
    TZEBTableLock lock(*this);
    cursor.Bof = true;
    cursor.Eof = false;
    for (;;) {
        const TZEBNavigationResult result = GetRecordLocked(cursor, TZEBGetMode::Next);
        if (result == TZEBNavigationResult::Missing)
            throw EZEBException(frontend_error::kRecordNotRetrieved);
        if (result != TZEBNavigationResult::Found) return true;
        ids.push_back(cursor.CurrentRecordID);
        // Once the first step has built the bitmap of a physical order, each
        // further step would answer with its next set bit: they are read off
        // it here without the steps around them.
        TZEBRecordBitmap* bitmap = cursor.RecordBitmap.get();
        if (!cursor.IsSubsetActive() || bitmap == nullptr || !bitmap->IsBuilt() ||
            bitmap->IsStale() || bitmap->IsIndexOrdered())
            continue;
        TZEBRecordID next;
        while (bitmap->FindNextVisibleRecord(false, true, next, cursor.CurrentRecordID)) {
            ids.push_back(next);
            cursor.CurrentRecordID = next;
        }
        return true;
    }
}

TZEBNavigationResult TZEBTableData::ReadRecordById(TZEBCursor& cursor, const TZEBRecordID& id) {
    if (IsMultiUser() || cursor.CurrentRecordBuffer == nullptr) return TZEBNavigationResult::Eof;
    TZEBTableLock lock(*this);
    cursor.CurrentRecordID = id;
    cursor.Bof = false;
    cursor.Eof = false;
    if (record_manager_->GetRecordCount() == 0) return TZEBNavigationResult::Missing;
    TZEBRecordNavigation read;
    read.Mode = TZEBGetMode::Current;
    read.RecordId = id;
    read.RecordBuffer = cursor.CurrentRecordBuffer;
    record_manager_->GetRecord(CursorSessionId(&cursor), read);
    if (read.Result != TZEBNavigationResult::Found) return TZEBNavigationResult::Missing;
    // A record the cursor's range or filters leave out is not there for it,
    // as for its own step.
    if (cursor.IsSubsetActive() && !IsRecordVisible(cursor)) return TZEBNavigationResult::Missing;
    return TZEBNavigationResult::Found;
}

TZEBNavigationResult TZEBTableData::GetRecordLocked(TZEBCursor& cursor, TZEBGetMode mode) {
    if (record_manager_->GetRecordCount() == 0) return TZEBNavigationResult::Eof;
    // A step inside a subset's read-ahead first: it needs none of the set-up
    // below (a distinct walk reads no window ahead).
    const bool subset_step = mode != TZEBGetMode::Current && cursor.IsSubsetActive();
    const bool window_tried = subset_step && cursor.DistinctFieldCount == 0 && !cursor.Bof &&
                              !cursor.Eof && cursor.RecordBitmap;
    if (window_tried &&
        StepInSubsetWindow(cursor, *cursor.RecordBitmap, mode == TZEBGetMode::Next)) {
        return TZEBNavigationResult::Found;
    }
    const std::int32_t session = CursorSessionId(&cursor);
    MemBlock distinct_key;
    auto forget_distinct_key = rtl::OnExit([&] { distinct_key_ = nullptr; });
    if (cursor.DistinctFieldCount > 0 && mode != TZEBGetMode::Current && !cursor.Bof &&
        !cursor.Eof) {
        distinct_key = MemBlock(RecordScratchSize(cursor), true);
        if (!ReadRecord(session, cursor.CurrentRecordID, distinct_key.get()))
            return TZEBNavigationResult::Missing;
        distinct_key_ = distinct_key.get();
    }
    if (subset_step) {
        const bool forward = mode == TZEBGetMode::Next;
        // Beyond the end in the direction of the step there is nothing.
        if (forward && cursor.Eof) return TZEBNavigationResult::Eof;
        if (!forward && cursor.Bof) return TZEBNavigationResult::Bof;
        TZEBRecordBitmap& bitmap = BitmapOf(cursor, this);
        const bool from_edge = cursor.Bof || cursor.Eof;
        if (!from_edge && !window_tried && StepInSubsetWindow(cursor, bitmap, forward))
            return TZEBNavigationResult::Found;
        // A range walk that stands where its kept scan stopped reads the
        // entries that follow, and their records, at once: this step takes
        // the first of them without a scan of its own.
        if (!from_edge && !bitmap.IsBuilt() && cursor.DistinctFieldCount == 0) {
            FillRangeWindow(cursor, bitmap, forward, session, false);
            if (StepInSubsetWindow(cursor, bitmap, forward)) return TZEBNavigationResult::Found;
        }
        TZEBRecordID found;
        // The record the scan read to check it against the filter is the one
        // to show: it is not read again.
        bool read_by_scan = false;
        // Every caller of this step holds the table lock already.
        if (!ScanHeld(cursor, nullptr, false, &bitmap, found, forward, from_edge, nullptr,
                      cursor.CurrentRecordBuffer, &read_by_scan)) {
            return forward ? TZEBNavigationResult::Eof : TZEBNavigationResult::Bof;
        }
        TZEBRecordNavigation read;
        read.RecordId = found;
        read.RecordBuffer = cursor.CurrentRecordBuffer;
        if (read_by_scan) {
            read.Result = TZEBNavigationResult::Found;
        } else if (read.RecordBuffer != nullptr) {
            // The step between two windows of a walk in record order.
            const bool walking = !from_edge && bitmap.IsBuilt() && !bitmap.IsIndexOrdered();
            const TZEBPageManager::WalkReads walk(
                walking ? page_manager_ : nullptr,
                walking && WalkPassesCache(bitmap.VisibleCount()));
            record_manager_->GetRecord(session, read);
        }
        cursor.CurrentRecordID = found;
        cursor.Bof = false;
        cursor.Eof = false;
        // Nothing further in the bitmap: the walk's end is known now, under
        // this lock, as a run read ahead knows it (TakeSubsetWindowRun). A
        // multi-user walk sees other connections' commits at each step.
        if (from_edge && forward && cursor.AsksWhetherFirstRowIsLast &&
            read.Result == TZEBNavigationResult::Found && bitmap.IsBuilt() &&
            !bitmap.IsIndexOrdered() && !IsMultiUser() && !bitmap.IsStale()) {
            // The one record the bitmap holds needs no search past it.
            TZEBRecordID next;
            cursor.FirstRowIsLast = bitmap.VisibleCount() == 1 ||
                                    !bitmap.FindNextVisibleRecord(false, true, next, found);
        }
        // From the second step on, the records the bitmap lists next are read
        // together.
        if (read.Result == TZEBNavigationResult::Found && !from_edge)
            FillSubsetWindow(cursor, bitmap, forward, session);
        return read.Result;
    }
    if (mode != TZEBGetMode::Current) {
        // A delete's probe sets the window aside: its steps go the ordinary way.
        if (!probing_neighbours_) {
            const TZEBNavigationResult windowed = StepInWindow(cursor, mode);
            if (windowed != TZEBNavigationResult::Missing) return windowed;
        }
    } else if (StandsInWindowGap(cursor)) {
        return TZEBNavigationResult::Missing;
    } else if (ReadCurrentFromWindow(cursor)) {
        return TZEBNavigationResult::Found;
    }
    const TZEBRecordID from = cursor.CurrentRecordID;
    const bool from_edge = cursor.Bof || cursor.Eof;
    MemBlock scratch;
    TZEBRecordNavigation navigation;
    navigation.Mode = mode;
    navigation.IndexId = cursor.IndexID;
    navigation.RecordId = cursor.CurrentRecordID;
    navigation.Bof = cursor.Bof;
    navigation.Eof = cursor.Eof;
    navigation.RecordBuffer = cursor.CurrentRecordBuffer;
    if (navigation.RecordBuffer == nullptr) {
        scratch = MemBlock(RecordScratchSize(cursor), true);
        navigation.RecordBuffer = scratch.get();
    }
    {
        // The step between two windows of a walk in record order (an index's
        // walk reads its inner pages at such steps, which stay cached).
        const TZEBRecordWindow* window = cursor.RecordWindow.get();
        const bool walking_on = mode != TZEBGetMode::Current && cursor.IndexID == -1 &&
                                !from_edge && window != nullptr && window->HasLastStep &&
                                window->LastForward == (mode == TZEBGetMode::Next) &&
                                window->LastArrival == from;
        const TZEBPageManager::WalkReads walk(
            walking_on ? page_manager_ : nullptr,
            walking_on && WalkPassesCache(record_manager_->GetRecordCount()));
        Navigate(session, navigation, PositionStamp(), cursor.PositionCache.get());
    }
    if (mode == TZEBGetMode::Current && navigation.Result == TZEBNavigationResult::Found &&
        cursor.IsSubsetActive() && !IsRecordVisible(cursor)) {
        navigation.Result = TZEBNavigationResult::Missing;
    }
    cursor.CurrentRecordID = navigation.RecordId;
    cursor.Bof = navigation.Bof;
    cursor.Eof = navigation.Eof;
    if (mode != TZEBGetMode::Current && !probing_neighbours_)
        AfterOrdinaryStep(cursor, mode, from, from_edge, navigation, session);
    return navigation.Result;
}

TZEBIndexEndResult TZEBTableData::ReadIndexEnd(TZEBCursor& cursor, std::int32_t index_id,
                                               bool from_last, std::int32_t field_no,
                                               void* record_buffer) {
    TZEBTableLock lock(*this);
    return ReadIndexEndLocked(cursor, index_id, from_last, field_no, record_buffer);
}

TZEBIndexEndResult TZEBTableData::ReadIndexEndLocked(TZEBCursor& cursor, std::int32_t index_id,
                                                     bool from_last, std::int32_t field_no,
                                                     void* record_buffer) {
    if (record_buffer == nullptr || index_id == -1 || field_no < 0 || !record_manager_ ||
        !index_manager_)
        return TZEBIndexEndResult::Declined;
    // Temporary indexes are rebuilt by the steps that read them after
    // another program's commits; this read keeps to the stored ones.
    const TZEBIndexDef* index = std::as_const(index_manager_->IndexDefs()).FindByObjectID(index_id);
    if (index == nullptr || index->IsTemporary()) return TZEBIndexEndResult::Declined;
    // The table's record count bounds the NULL entries stepped over; it is
    // not taken as what this session sees (another session's uncommitted
    // changes may have moved it), so a read that reaches the bound declines
    // and the caller walks the table instead.
    const std::int64_t records = record_manager_->GetRecordCount();
    const std::int32_t session = CursorSessionId(&cursor);
    TZEBRecordNavigation step;
    step.Mode = from_last ? TZEBGetMode::Prior : TZEBGetMode::Next;
    step.IndexId = index_id;
    step.Bof = !from_last;
    step.Eof = from_last;
    step.RecordBuffer = record_buffer;
    bool seen = false;
    for (std::int64_t taken = 0; taken <= records; ++taken) {
        Navigate(session, step, PositionStamp(), nullptr);
        if (step.Result == TZEBNavigationResult::Missing) return TZEBIndexEndResult::Missing;
        if (step.Result != TZEBNavigationResult::Found)
            return seen ? TZEBIndexEndResult::OnlyNulls : TZEBIndexEndResult::Empty;
        if (!GetBufferBit(field_no, record_buffer)) return TZEBIndexEndResult::Value;
        seen = true;
        step.Bof = false;
        step.Eof = false;
    }
    // More NULL entries than the count names (or an index that leads in a
    // circle): the walk answers.
    return TZEBIndexEndResult::Declined;
}

// ---- Read-ahead of plain steps --------------------------------------------------------------

TZEBNavigationResult TZEBTableData::StepInWindow(TZEBCursor& cursor, TZEBGetMode mode) {
    constexpr TZEBNavigationResult kNotServed = TZEBNavigationResult::Missing;
    TZEBRecordWindow* window = cursor.RecordWindow.get();
    if (window == nullptr || window->Count == 0 || cursor.Bof || cursor.Eof) return kNotServed;
    if (!PlainWindowCurrent(cursor, *window)) {
        window->Forget();
        return kNotServed;
    }
    const bool forward = mode == TZEBGetMode::Next;
    const bool along = forward == window->Forward;
    std::int32_t to = -1;
    if (window->Gap && cursor.CurrentRecordID == window->GapId) {
        // From the record deleted last: the entries on either side of it. Its
        // end of the window goes the ordinary way, which knows the table's.
        to = along ? window->Position : window->Position - 1;
        if (to < 0 || to >= window->Count) return kNotServed;
    } else {
        // Where the cursor stands: mostly where the window left it; a dataset
        // that went back to a record of its own window finds it further off.
        std::int32_t at = window->Position;
        if (at >= window->Count ||
            window->Ids[static_cast<std::size_t>(at)] != cursor.CurrentRecordID) {
            at = -1;
            for (std::int32_t i = 0; i < window->Count; ++i) {
                if (window->Ids[static_cast<std::size_t>(i)] == cursor.CurrentRecordID) {
                    at = i;
                    break;
                }
            }
            if (at < 0) return kNotServed;
        }
        to = at + (along ? 1 : -1);
    }
    window->Gap = false;
    if (to == window->Count && window->EndKnown) {
        // As the ordinary step ends there: the cursor stays on its record,
        // at the end in the direction of the step.
        cursor.Bof = !forward;
        cursor.Eof = forward;
        window->HasLastStep = false;
        window->Forget();
        return forward ? TZEBNavigationResult::Eof : TZEBNavigationResult::Bof;
    }
    if (to < 0 || to >= window->Count) return kNotServed;
    const TZEBRecordID& id = window->Ids[static_cast<std::size_t>(to)];
    if (cursor.CurrentRecordBuffer != nullptr) {
        std::memcpy(cursor.CurrentRecordBuffer, window->RecordAt(to),
                    static_cast<std::size_t>(window->RecordSize));
    }
    cursor.CurrentRecordID = id;
    window->Position = to;
    window->LastArrival = id;
    window->LastForward = forward;
    window->HasLastStep = true;
    // At either end the next step goes the ordinary way: from the index place
    // the window kept, as if the cursor had walked there itself.
    TZEBIndexPositionCache* cache = cursor.PositionCache.get();
    if (cache != nullptr && cursor.IndexID != -1) {
        const TZEBKeyPath* path = nullptr;
        if (to == 0 && window->FirstPathKnown) {
            path = &window->FirstPath;
        } else if (to == window->Count - 1 && window->LastPathKnown) {
            path = &window->LastPath;
        }
        if (path != nullptr) {
            cache->IndexID = cursor.IndexID;
            cache->RecordID = id;
            cache->ChangeCounter = PositionStamp();
            cache->KeyPath->Assign(*path);
        }
    }
    return TZEBNavigationResult::Found;
}

void TZEBTableData::AfterOrdinaryStep(TZEBCursor& cursor, TZEBGetMode mode,
                                      const TZEBRecordID& from, bool from_edge,
                                      const TZEBRecordNavigation& navigation,
                                      std::int32_t session) {
    TZEBRecordWindow* window = cursor.RecordWindow.get();
    if (navigation.Result != TZEBNavigationResult::Found) {
        if (window != nullptr) {
            window->HasLastStep = false;
            window->Forget();
        }
        return;
    }
    const bool forward = mode == TZEBGetMode::Next;
    // A step from either end is mostly the start of a walk through the table:
    // it reads ahead at once, as a second step in a row does.
    const bool streak =
        from_edge || (window != nullptr && window->HasLastStep && window->LastForward == forward &&
                      window->LastArrival == from);
    if (window == nullptr) {
        // Records of a shared file may change without anything here moving.
        if (IsMultiUser()) return;
        cursor.RecordWindow = MakeErased<TZEBRecordWindow>();
        window = cursor.RecordWindow.get();
    }
    window->Forget();
    window->LastArrival = navigation.RecordId;
    window->LastForward = forward;
    window->HasLastStep = true;
    if (!streak || from_edge) window->NextFill = TZEBRecordWindow::kFirstFill;
    if (!streak) return;
    try {
        FillWindow(cursor, forward, navigation, session);
    } catch (...) {
        // Reading ahead is a saving, not a step: what failed here fails again,
        // and is reported, when a step reaches it the ordinary way.
        window->Forget();
    }
}

void TZEBTableData::FillWindow(TZEBCursor& cursor, bool forward,
                               const TZEBRecordNavigation& navigation, std::int32_t session) {
    TZEBRecordWindow& window = *cursor.RecordWindow;
    const std::int32_t size = record_manager_->GetRecordBufferSize();
    if (size <= 0 || size > cursor.RecordDataSize || page_manager_ == nullptr || IsMultiUser())
        return;
    const std::int32_t max = std::min({window.NextFill, TZEBRecordWindow::kLargestFill,
                                       std::max(TZEBRecordWindow::kLargestBytes / size, 2)});
    window.NextFill = std::min(window.NextFill * 2, TZEBRecordWindow::kLargestFill);
    window.Ids.resize(static_cast<std::size_t>(max));
    window.Records.resize(static_cast<std::size_t>(max) * static_cast<std::size_t>(size));
    // Entry 0 is the record this step just read.
    window.Ids[0] = navigation.RecordId;
    std::memcpy(window.Records.data(), navigation.RecordBuffer, static_cast<std::size_t>(size));
    std::uint8_t* const ahead = window.Records.data() + size;
    std::int32_t read = 0;
    // Records in record order are read page after page; an index's order
    // may come back to a page, which then counts as read again.
    const bool in_record_order = cursor.IndexID == -1;
    const TZEBPageManager::WalkReads walk(
        in_record_order ? page_manager_ : nullptr,
        in_record_order && WalkPassesCache(record_manager_->GetRecordCount()));
    if (cursor.IndexID != -1) {
        TZEBIndexPositionCache* cache = cursor.PositionCache.get();
        if (cache == nullptr ||
            !cache->Matches(cursor.IndexID, navigation.RecordId, PositionStamp()))
            return;
        TZEBIndex& index = index_manager_->GetIndex(cursor.IndexID);
        window.FirstPath.Assign(*cache->KeyPath);
        window.FirstPathKnown = true;
        TZEBKeyPath path;
        path.Assign(*cache->KeyPath);
        const std::int32_t listed =
            index.ReadRecordIdRun(session, path, forward, max - 1, &window.Ids[1]);
        read = record_manager_->ReadRecords(session, &window.Ids[1], listed, ahead, size);
        if (read == listed) {
            window.LastPath.Assign(path);
            window.LastPathKnown = true;
            // The run stops short of what it asked for only at the index's end.
            window.EndKnown = listed < max - 1;
        }
    } else {
        read = record_manager_->ReadRecordRun(session, navigation.RecordId, forward, max - 1,
                                              &window.Ids[1], ahead, size);
    }
    if (read <= 0) {
        window.Forget();
        return;
    }
    StampWindow(window, cursor, session, size, forward, 1 + read);
}

bool TZEBTableData::WalkPassesCache(std::int64_t records) const {
    const std::int32_t size = record_manager_->GetRecordBufferSize();
    return page_manager_ != nullptr && size > 0 &&
           WalkPassesCache(records, page_manager_->GetDataSize() / size);
}

bool TZEBTableData::WalkPassesCache(std::int64_t entries, std::int64_t per_page) const {
    return page_manager_ != nullptr &&
           page_manager_->WalkPassesCache(entries / std::max<std::int64_t>(per_page, 1));
}

void TZEBTableData::StampWindow(TZEBRecordWindow& window, const TZEBCursor& cursor,
                                std::int32_t session, std::int32_t record_size, bool forward,
                                std::int32_t count) {
    window.Table = this;
    window.Epoch = ChangeEpoch().Value();
    window.SharedGeneration = page_manager_->SharedGeneration();
    window.Session = session;
    window.IndexID = cursor.IndexID;
    window.RecordSize = record_size;
    window.Forward = forward;
    window.Count = count;
    window.Position = 0;
}

bool TZEBTableData::SubsetWindowHolds(const TZEBCursor& cursor, TZEBRecordWindow& window,
                                      const TZEBRecordBitmap& bitmap, bool forward) {
    // A range walk's window stands while its subset does and the bitmap is
    // neither cleared nor built since; any other while its bitmap does.
    const bool bitmap_holds =
        window.RangeWalk ? !bitmap.IsBuilt() && window.SubsetGeneration == cursor.SubsetGeneration
                         : bitmap.IsBuilt() && !bitmap.IsStale();
    if (window.Bitmap != &bitmap || window.BitmapBuild != bitmap.Clears() || !bitmap_holds ||
        window.Table != this || window.Epoch != ChangeEpoch().Value() || page_manager_ == nullptr ||
        window.SharedGeneration != page_manager_->SharedGeneration() ||
        window.IndexID != cursor.IndexID || window.Session != CursorSessionId(&cursor) ||
        window.RecordSize != record_manager_->GetRecordBufferSize() ||
        window.RecordSize > cursor.RecordDataSize || window.Forward != forward ||
        cursor.OnFilterRecord || cursor.DistinctFieldCount > 0) {
        window.Forget();
        return false;
    }
    return true;
}

std::int32_t TZEBTableData::TakeSubsetWindowRun(TZEBCursor& cursor,
                                                std::vector<std::uint8_t>& records,
                                                std::vector<TZEBRecordID>& ids,
                                                std::int32_t& record_size) {
    // The window's stamps are checked once, under the lock held while the
    // rows are copied out: no change of this or another session can come in
    // between them, so the run is the table as it stood at one moment, as a
    // step-by-step walk without a change between its steps would have read it.
    TZEBTableLock lock(*this);
    TZEBRecordWindow* window = cursor.RecordWindow.get();
    // Other connections' commits show at each step of a multi-user walk.
    if (window == nullptr || window->Count == 0 || IsMultiUser() || cursor.Bof || cursor.Eof)
        return 0;
    const bool subset = cursor.IsSubsetActive();
    if (subset) {
        if (!cursor.RecordBitmap || !SubsetWindowHolds(cursor, *window, *cursor.RecordBitmap, true))
            return 0;
    } else if (!PlainWindowHolds(cursor, *window)) {
        return 0;
    }
    const std::int32_t at = window->Position;
    if (window->Ids[static_cast<std::size_t>(at)] != cursor.CurrentRecordID) return 0;
    const std::int32_t count = window->Count - at - 1;
    if (count <= 0) return 0;
    const std::size_t size = static_cast<std::size_t>(window->RecordSize);
    records.resize(static_cast<std::size_t>(count) * size);
    std::memcpy(records.data(), window->RecordAt(at + 1), static_cast<std::size_t>(count) * size);
    ids.assign(window->Ids.begin() + at + 1, window->Ids.begin() + window->Count);
    record_size = window->RecordSize;
    window->Position = window->Count - 1;
    cursor.CurrentRecordID = window->Ids[static_cast<std::size_t>(window->Position)];
    if (!subset) {
        // The next ordinary step goes on from the last row taken as a step
        // through the window would: it reads the next window ahead, larger.
        window->LastArrival = cursor.CurrentRecordID;
        window->LastForward = true;
        window->HasLastStep = true;
    }
    return count;
}

bool TZEBTableData::PlainWindowCurrent(const TZEBCursor& cursor,
                                       const TZEBRecordWindow& window) const {
    return window.Bitmap == nullptr && window.Table == this &&
           window.Epoch == ChangeEpoch().Value() && page_manager_ != nullptr &&
           window.SharedGeneration == page_manager_->SharedGeneration() &&
           window.IndexID == cursor.IndexID && window.Session == CursorSessionId(&cursor) &&
           window.RecordSize == record_manager_->GetRecordBufferSize() &&
           window.RecordSize <= cursor.RecordDataSize;
}

bool TZEBTableData::PlainWindowHolds(const TZEBCursor& cursor, TZEBRecordWindow& window) {
    // The checks of a step through the window (StepInWindow). Only a walk in
    // physical order is taken: an index walk must hand its key path on at the
    // window's end, which a run taken at once does not.
    if (!PlainWindowCurrent(cursor, window)) {
        window.Forget();
        return false;
    }
    return cursor.IndexID == -1 && window.Forward;
}

void TZEBTableData::DropWindow(TZEBCursor& cursor) {
    // A change of the table: what the window read ahead goes, and a walk
    // after it starts reading ahead anew, with the smallest run.
    if (TZEBRecordWindow* window = cursor.RecordWindow.get()) {
        window->Forget();
        window->HasLastStep = false;
        window->NextFill = TZEBRecordWindow::kFirstFill;
    }
}

bool TZEBTableData::ReadCurrentFromWindow(TZEBCursor& cursor) const {
    const TZEBRecordWindow* window = cursor.RecordWindow.get();
    if (window == nullptr || window->Count == 0 || cursor.Bof || cursor.Eof ||
        cursor.IsSubsetActive() || IsMultiUser()) {
        return false;
    }
    const std::int32_t at = window->Position;
    if (at < 0 || at >= window->Count ||
        window->Ids[static_cast<std::size_t>(at)] != cursor.CurrentRecordID ||
        !PlainWindowCurrent(cursor, *window)) {
        return false;
    }
    // The window holds the record as the table does: nothing changed it since.
    if (cursor.CurrentRecordBuffer != nullptr) {
        std::memcpy(cursor.CurrentRecordBuffer, window->RecordAt(at),
                    static_cast<std::size_t>(window->RecordSize));
    }
    return true;
}

bool TZEBTableData::StandsInWindowGap(const TZEBCursor& cursor) const {
    const TZEBRecordWindow* window = cursor.RecordWindow.get();
    return window != nullptr && window->Gap && window->Count > 0 && !cursor.Bof && !cursor.Eof &&
           cursor.CurrentRecordID == window->GapId && PlainWindowCurrent(cursor, *window);
}

void TZEBTableData::ResumeWindowAfterDelete(TZEBCursor& cursor, const TZEBRecordID& deleted) {
    TZEBRecordWindow* window = cursor.RecordWindow.get();
    if (window == nullptr || window->Count == 0) return;
    const std::int32_t at = window->Position;
    if (at >= window->Count || window->Ids[static_cast<std::size_t>(at)] != deleted ||
        window->Count == 1 || page_manager_ == nullptr) {
        window->Forget();
        return;
    }
    // The entries after it move up by one.
    const std::size_t size = static_cast<std::size_t>(window->RecordSize);
    const std::size_t after = static_cast<std::size_t>(window->Count - at - 1);
    std::copy_n(window->Ids.begin() + at + 1, after, window->Ids.begin() + at);
    std::memmove(window->Records.data() + static_cast<std::size_t>(at) * size,
                 window->Records.data() + static_cast<std::size_t>(at + 1) * size, after * size);
    --window->Count;
    window->Gap = true;
    window->GapId = deleted;
    // The index places the fill kept may have moved with the entry removed:
    // a step beyond either end searches for its place.
    window->FirstPathKnown = false;
    window->LastPathKnown = false;
    // Only this delete changed the table since the window held (its probe
    // checked that, and the table's lock is held throughout).
    window->Table = this;
    window->Epoch = ChangeEpoch().Value();
    window->SharedGeneration = page_manager_->SharedGeneration();
}

bool TZEBTableData::StepInSubsetWindow(TZEBCursor& cursor, const TZEBRecordBitmap& bitmap,
                                       bool forward) {
    TZEBRecordWindow* window = cursor.RecordWindow.get();
    if (window == nullptr || window->Count == 0) return false;
    if (!SubsetWindowHolds(cursor, *window, bitmap, forward)) return false;
    const std::int32_t at = window->Position;
    if (window->Ids[static_cast<std::size_t>(at)] != cursor.CurrentRecordID) return false;
    const std::int32_t to = at + 1;
    if (to >= window->Count) return false;
    if (cursor.CurrentRecordBuffer != nullptr) {
        std::memcpy(cursor.CurrentRecordBuffer, window->RecordAt(to),
                    static_cast<std::size_t>(window->RecordSize));
    }
    cursor.CurrentRecordID = window->Ids[static_cast<std::size_t>(to)];
    window->Position = to;
    return true;
}

void TZEBTableData::FillSubsetWindow(TZEBCursor& cursor, TZEBRecordBitmap& bitmap, bool forward,
                                     std::int32_t session) {
    if (!bitmap.IsBuilt()) {
        FillRangeWindow(cursor, bitmap, forward, session, true);
        return;
    }
    const std::int32_t size = record_manager_->GetRecordBufferSize();
    if (bitmap.IsStale() || bitmap.IsIndexOrdered() || size <= 0 || size > cursor.RecordDataSize ||
        cursor.CurrentRecordBuffer == nullptr || page_manager_ == nullptr || IsMultiUser() ||
        cursor.OnFilterRecord || cursor.DistinctFieldCount > 0) {
        if (cursor.RecordWindow) cursor.RecordWindow->Forget();
        return;
    }
    if (!cursor.RecordWindow) cursor.RecordWindow = MakeErased<TZEBRecordWindow>();
    TZEBRecordWindow& window = *cursor.RecordWindow;
    // A walk that used up the last window reads twice as many the next time.
    const std::int32_t max =
        window.BeginSubsetFill(window.UsedUpFillOf(&bitmap, bitmap.Clears(), forward), size);
    // Entry 0 is the record this step just read; the others are those the
    // bitmap lists after it, as the next steps would find them.
    window.Ids[0] = cursor.CurrentRecordID;
    std::memcpy(window.Records.data(), cursor.CurrentRecordBuffer, static_cast<std::size_t>(size));
    std::int32_t listed = 0;
    try {
        listed =
            bitmap.NextVisibleRecords(forward, cursor.CurrentRecordID, &window.Ids[1], max - 1);
        const TZEBPageManager::WalkReads walk(page_manager_,
                                              WalkPassesCache(bitmap.VisibleCount()));
        const std::int32_t read =
            listed == 0 ? 0
                        : record_manager_->ReadRecords(session, &window.Ids[1], listed,
                                                       window.Records.data() + size, size);
        if (read <= 0) {
            window.Forget();
            return;
        }
        listed = read;
    } catch (...) {
        // Reading ahead is a saving, not a step: what failed here fails again,
        // and is reported, when a step reaches it the ordinary way.
        window.Forget();
        return;
    }
    StampWindow(window, cursor, session, size, forward, 1 + listed);
    window.Bitmap = &bitmap;
    window.BitmapBuild = bitmap.Clears();
}

bool TZEBTableData::LocateRecord(TZEBCursor& cursor, TZEBExpression* condition) {
    TZEBTableLock lock(*this);
    return LocateRecordHeld(cursor, condition);
}

bool TZEBTableData::LocateRecordHeld(TZEBCursor& cursor, TZEBExpression* condition) {
    if (condition == nullptr) throw EZEBException(storage_error::kLocateWithoutCondition);
    SavedCursorPosition saved(cursor);
    TZEBRecordID found;
    cursor.Bof = true;
    cursor.Eof = false;
    // The record the scan read to check it is the one to show: it is not
    // read again.
    bool read = false;
    if (!ScanHeld(cursor, condition, false, nullptr, found, true, true, nullptr,
                  cursor.CurrentRecordBuffer, &read)) {
        return false;
    }
    saved.Keep();
    cursor.Bof = false;
    cursor.Eof = false;
    cursor.CurrentRecordID = found;
    if (!read) GetRecord(cursor, TZEBGetMode::Current);
    return true;
}

bool TZEBTableData::FindKey(TZEBCursor& cursor, TZEBScanOperator kind, const void* key_buffer,
                            std::int32_t key_field_count) {
    TZEBTableLock lock(*this);
    return FindKeyHeld(cursor, kind, key_buffer, key_field_count);
}

bool TZEBTableData::FindKeyHeld(TZEBCursor& cursor, TZEBScanOperator kind, const void* key_buffer,
                                std::int32_t key_field_count) {
    SavedCursorPosition saved(cursor);
    TZEBScanSearchCondition key(true);
    key.SetKeyBuffer(const_cast<void*>(key_buffer),
                     std::max(cursor.KeyBufferSize, cursor.RecordBufferSize));
    key.KeyFieldCount = key_field_count;
    key.IndexID = cursor.IndexID;
    key.ScanOperator = kind;
    TZEBRecordID found;
    cursor.Bof = true;
    cursor.Eof = false;
    cursor.FindKeyRecordRead = false;
    // The record found is read here, under the lock of the search, into the
    // buffer the owner gave: its window shows it next.
    void* const record = cursor.CurrentRecordBuffer;
    bool read = false;
    // With nothing but the key to decide, the plan would be the key on the
    // cursor's own index: the index is sought directly. So too under a range
    // the key decides (a detail table's search for one of its master's rows).
    // A filter, a distinct step or a range the key does not decide needs the
    // planner to merge them with the key.
    bool plain = !cursor.IsSubsetActive() && cursor.IndexID != -1;
    if (!plain && KeyDecidesRange(cursor, kind, key_field_count)) {
        if (!InRange(cursor, key_buffer)) return false;
        plain = true;
    }
    if (plain ? !SeekKeyHeld(cursor, key, found)
              : !ScanHeld(cursor, nullptr, false, nullptr, found, true, true, &key, record, &read))
        return false;
    saved.Keep();
    cursor.Bof = false;
    cursor.Eof = false;
    cursor.CurrentRecordID = found;
    // As after a locate: only a record that fits the cursor's record part.
    const std::int32_t size = record_manager_->GetRecordBufferSize();
    if (record == nullptr || size <= 0 || size > cursor.RecordDataSize) return true;
    if (!read) read = ReadRecord(CursorSessionId(&cursor), found, record);
    cursor.FindKeyRecordRead = read;
    return true;
}

bool TZEBTableData::KeyDecidesRange(const TZEBCursor& cursor, TZEBScanOperator kind,
                                    std::int32_t key_field_count) {
    if (kind != TZEBScanOperator::Equal || cursor.IndexID == -1 || !cursor.IsRangeActive() ||
        cursor.IsFilterActive() || cursor.IsDistinct())
        return false;
    // A count of 0 stands for the whole key elsewhere: not decided here.
    const auto held = [key_field_count](const void* bound, std::int32_t count) {
        return bound == nullptr || (count > 0 && count <= key_field_count);
    };
    return held(cursor.RangeStartKey, cursor.RangeStartKeyFieldCount) &&
           held(cursor.RangeEndKey, cursor.RangeEndKeyFieldCount);
}

bool TZEBTableData::SeekKeyHeld(TZEBCursor& cursor, const TZEBScanSearchCondition& key,
                                TZEBRecordID& found) {
    if (!record_manager_ || record_manager_->GetRecordCount() == 0) return false;
    // Counted as the scan it stands for: the same walk of the index.
    ++scan_counts_[static_cast<int>(TZEBScanStrategy::IndexOrderRange)];
    // The first entry of the key, as a range scan's first step from the edge
    // finds it.
    TZEBRecordID candidate;
    if (!index_manager_->GetIndex(cursor.IndexID)
             .FindFirstEntry(CursorSessionId(&cursor), key, true, candidate))
        return false;
    found = candidate;
    return true;
}

std::int64_t TZEBTableData::GetRecordCount(TZEBCursor& cursor) {
    TZEBTableLock lock(*this);
    if (!cursor.IsSubsetActive()) return GetPhysicalRecordCount(cursor);
    RefreshRecordBitmap(cursor);
    return BitmapOf(cursor, this).VisibleCount();
}

void TZEBTableData::RefreshRecordBitmap(TZEBCursor& cursor) {
    TZEBRecordBitmap& bitmap = BitmapOf(cursor, this);
    if (bitmap.IsBuilt() ? bitmap.IsStale() : cursor.IsSubsetActive()) BuildRecordBitmap(cursor);
}

void TZEBTableData::BuildRecordBitmap(TZEBCursor& cursor) {
    TZEBTableLock lock(*this);
    TZEBRecordBitmap& bitmap = BitmapOf(cursor, this);
    bitmap.Clear();
    bitmap.SetSize(GetRecordNoLimit(CursorSessionId(&cursor)));
    if (record_manager_->GetRecordCount() == 0) return;
    SavedCursorPosition saved(cursor);
    void* buffer = cursor.CurrentRecordBuffer;
    auto restore_buffer = rtl::OnExit([&] { cursor.CurrentRecordBuffer = buffer; });
    cursor.CurrentRecordBuffer = nullptr;
    cursor.Bof = true;
    cursor.Eof = false;
    TZEBRecordID unused;
    Scan(cursor, nullptr, true, &bitmap, unused, true, true, nullptr);
}

void TZEBTableData::SetRecNo(TZEBCursor& cursor, std::int64_t record_no) {
    TZEBTableLock lock(*this);
    const std::int64_t count = GetRecordCount(cursor);
    if (count == 0) return;
    // Numbers outside 1 .. count would read before the first or past the
    // last visible record.
    record_no = std::clamp<std::int64_t>(record_no, 1, count);
    cursor.Bof = false;
    cursor.Eof = false;
    const std::int32_t session = CursorSessionId(&cursor);
    const bool subset = cursor.IsSubsetActive();
    if (cursor.IndexID != -1) {
        TZEBIndex& index = index_manager_->GetIndex(cursor.IndexID);
        TZEBRecordID id;
        if (subset) {
            std::unique_ptr<TZEBKeyPath> path = index.CreateKeyPath();
            BitmapOf(cursor, this).KeyPathOfRecNo(cursor.IndexID, *path, record_no);
            index.GetRecordIdAtKeyPath(session, *path, id);
        } else {
            index.GetRecordIdByRecNo(session, id, record_no);
        }
        cursor.CurrentRecordID = id;
        return;
    }
    if (subset) {
        TZEBRecordID id;
        BitmapOf(cursor, this).RecordIdOfRecNo(id, record_no);
        cursor.CurrentRecordID = id;
        return;
    }
    InternalSetRecNo(cursor, record_no);
}

std::int64_t TZEBTableData::GetRecNo(TZEBCursor& cursor) {
    TZEBTableLock lock(*this);
    if (cursor.Bof || cursor.Eof) return -1;
    if (GetRecordCount(cursor) == 0) return -1;
    const bool subset = cursor.IsSubsetActive();
    if (subset) RefreshRecordBitmap(cursor);
    const std::int32_t session = CursorSessionId(&cursor);
    if (cursor.IndexID != -1) {
        TZEBIndex& index = index_manager_->GetIndex(cursor.IndexID);
        MemBlock buffer(RecordScratchSize(cursor), true);
        if (!ReadRecord(session, cursor.CurrentRecordID, buffer.get())) return -1;
        if (!subset) return index.GetRecNo(session, cursor.CurrentRecordID, buffer.get());
        std::unique_ptr<TZEBKeyPath> path = index.CreateKeyPath();
        if (!index.FindRecordEntry(session, cursor.CurrentRecordID, *path, buffer.get()))
            throw EZEBException(storage_error::kBitmapRecordNotInIndex);
        return BitmapOf(cursor, this).RecNoOfKeyPath(cursor.IndexID, *path);
    }
    if (subset) return BitmapOf(cursor, this).RecNoOfRecordId(cursor.CurrentRecordID);
    return InternalGetRecNo(cursor);
}

}  // namespace zeb
