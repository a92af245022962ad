#include "engine/storage/memory/temporary_record_manager.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/core/error_codes.h"
#include "engine/core/zeb_exception.h"

namespace zeb {

namespace {

// Bytes read from the spill file at a time when records are read back.
constexpr std::int64_t kReadAheadBytes = 65536;
// The bytes of one chunk of records in memory (a record larger than this has
// a chunk of its own).
constexpr std::int64_t kChunkBytes = 1 << 20;

std::int32_t CheckedCount(std::int64_t bytes) {
    // Guards against a single transfer the stream's 32-bit count cannot carry.
    if (bytes > std::numeric_limits<std::int32_t>::max())
        throw EZEBException(storage_error::kTemporaryRecordCountInvalid,
                            {bytes, std::int64_t{std::numeric_limits<std::int32_t>::max()}});
    return static_cast<std::int32_t>(bytes);
}

}  // namespace

TZEBTemporaryRecordManager::TZEBTemporaryRecordManager(std::int32_t record_size, Options options)
    : record_size_(record_size),
      write_buffer_records_(std::max<std::int32_t>(options.write_buffer_records, 1)),
      memory_limit_(options.memory_limit),
      growth_step_(options.growth_step > 0 ? options.growth_step : 1000),
      memory_only_(options.memory_only),
      spill_factory_(options.spill_factory ? std::move(options.spill_factory)
                                           : DefaultSpillStreamFactory()) {
    if (record_size <= 0)
        throw EZEBException(storage_error::kTemporaryRecordSizeInvalid, {record_size});
    SetRecordBufferSize(record_size);
    // Chunks of about a megabyte.
    while (chunk_shift_ < 30 && (std::int64_t{2} << chunk_shift_) * record_size <= kChunkBytes)
        ++chunk_shift_;
    chunk_records_ = std::int64_t{1} << chunk_shift_;
    chunk_mask_ = chunk_records_ - 1;
    if (memory_limit_ < 0) memory_limit_ = MemoryManager().GetAvailableMemory() / 10 / record_size;
    // A write buffer of more than 32 bits of bytes cannot be written at once.
    const std::int64_t most = std::numeric_limits<std::int32_t>::max() / record_size;
    write_buffer_records_ =
        static_cast<std::int32_t>(std::min<std::int64_t>(write_buffer_records_, most));
}

TZEBTemporaryRecordManager::~TZEBTemporaryRecordManager() = default;

void TZEBTemporaryRecordManager::EmptyTable(std::int32_t /*session*/) {
    record_count_ = 0;
    pending_ = 0;
    // A result filled again and again (a kept query's, at every run) would
    // give back and take anew the same blocks each time, the system mapping
    // and faulting them in again: when a fill follows, the first block and
    // the chunks the fill before used stay for the next records; chunks that
    // fill did not use (kept from an earlier, larger one) go, so that what
    // the table holds follows its last result. Otherwise (rows that answer
    // nothing any more) what a large result took goes; a first block no
    // larger than the first growth step stays.
    if (std::exchange(keep_memory_, false)) {
        const std::int64_t beyond_first = std::max<std::int64_t>(memory_count_ - chunk_records_, 0);
        const auto used = static_cast<std::size_t>((beyond_first + chunk_mask_) >> chunk_shift_);
        if (chunks_.size() > used)
            chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(used), chunks_.end());
    } else {
        if (memory_capacity_ > growth_step_) {
            memory_.Reset();
            memory_capacity_ = 0;
        }
        chunks_.clear();
    }
    memory_count_ = 0;
    read_count_ = 0;
    file_.reset();
    SetChangeCounter(0);
}

bool TZEBTemporaryRecordManager::InsertRecord(std::int32_t /*session*/, const void* record_buffer,
                                              TZEBRecordID& record_id) {
    try {
        // Record ids carry 48 bits.
        if (record_count_ >= (std::int64_t{1} << 48)) return false;
        if (InMemory(record_count_)) {
            if (memory_count_ < chunk_records_) {
                if (memory_count_ >= memory_capacity_) {
                    // Growing by a share of what is held keeps the copies of
                    // a growing first block linear in its size.
                    std::int64_t capacity =
                        memory_capacity_ +
                        std::max<std::int64_t>(growth_step_, memory_capacity_ / 2);
                    capacity = std::min(capacity, chunk_records_);
                    if (!memory_only_) capacity = std::min(capacity, memory_limit_);
                    memory_.Resize(capacity * record_size_, false);
                    memory_capacity_ = capacity;
                }
            } else if (((memory_count_ - chunk_records_) & chunk_mask_) == 0 &&
                       static_cast<std::size_t>((memory_count_ - chunk_records_) >> chunk_shift_) ==
                           chunks_.size()) {
                // A whole chunk at once (unless one kept from the fill before
                // is there); what the memory limit leaves out of it is never
                // written.
                const std::int64_t room =
                    memory_only_ ? chunk_records_
                                 : std::min(chunk_records_, memory_limit_ - memory_count_);
                chunks_.emplace_back(room * record_size_);
            }
            std::memcpy(MemoryRecord(memory_count_), record_buffer,
                        static_cast<std::size_t>(record_size_));
            ++memory_count_;
        } else {
            if (!file_) file_ = spill_factory_();
            if (!write_buffer_)
                write_buffer_ = MemBlock(std::int64_t{write_buffer_records_} * record_size_);
            if (pending_ >= write_buffer_records_) Flush();
            std::memcpy(write_buffer_.as<std::uint8_t>() + std::int64_t{pending_} * record_size_,
                        record_buffer, static_cast<std::size_t>(record_size_));
            ++pending_;
        }
    } catch (const EZEBException&) {
        return false;
    }
    record_id = RecordIdOfSequence(record_count_);
    ++record_count_;
    NoteChange();
    return true;
}

