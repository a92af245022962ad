#pragma once
// Moving the stored records of one table into an empty table of the same
// layout: compaction, repair and table copies into another file take this road
// when they can. A record goes over as it is stored (its bytes, its BLOB
// images) with the destination's autoincrement and constraint checks, but
// without key inserts; once every record is in, each index is filled in one
// sorted pass. A copy field by field through the datasets stays the road for
// tables whose layouts differ and for the records this one refuses.

#include <cstdint>
#include <functional>

namespace zeb {

class TZEBCursor;
class TZEBFieldDefs;
class TZEBTableData;

// The two tables store a record in the same bytes: the same fields in the
// same order with the same names, types, sizes and BLOB compression.
bool StoredLayoutsAgree(const TZEBFieldDefs& source, const TZEBFieldDefs& destination);

enum class TZEBRecordMoveOutcome : std::uint8_t {
    Moved,
    // The progress callback asked to stop; what was moved stays, with its keys.
    Stopped,
    // A unique or primary index found two records with equal keys: the
    // destination holds them all until the caller rolls back.
    KeysNotUnique,
};

// Moves every record of the source cursor's table (in physical order) into
// the destination cursor's table, which must be empty, be able to load
// without keys (TZEBTableData::LoadsWithoutKeys) and have a layout agreeing
// with the source's. progress(records moved) runs every `step` records and
// after the last one; false stops. The caller wraps the move in a
// transaction of the destination, so that a failure (raised) or a refusal
// leaves nothing behind once it rolls back.
TZEBRecordMoveOutcome MoveStoredRecords(TZEBTableData& source, TZEBCursor& source_cursor,
                                        TZEBTableData& destination, TZEBCursor& destination_cursor,
                                        std::int64_t step,
                                        const std::function<bool(std::int64_t)>& progress);

}  // namespace zeb
