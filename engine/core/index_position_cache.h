#pragma once
// TZEBIndexPositionCache: the last index position a cursor reached (index,
// record, the index's change counter and the B-tree key path to the entry).
// The B-tree record index keeps it current and uses it while index, record id
// and change counter all still match, sparing a descent from the root.

#include <cstdint>
#include <memory>

#include "engine/core/key_path.h"
#include "engine/core/record_id.h"

namespace zeb {

class TZEBIndexPositionCache {
  public:
    TZEBIndexPositionCache() : KeyPath(std::make_unique<TZEBKeyPath>()) {}

    // Forgets the position: no index, change counter -1, empty path.
    void Invalidate() {
        IndexID = -1;
        RecordID = TZEBRecordID{};
        ChangeCounter = -1;
        KeyPath->Clear();
    }
    // Whether the cache describes this record of this index at this state.
    bool Matches(std::int32_t index_id, const TZEBRecordID& record_id,
                 std::int32_t change_counter) const {
        return IndexID != -1 && IndexID == index_id && RecordID == record_id &&
               ChangeCounter == change_counter;
    }

    std::unique_ptr<TZEBKeyPath> KeyPath;
    std::int32_t IndexID = -1;
    TZEBRecordID RecordID;
    std::int32_t ChangeCounter = -1;
};

}  // namespace zeb
