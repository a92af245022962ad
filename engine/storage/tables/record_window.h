#pragma once
// TZEBRecordWindow: records a cursor read ahead of its steps. A cursor that
// steps on in one direction (scrolling, a grid filling its rows, a report
// reading a table through) would pay for every record the whole way down:
// locks, the index manager, a fetch of the leaf and of the record page, the
// copy. After a step from either end of the table (First, Last), or two
// steps in a row, the table reads the next records in one go (one fetch per
// leaf and per record page) into the cursor's window, and the following
// steps, in either direction, are copies out of it. A fill that reached the
// end of the index answers the step beyond it as well.
//
// The window serves a step only while nothing it was read for has moved: the
// same table, record set (epoch), shared pages (no commit or rollback of any
// session since), index, record layout and session, and the cursor on one of
// its records. Anything else is the ordinary step, which reads the table
// again. Tables that other programs share never fill one: their records may
// change underneath without anything here moving.
//
// The one change a window outlives is the cursor's own delete of a record
// it holds (TZEBTableData::ResumeWindowAfterDelete): the other records stay
// as they were read, so the walk goes on through the window from the gap.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/core/key_path.h"
#include "engine/core/record_id.h"

namespace zeb {

class TZEBTableData;

class TZEBRecordWindow {
  public:
    // Records read at once: the first fill after two steps, and the most a
    // long walk reads ahead (each fill reads twice as many as the one before).
    static constexpr std::int32_t kFirstFill = 8;
    static constexpr std::int32_t kLargestFill = 64;
    // A subset's walk reads further ahead: its records come from a built
    // bitmap in one sweep, and each fill that ends costs a search of the
    // bitmap and a read the ordinary way.
    static constexpr std::int32_t kLargestSubsetFill = 256;
    // Bytes of records held at most (wide records get fewer per fill).
    static constexpr std::int32_t kLargestBytes = 64 * 1024;

    // What the records were read for.
    const TZEBTableData* Table = nullptr;
    std::uint64_t Epoch = 0;
    std::uint64_t SharedGeneration = 0;
    std::int32_t Session = -1;
    std::int32_t IndexID = -1;
    std::int32_t RecordSize = 0;
    bool Forward = true;
    // A window of a cursor's subset: the records its bitmap lists next, for
    // as long as that bitmap stands as it was built (nullptr for plain steps).
    const void* Bitmap = nullptr;
    std::uint64_t BitmapBuild = 0;
    // A window of a walk through an index range whose bitmap is not built:
    // the entries the cursor's kept scan met next, for as long as the subset
    // stays as it was (SubsetGeneration) and the bitmap is not built or
    // cleared meanwhile.
    bool RangeWalk = false;
    std::uint64_t SubsetGeneration = 0;

    // The records in the order of the walk: entry 0 is the record the fill
    // started from, the others follow it in the direction of the walk.
    std::vector<TZEBRecordID> Ids;
    std::vector<std::uint8_t> Records;
    std::int32_t Count = 0;
    // The entry the cursor stands on (as far as the window knows).
    std::int32_t Position = 0;
    // Index places of the first and the last entry, so that a step beyond
    // either end goes on from there without a search from the root.
    TZEBKeyPath FirstPath;
    TZEBKeyPath LastPath;
    bool FirstPathKnown = false;
    bool LastPathKnown = false;
    // The fill read every entry the index has beyond the first one in the
    // direction of the walk: a step past the last entry is the end.
    bool EndKnown = false;

    // The last step: where it arrived and in which direction, so that a
    // second step the same way fills the window.
    TZEBRecordID LastArrival;
    bool LastForward = true;
    bool HasLastStep = false;
    std::int32_t NextFill = kFirstFill;

    // The cursor deleted the record it stood on through the window: its
    // entry is gone, the cursor still names it (GapId), and entry Position
    // is the one that followed it in the direction of the walk.
    bool Gap = false;
    TZEBRecordID GapId;

    void Forget() {
        Bitmap = nullptr;
        RangeWalk = false;
        Count = 0;
        Position = 0;
        FirstPathKnown = false;
        LastPathKnown = false;
        EndKnown = false;
        Gap = false;
    }
    // Whether the walk over this bitmap (as built) in this direction used up
    // the last fill.
    bool UsedUpFillOf(const void* bitmap, std::uint64_t build, bool forward) const {
        return Bitmap == bitmap && BitmapBuild == build && Forward == forward && Count > 0 &&
               Position == Count - 1;
    }
    // Empties the window for a subset's or a range's fill and sizes it: twice
    // the records of the last fill after a used-up one of the same walk
    // (streak), else the first fill's. Answers how many records it holds.
    std::int32_t BeginSubsetFill(bool streak, std::int32_t record_size) {
        NextFill = streak ? std::min(NextFill * 2, kLargestSubsetFill) : kFirstFill;
        Forget();
        HasLastStep = false;
        const std::int32_t max = std::min(NextFill, std::max(kLargestBytes / record_size, 2));
        Ids.resize(static_cast<std::size_t>(max));
        Records.resize(static_cast<std::size_t>(max) * static_cast<std::size_t>(record_size));
        return max;
    }
    const std::uint8_t* RecordAt(std::int32_t entry) const {
        return Records.data() +
               static_cast<std::size_t>(entry) * static_cast<std::size_t>(RecordSize);
    }
};

}  // namespace zeb