void TZEBTemporaryRecordManager::Flush() {
    if (pending_ == 0) return;
    if (pending_ > write_buffer_records_) {
        throw EZEBException(storage_error::kTemporaryRecordCountInvalid,
                            {pending_, write_buffer_records_});
    }
    const std::int64_t first = record_count_ - memory_limit_ - pending_;
    SetStreamPosition(*file_, 10128, first * record_size_);
    const std::int32_t bytes = CheckedCount(std::int64_t{pending_} * record_size_);
    ++file_writes_;
    if (file_->Write(write_buffer_.get(), bytes) != bytes)
        throw EZEBException(storage_error::kTemporaryRecordsNotWritten);
    pending_ = 0;
}

void TZEBTemporaryRecordManager::ReadRecord(std::int64_t index, void* record_buffer) {
    if (index < 0 || index >= record_count_)
        throw EZEBException(storage_error::kTemporaryRecordNotRead);
    if (InMemory(index)) {
        std::memcpy(record_buffer, MemoryRecord(index), static_cast<std::size_t>(record_size_));
        return;
    }
    const std::int64_t file_index = index - memory_limit_;
    if (file_index < read_first_ || file_index >= read_first_ + read_count_) {
        Flush();
        const std::int64_t in_file = record_count_ - memory_limit_;
        const std::int64_t want =
            std::clamp<std::int64_t>(kReadAheadBytes / record_size_, 1, in_file - file_index);
        if (!read_buffer_ || read_buffer_.size() < want * record_size_)
            read_buffer_ = MemBlock(std::max<std::int64_t>(want, kReadAheadBytes / record_size_) *
                                    record_size_);
        read_count_ = 0;
        SetStreamPosition(*file_, 10129, file_index * record_size_);
        const std::int32_t bytes = CheckedCount(want * record_size_);
        const std::int32_t got = file_->Read(read_buffer_.get(), bytes);
        if (got < record_size_) {
            throw EZEBException(storage_error::kTemporaryRecordStreamShort,
                                {file_index * record_size_, file_->Size(),
                                 std::int64_t{record_size_}, std::int64_t{got < 0 ? 0 : got}});
        }
        read_first_ = file_index;
        read_count_ = got / record_size_;
    }
    std::memcpy(record_buffer,
                read_buffer_.as<std::uint8_t>() + (file_index - read_first_) * record_size_,
                static_cast<std::size_t>(record_size_));
}

bool TZEBTemporaryRecordManager::UpdateRecord(std::int32_t, const void*, const TZEBRecordID&) {
    return false;
}

bool TZEBTemporaryRecordManager::DeleteRecord(std::int32_t, const TZEBRecordID&) {
    return false;
}

void TZEBTemporaryRecordManager::GetRecord(std::int32_t /*session*/,
                                           TZEBRecordNavigation& navigation) {
    navigation.Result = Step(navigation.Mode, navigation.RecordId, navigation.Bof, navigation.Eof,
                             navigation.RecordBuffer);
}

int TZEBTemporaryRecordManager::CompareRecordIds(const TZEBRecordID& first,
                                                 const TZEBRecordID& second) {
    const std::int64_t a = SequenceOfRecordId(first);
    const std::int64_t b = SequenceOfRecordId(second);
    return a == b ? 0 : (a > b ? 1 : -1);
}

std::int64_t TZEBTemporaryRecordManager::GetApproxRecNo(std::int32_t /*session*/,
                                                        const TZEBRecordID& record_id) {
    const std::int64_t id = SequenceOfRecordId(record_id);
    return id >= 0 && id < record_count_ ? id + 1 : -1;
}

}  // namespace zeb
