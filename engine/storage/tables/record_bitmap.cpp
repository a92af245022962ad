#include "engine/storage/tables/record_bitmap.h"

#include "engine/core/error_codes.h"
#include "engine/core/zeb_exception.h"

namespace zeb {

TZEBRecordBitmap::TZEBRecordBitmap(TZEBRecordNumbering* table) : table_(table) {
    if (table_ == nullptr) throw EZEBException(storage_error::kRecordBitmapWithoutTable);
}

void TZEBRecordBitmap::Reset(bool index_ordered) {
    Clear();
    build_stamp_ = table_->ChangeEpoch().Value();
    index_ordered_ = index_ordered;
}

bool TZEBRecordBitmap::IsStale() const {
    return build_stamp_ != table_->ChangeEpoch().Value();
}

void TZEBRecordBitmap::Clear() {
    built_ = false;
    bits_.Clear();
}

std::int64_t TZEBRecordBitmap::KeyPathNumber(std::int32_t index_id, const TZEBKeyPath& key_path) {
    return key_path.ToNumber(table_->GetIndexFanOut(index_id));
}

std::int64_t TZEBRecordBitmap::RankOf(std::int64_t position) const {
    if (position < 0 || position >= bits_.Size()) return -1;
    return bits_.CountBefore(position) + 1;
}

std::int64_t TZEBRecordBitmap::RecNoOfRecordId(const TZEBRecordID& record_id) {
    return RankOf(table_->RecordIdToRecNo(record_id));
}

std::int64_t TZEBRecordBitmap::RecNoOfKeyPath(std::int32_t index_id, const TZEBKeyPath& key_path) {
    return RankOf(KeyPathNumber(index_id, key_path));
}

void TZEBRecordBitmap::RecordIdOfRecNo(TZEBRecordID& record_id, std::int64_t record_no) {
    record_id = table_->RecNoToRecordId(bits_.FindNthSetBit(record_no - 1));
}

void TZEBRecordBitmap::KeyPathOfRecNo(std::int32_t index_id, TZEBKeyPath& key_path,
                                      std::int64_t record_no) {
    const std::int64_t position = bits_.FindNthSetBit(record_no - 1);
    key_path.FromNumber(position, table_->GetIndexFanOut(index_id));
}

bool TZEBRecordBitmap::GetBitAtKeyPath(std::int32_t index_id, const TZEBKeyPath& key_path) {
    return bits_.GetBit(KeyPathNumber(index_id, key_path));
}

void TZEBRecordBitmap::SetPosition(std::int64_t position, bool value) {
    if (position < 0) {
        throw EZEBException(storage_error::kRecordBitOutOfRange, {position, bits_.Size()});
    }
    if (position >= bits_.Size()) {
        if (!value) return;  // clear already
        bits_.SetSize(position + 1);
    }
    bits_.SetBit(position, value);
}

void TZEBRecordBitmap::SetRecordBit(const TZEBRecordID& record_id) {
    if (index_ordered_) {
        Clear();
        return;
    }
    SetPosition(table_->RecordIdToRecNo(record_id), true);
}

void TZEBRecordBitmap::ClearRecordBit(const TZEBRecordID& record_id) {
    if (index_ordered_) {
        Clear();
        return;
    }
    SetPosition(table_->RecordIdToRecNo(record_id), false);
}

void TZEBRecordBitmap::SetBitAtKeyPath(std::int32_t index_id, const TZEBKeyPath& key_path) {
    SetPosition(KeyPathNumber(index_id, key_path), true);
}

void TZEBRecordBitmap::ClearBitAtKeyPath(std::int32_t index_id, const TZEBKeyPath& key_path) {
    SetPosition(KeyPathNumber(index_id, key_path), false);
}

bool TZEBRecordBitmap::FindNextVisibleRecord(bool from_edge, bool forward, TZEBRecordID& record_id,
                                             const TZEBRecordID& current) {
    const std::int64_t from = from_edge ? 0 : table_->RecordIdToRecNo(current);
    std::int64_t position = 0;
    if (!bits_.FindNextSetBit(from_edge, forward, position, from)) return false;
    record_id = table_->RecNoToRecordId(position);
    return true;
}

bool TZEBRecordBitmap::FindNextVisibleKeyPath(bool from_edge, bool forward, std::int32_t index_id,
                                              TZEBKeyPath& key_path, const TZEBKeyPath& current) {
    const std::int64_t from = from_edge ? 0 : KeyPathNumber(index_id, current);
    std::int64_t position = 0;
    if (!bits_.FindNextSetBit(from_edge, forward, position, from)) return false;
    key_path.FromNumber(position, table_->GetIndexFanOut(index_id));
    return true;
}

}  // namespace zeb
