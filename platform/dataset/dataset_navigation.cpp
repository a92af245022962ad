// The record window of TDataSet: buffers, navigation and resynchronisation.
//
// buffers_ holds buffer_count_ + 1 record buffers while the dataset is open.
// The first record_count_ of them hold records; active_record_ is the one the
// fields show; the buffer after the used ones is the spare (TempBuffer) into
// which the next record is read before it joins the window. current_record_
// is the buffer the cursor stands on, or -1 when the cursor has moved away.

#include <algorithm>

#include "platform/dataset/data_link.h"
#include "platform/dataset/data_source.h"
#include "platform/dataset/dataset.h"
#include "platform/dataset/dataset_messages.h"
#include "platform/rtl/scope_guard.h"

namespace db {

void TDataSet::ClearBuffers() {
    record_count_ = 0;
    active_record_ = 0;
    current_record_ = -1;
    bof_ = true;
    eof_ = true;
}

void TDataSet::ActivateBuffers() {
    record_count_ = 1;
    active_record_ = 0;
    current_record_ = 0;
    bof_ = false;
    eof_ = false;
}

void TDataSet::MoveBuffer(int from, int to) {
    if (from == to) return;
    std::byte* const buffer = buffers_[from];
    if (from < to) {
        for (int i = from; i < to; ++i) buffers_[i] = buffers_[i + 1];
    } else {
        for (int i = from; i > to; --i) buffers_[i] = buffers_[i - 1];
    }
    buffers_[to] = buffer;
    // The cursor stays on the record it stood on, wherever its buffer went;
    // a stale index would make the next read start from the wrong record.
    if (current_record_ == from) {
        current_record_ = to;
    } else if (from < to && current_record_ > from && current_record_ <= to) {
        --current_record_;
    } else if (from > to && current_record_ >= to && current_record_ < from) {
        ++current_record_;
    }
}

void TDataSet::SetCurrentRecord(int index) {
    if (current_record_ == index) return;
    std::byte* buffer = buffers_[index];
    switch (GetBookmarkFlag(buffer)) {
        case TBookmarkFlag::bfCurrent:
        case TBookmarkFlag::bfInserted:
            InternalSetToRecord(buffer);
            break;
        case TBookmarkFlag::bfBOF:
            InternalFirst();
            break;
        case TBookmarkFlag::bfEOF:
            InternalLast();
            break;
    }
    current_record_ = index;
}

void TDataSet::UpdateCursorPos() {
    if (record_count_ > 0) SetCurrentRecord(active_record_);
}

void TDataSet::SetActiveRecord(int value) {
    if (value >= 0 && value < std::max(record_count_, 1)) active_record_ = value;
}

bool TDataSet::GetNextRecord() {
    TGetMode mode = TGetMode::gmNext;
    if (record_count_ > 0) {
        SetCurrentRecord(record_count_ - 1);
        // Set to the new record of an insert, the cursor stands on the record
        // the new one goes before; that record is the next one of the window.
        if (state_ == TDataSetState::dsInsert && current_record_ == active_record_ &&
            GetBookmarkFlag(ActiveBuffer()) == TBookmarkFlag::bfInserted) {
            mode = TGetMode::gmCurrent;
        }
    }
    bool found = false;
    try {
        found = GetRecord(buffers_[record_count_], mode, true) == TGetResult::grOK;
    } catch (...) {
        // The cursor moved before the read failed; believing it still on the
        // last buffer would skip a record on the next read.
        CursorPosChanged();
        throw;
    }
    if (found) {
        if (record_count_ == 0) {
            ActivateBuffers();
        } else if (record_count_ < buffer_count_) {
            ++record_count_;
        } else {
            MoveBuffer(0, record_count_);
        }
        current_record_ = record_count_ - 1;
    } else {
        CursorPosChanged();
    }
    return found;
}

bool TDataSet::GetPriorRecord() {
    if (record_count_ > 0) SetCurrentRecord(0);
    bool found = false;
    try {
        found = GetRecord(buffers_[record_count_], TGetMode::gmPrior, true) == TGetResult::grOK;
    } catch (...) {
        CursorPosChanged();
        throw;
    }
    if (found) {
        if (record_count_ == 0) {
            ActivateBuffers();
        } else {
            MoveBuffer(record_count_, 0);
            if (record_count_ < buffer_count_) {
                ++record_count_;
                ++active_record_;
            }
        }
        current_record_ = 0;
    } else {
        CursorPosChanged();
    }
    return found;
}

int TDataSet::GetNextRecords() {
    int count = 0;
    while (record_count_ < buffer_count_ && GetNextRecord()) ++count;
    return count;
}

int TDataSet::GetPriorRecords() {
    int count = 0;
    while (record_count_ < buffer_count_ && GetPriorRecord()) ++count;
    return count;
}

void TDataSet::SetBufferCount(int value) {
    if (value < 0) value = 0;
    if (buffer_count_ == value) return;
    if (value < buffer_count_ && record_count_ > 0) {
        // Keep the active record in the smaller window: records before it
        // leave from the top when there is no room for them.
        const int shift = std::max(0, active_record_ - (value - 1));
        for (int i = 0; i < shift; ++i) MoveBuffer(0, buffer_count_);
        active_record_ -= shift;
        record_count_ -= shift;
        for (TDataSource* source : data_sources_) {
            for (TDataLink* link : source->links_) {
                if (link->Active()) link->first_record_ = std::max(0, link->first_record_ - shift);
            }
        }
        if (record_count_ > value) record_count_ = value;
        if (current_record_ >= record_count_) current_record_ = -1;
    }
    // Grow or shrink the buffer list; the spare keeps its place after the used buffers.
    const std::size_t wanted = value > 0 ? static_cast<std::size_t>(value) + 1 : 0;
    while (buffers_.size() > wanted) {
        std::byte* buffer = buffers_.back();
        buffers_.pop_back();
        if (buffer != nullptr) FreeRecordBuffer(buffer);
    }
    buffers_.reserve(wanted);
    while (buffers_.size() < wanted) buffers_.push_back(AllocRecordBuffer());
    buffer_count_ = value;
    if (value == 0) {
        ClearBuffers();
        return;
    }
    // A larger window fills with the records after the active one, and
    // before it where the records end (a grid opened at the last record).
    const bool had_records = record_count_ > 0;
    GetNextRecords();
    const int prior = had_records ? GetPriorRecords() : 0;
    // The links keep showing the records they showed: records read in before
    // the first one push their rows down. Then each link's rows are fitted
    // into the new window, so its active row stays within its own rows.
    for (TDataSource* source : data_sources_) {
        for (TDataLink* link : source->links_) {
            if (!link->Active()) continue;
            link->first_record_ += prior;
            link->UpdateRange();
        }
    }
}

void TDataSet::UpdateBufferCount() {
    if (!IsCursorOpen()) return;
    int wanted = 1;
    for (TDataSource* source : data_sources_) {
        for (TDataLink* link : source->links_) wanted = std::max(wanted, link->BufferCount());
    }
    SetBufferCount(wanted);
}

void TDataSet::First() {
    CheckBrowseMode();
    DoBeforeScroll();
    auto finish = [this] {
        bof_ = true;
        DataEvent(TDataEvent::deDataSetChange);
        DoAfterScroll();
    };
    ClearBuffers();
    {
        auto finish_on_failure = rtl::OnFailure(finish);
        InternalFirst();
        GetNextRecord();
        GetNextRecords();
        finish_on_failure.Dismiss();
    }
    finish();
}

void TDataSet::Last() {
    CheckBrowseMode();
    DoBeforeScroll();
    auto finish = [this] {
        eof_ = true;
        DataEvent(TDataEvent::deDataSetChange);
        DoAfterScroll();
    };
    ClearBuffers();
    {
        auto finish_on_failure = rtl::OnFailure(finish);
        InternalLast();
        GetPriorRecord();
        GetPriorRecords();
        finish_on_failure.Dismiss();
    }
    finish();
}

int TDataSet::MoveBy(int distance) {
    CheckBrowseMode();
    int moved = 0;
    DoBeforeScroll();
    if ((distance > 0 && !eof_) || (distance < 0 && !bof_)) {
        bof_ = false;
        eof_ = false;
        const int old_record_count = record_count_;
        int scroll_count = 0;
        auto finish = [&] {
            if (record_count_ != old_record_count) {
                DataEvent(TDataEvent::deDataSetChange);
            } else {
                DataEvent(TDataEvent::deDataSetScroll, nullptr, scroll_count);
            }
            DoAfterScroll();
        };
        try {
            while (distance > 0) {
                if (active_record_ < record_count_ - 1) {
                    ++active_record_;
                } else {
                    const int shifted = record_count_ < buffer_count_ ? 0 : 1;
                    if (GetNextRecord()) {
                        scroll_count -= shifted;
                        // The record read is the new active one, also where a
                        // failed read had left the window short of records.
                        active_record_ = record_count_ - 1;
                    } else {
                        eof_ = true;
                        break;
                    }
                }
                --distance;
                ++moved;
            }
            while (distance < 0) {
                if (active_record_ > 0) {
                    --active_record_;
                } else {
                    const int shifted = record_count_ < buffer_count_ ? 0 : 1;
                    if (GetPriorRecord()) {
                        scroll_count += shifted;
                        active_record_ = 0;
                    } else {
                        bof_ = true;
                        break;
                    }
                }
                ++distance;
                --moved;
            }
        } catch (...) {
            finish();
            throw;
        }
        finish();
    }
    return moved;
}

void TDataSet::Resync(TResyncModes modes) {
    if (buffers_.empty()) return;
    // Every read below may move the cursor; until the window is rebuilt no
    // buffer is known to be where it stands.
    CursorPosChanged();
    if (HasOption(modes, TResyncMode::rmExact)) {
        if (GetRecord(buffers_[record_count_], TGetMode::gmCurrent, true) != TGetResult::grOK) {
            DatabaseError(msg::kRecordNotFound, Name());
        }
    } else if (GetRecord(buffers_[record_count_], TGetMode::gmCurrent, false) != TGetResult::grOK &&
               GetRecord(buffers_[record_count_], TGetMode::gmNext, false) != TGetResult::grOK &&
               GetRecord(buffers_[record_count_], TGetMode::gmPrior, false) != TGetResult::grOK) {
        ClearBuffers();
        DataEvent(TDataEvent::deDataSetChange);
        return;
    }
    int count = HasOption(modes, TResyncMode::rmCenter) ? (buffer_count_ - 1) / 2 : active_record_;
    MoveBuffer(record_count_, 0);
    ActivateBuffers();
    try {
        while (count > 0 && GetPriorRecord()) --count;
        GetNextRecords();
        GetPriorRecords();
    } catch (...) {
        DataEvent(TDataEvent::deDataSetChange);
        throw;
    }
    DataEvent(TDataEvent::deDataSetChange);
}

void TDataSet::Refresh() {
    CheckBrowseMode();
    DoBeforeRefresh();
    UpdateCursorPos();
    InternalRefresh();
    Resync(0);
    DoAfterRefresh();
}

}  // namespace db
