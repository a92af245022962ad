#pragma once
// TZEBTemporaryRecordManager: the records of a temporary table (query
// results): appended, read back, never updated or deleted. Records stay in
// one memory block up to the memory limit (a tenth of the available memory,
// in records, fixed at creation); beyond it they go through a write buffer to
// a spill file, record i at (i - memory limit) x record size. A memory-only
// table never spills.
//
// The spill file is a secure temporary stream (no name, mode 0600), made on
// the first record that does not fit. Reads from it go through a read-ahead
// buffer; a failed read raises instead of ending the result early.
//
// A record id holds the 0-based sequence number as 48 bits: Number the low
// 32 bits, Slot the high 16.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "engine/core/memory_manager.h"
#include "engine/core/zeb_stream.h"
#include "engine/storage/tables/record_manager.h"

namespace zeb {

inline std::int64_t SequenceOfRecordId(const TZEBRecordID& id) {
    return static_cast<std::int64_t>(static_cast<std::uint32_t>(id.Number)) |
           (static_cast<std::int64_t>(id.Slot) << 32);
}
inline TZEBRecordID RecordIdOfSequence(std::int64_t sequence) {
    return TZEBRecordID{static_cast<std::int32_t>(static_cast<std::uint32_t>(sequence)),
                        static_cast<std::uint16_t>((sequence >> 32) & 0xFFFF)};
}

class TZEBTemporaryRecordManager : public TZEBBaseRecordManager {
  public:
    struct Options {
        bool memory_only = false;
        std::int32_t growth_step = 1000;
        // Records the write buffer holds before it is written to the file.
        std::int32_t write_buffer_records = 10;
        // Records kept in memory; -1: available memory / 10 / record size.
        std::int64_t memory_limit = -1;
        // nullptr: DefaultSpillStreamFactory().
        TZEBSpillStreamFactory spill_factory;
    };

    // Record size 0 raises 10124 "Invalid record size = 0".
    TZEBTemporaryRecordManager(std::int32_t record_size, Options options);
    ~TZEBTemporaryRecordManager() override;

    void EmptyTable(std::int32_t session) override;
    bool InsertRecord(std::int32_t session, const void* record_buffer,
                      TZEBRecordID& record_id) override;
    // Temporary records are never changed: false, nothing changes.
    bool UpdateRecord(std::int32_t session, const void* record_buffer,
                      const TZEBRecordID& record_id) override;
    bool DeleteRecord(std::int32_t session, const TZEBRecordID& record_id) override;
    // Read errors of the spill file raise (10129, 10130, 10127).
    void GetRecord(std::int32_t session, TZEBRecordNavigation& navigation) override;
    int CompareRecordIds(const TZEBRecordID& first, const TZEBRecordID& second) override;
    std::int64_t GetApproxRecNo(std::int32_t session, const TZEBRecordID& record_id) override;

