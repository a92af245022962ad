#pragma once
// How two search conditions on the same index combine (the simplification of
// a scan's conditions). Each condition is a kind (in the order of the index
// keys) and a key of some leading fields; r is the comparison of the kept
// condition's key with the new one's over the smaller field count.

#include <cstdint>

#include "engine/core/scan_conditions.h"

namespace zeb {

enum class TZEBConditionMerge : std::uint8_t {
    Empty,  // no record satisfies both: the search finds nothing
    Kept,   // the kept condition implies the new one, which is dropped
    New,    // the new condition replaces the kept one
    Fewer,  // the one with fewer key fields stays
    More,   // the one with more key fields stays
    Equal,  // the one with more key fields stays, turned into an equality
    Both,   // no merge: both stay
};

// Whether the two may be merged at all: an equality meets a strict bound
// only when it has at least as many key fields.
bool MayMergeScanConditions(TZEBScanOperator kept, std::int32_t kept_fields, TZEBScanOperator added,
                            std::int32_t added_fields);

// The outcome for two mergeable conditions; r < 0 when the kept key is lower.
TZEBConditionMerge MergeScanConditions(TZEBScanOperator kept, std::int32_t kept_fields,
                                       TZEBScanOperator added, std::int32_t added_fields, int r);

}  // namespace zeb