    // Copies record i into the buffer.
    void ReadRecord(std::int64_t index, void* record_buffer);
    // GetRecord's step from the position (record id, before the first,
    // after the last) by the mode, reading the record reached into the
    // buffer (none: positions only); the position moves only onto a record.
    TZEBNavigationResult Step(TZEBGetMode mode, TZEBRecordID& record_id, bool& bof, bool& eof,
                              void* record_buffer) {
        using R = TZEBNavigationResult;
        if (record_count_ == 0) return R::Eof;
        std::int64_t target = -1;
        const std::int64_t id = SequenceOfRecordId(record_id);
        if (bof) {
            if (mode != TZEBGetMode::Next) return mode == TZEBGetMode::Prior ? R::Bof : R::Missing;
            target = 0;
        } else if (eof) {
            if (mode != TZEBGetMode::Prior) return mode == TZEBGetMode::Next ? R::Eof : R::Missing;
            target = record_count_ - 1;
        } else if (mode == TZEBGetMode::Current) {
            if (id < 0 || id >= record_count_) return R::Missing;
            target = id;
        } else if (mode == TZEBGetMode::Next) {
            if (id >= record_count_ - 1) return R::Eof;
            target = id + 1;
        } else {
            if (id <= 0) return R::Bof;
            target = std::min(id - 1, record_count_ - 1);
        }
        // A failed read raises: turning it into "no record" cut results short.
        if (record_buffer != nullptr) {
            if (memory_only_ || target < memory_limit_) {
                std::memcpy(record_buffer, MemoryRecord(target),
                            static_cast<std::size_t>(record_size_));
            } else {
                ReadRecord(target, record_buffer);
            }
        }
        record_id = RecordIdOfSequence(target);
        bof = false;
        eof = false;
        return R::Found;
    }
    // Copies the records from first on, at most most of them, that lie in
    // memory, one after the other, into out: how many. Records in the spill
    // file are left to the ordinary steps, so that a read error there shows
    // at the step that reaches it.
    std::int64_t CopyMemoryRecords(std::int64_t first, std::int64_t most, void* out) const {
        const std::int64_t held =
            memory_only_ ? record_count_ : std::min(record_count_, memory_limit_);
        if (first < 0 || most <= 0 || first >= held) return 0;
        const std::int64_t count = std::min(most, held - first);
        // Chunk by chunk: the records of one chunk lie one after the other.
        auto* to = static_cast<std::uint8_t*>(out);
        for (std::int64_t done = 0; done < count;) {
            const std::int64_t at = first + done;
            const std::int64_t in_chunk =
                at < chunk_records_ ? chunk_records_ - at
                                    : chunk_records_ - ((at - chunk_records_) & chunk_mask_);
            const std::int64_t n = std::min(count - done, in_chunk);
            std::memcpy(to, MemoryRecord(at), static_cast<std::size_t>(n * record_size_));
            to += n * record_size_;
            done += n;
        }
        return count;
    }
    std::int32_t RecordSize() const { return record_size_; }
    // Writes the pending records of the write buffer to the file.
    void Flush();
    // The next EmptyTable keeps the memory the records took (see there):
    // the table is about to be filled again.
    void KeepMemoryAtNextEmpty() noexcept { keep_memory_ = true; }

    std::int64_t MemoryLimit() const { return memory_limit_; }
    std::int64_t MemoryCount() const { return memory_count_; }
    std::int32_t PendingRecords() const { return pending_; }
    bool HasSpillFile() const { return file_ != nullptr; }
    TZEBStream* SpillFile() const { return file_.get(); }
    std::int64_t FileWrites() const { return file_writes_; }

  private:
    bool InMemory(std::int64_t index) const { return memory_only_ || index < memory_limit_; }
    // Records in memory lie in a first block that grows up to a chunk's
    // records, then in chunks of that many: a large result is never moved
    // to a larger block (which held it twice while it was copied).
    const std::uint8_t* MemoryRecord(std::int64_t index) const {
        if (index < chunk_records_) return memory_.as<std::uint8_t>() + index * record_size_;
        const std::int64_t beyond = index - chunk_records_;
        return chunks_[static_cast<std::size_t>(beyond >> chunk_shift_)].as<std::uint8_t>() +
               (beyond & chunk_mask_) * record_size_;
    }
    std::uint8_t* MemoryRecord(std::int64_t index) {
        return const_cast<std::uint8_t*>(std::as_const(*this).MemoryRecord(index));
    }

    std::int32_t record_size_;
    std::int32_t write_buffer_records_;
    MemBlock write_buffer_;
    std::int32_t pending_ = 0;
    MemBlock memory_;
    std::int64_t memory_count_ = 0;
    // Records the first block has room for (at most chunk_records_).
    std::int64_t memory_capacity_ = 0;
    // Records of a chunk: a power of two, 1 << chunk_shift_.
    std::int32_t chunk_shift_ = 0;
    std::int64_t chunk_records_ = 1;
    std::int64_t chunk_mask_ = 0;
    std::vector<MemBlock> chunks_;
    std::unique_ptr<TZEBStream> file_;
    std::int64_t memory_limit_;
    std::int32_t growth_step_;
    bool memory_only_;
    TZEBSpillStreamFactory spill_factory_;
    // Records read ahead from the file: [read_first_, read_first_ + read_count_).
    MemBlock read_buffer_;
    std::int64_t read_first_ = 0;
    std::int64_t read_count_ = 0;
    std::int64_t file_writes_ = 0;
    bool keep_memory_ = false;
};

}  // namespace zeb
