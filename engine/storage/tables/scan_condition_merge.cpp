/*
 * Decides how two scan conditions on one index combine, from their kinds, their key field counts
 * and the sign r of the comparison of their keys. MayMergeScanConditions is a gate that callers
 * check first, and MergeScanConditions is answered only for pairs that pass it. The answer is a
 * nested switch: first on the kept kind, then on the added kind, with r and the field counts
 * picking the outcome. Any pair of kinds not listed falls to Both, so those conditions stay side
 * by side. No state is shared, so the calls may come in any order.
 */
#include "engine/storage/tables/scan_condition_merge.h"

namespace zeb {

namespace {

using K = TZEBScanOperator;
using M = TZEBConditionMerge;

bool IsStrictBound(K kind) {
    return kind == K::Less || kind == K::Greater;
}

}  // namespace

bool MayMergeScanConditions(TZEBScanOperator kept, std::int32_t kept_fields, TZEBScanOperator added,
                            std::int32_t added_fields) {
    // An equality meeting a strict bound needs at least as many fields: kept Equal on 1 field
    // against added Greater on 2 fields gives 1 >= 2, false, so the pair is not merged.
    if (kept == K::Equal && IsStrictBound(added)) return kept_fields >= added_fields;
    if (added == K::Equal && IsStrictBound(kept)) return added_fields >= kept_fields;
    return true;
}

TZEBConditionMerge MergeScanConditions(TZEBScanOperator kept, std::int32_t kept_fields,
                                       TZEBScanOperator added, std::int32_t added_fields, int r) {
    // With equal field counts, that count is both the larger and the smaller.
    const bool kept_larger = kept_fields >= added_fields;
    const bool kept_smaller = kept_fields <= added_fields;
    const bool added_larger = added_fields >= kept_fields;
    const bool added_smaller = added_fields <= kept_fields;
    const bool same = kept_fields == added_fields;
    switch (kept) {
        case K::Equal:
            switch (added) {
                case K::Equal:
                    // Equal keys make the two equalities agree, and More keeps the longer key; for
                    // example, kept = 5 and added = 7 give r < 0, so no record satisfies both.
                    return r == 0 ? M::More : M::Empty;
                case K::Less:
                    return r < 0 ? M::Kept : M::Empty;
                case K::Greater:
                    return r > 0 ? M::Kept : M::Empty;
                case K::LessOrEqual:
                    if (r < 0) return M::Kept;
                    // With equal keys, the equality implies the bound only when it covers at least
                    // the bound's fields: kept = 5 on 1 field against added <= (5, 3) on 2 fields
                    // gives Both.
                    if (r == 0) return kept_larger ? M::Kept : M::Both;
                    return M::Empty;
                case K::GreaterOrEqual:
                    if (r > 0) return M::Kept;
                    if (r == 0) return kept_larger ? M::Kept : M::Both;
                    return M::Empty;
                default:
                    return M::Both;
            }
        case K::Less:
            switch (added) {
                case K::Equal:
                    return r > 0 ? M::New : M::Empty;
                case K::Less:
                    // The lower strict upper bound is the tighter one; identical keys leave the
                    // choice to the field counts.
                    return r < 0 ? M::Kept : (r == 0 ? M::Fewer : M::New);
                case K::Greater:
                    return r > 0 ? M::Both : M::Empty;
                case K::LessOrEqual:
                    return r <= 0 ? M::Kept : M::New;
                case K::GreaterOrEqual:
                    if (r < 0) return M::Empty;
                    // Equal keys on x < k and x >= k contradict only when the upper bound's key is
                    // no longer: kept < 5 on 1 field and added >= (5, 2) give Empty.
                    if (r == 0) return kept_smaller ? M::Empty : M::Both;
                    return M::Both;
                default:
                    return M::Both;
            }
        case K::Greater:
            switch (added) {
                case K::Equal:
                    return r < 0 ? M::New : M::Empty;
                case K::Less:
                    return r < 0 ? M::Both : M::Empty;
                case K::Greater:
                    return r > 0 ? M::Kept : (r < 0 ? M::New : M::Fewer);
                case K::LessOrEqual:
                    if (r > 0) return M::Empty;
                    if (r == 0) return kept_smaller ? M::Empty : M::Both;
                    return M::Both;
                case K::GreaterOrEqual:
                    return r >= 0 ? M::Kept : M::New;
                default:
                    return M::Both;
            }
        case K::LessOrEqual:
            switch (added) {
                case K::Equal:
                    if (r < 0) return M::Empty;
                    if (r > 0) return M::New;
                    // With equal keys, a longer equality lies inside the upper bound's prefix and
                    // replaces it; a shorter one could reach past the bound's later fields.
                    return added_larger ? M::New : M::Both;
                case K::Less:
                    return r < 0 ? M::Kept : (r > 0 ? M::New : M::Both);
                case K::Greater:
                    if (r < 0) return M::Empty;
                    if (r == 0) return added_smaller ? M::Empty : M::Both;
                    return M::Both;
                case K::LessOrEqual:
                    return r < 0 ? M::Kept : (r == 0 ? M::More : M::New);
                case K::GreaterOrEqual:
                    if (r < 0) return M::Empty;
                    if (r > 0) return M::Both;
                    // x <= k together with x >= k on the same key and the same field count pins x
                    // to k, so the result becomes an equality.
                    return same ? M::Equal : M::Both;
                default:
                    return M::Both;
            }
        case K::GreaterOrEqual:
            switch (added) {
                case K::Equal:
                    if (r > 0) return M::Empty;
                    if (r < 0) return M::New;
                    return added_larger ? M::New : M::Both;
                case K::Less:
                    if (r > 0) return M::Empty;
                    if (r == 0) return added_smaller ? M::Empty : M::Both;
                    return M::Both;
                case K::Greater:
                    // An added strict lower bound at the same key or above excludes at least as
                    // much as x >= k, so it replaces the kept one.
                    return r <= 0 ? M::New : M::Kept;
                case K::LessOrEqual:
                    if (r > 0) return M::Empty;
                    if (r < 0) return M::Both;
                    return same ? M::Equal : M::Both;
                case K::GreaterOrEqual:
                    return r > 0 ? M::Kept : (r < 0 ? M::New : M::More);
                default:
                    return M::Both;
            }
        // Any kept kind not named above never merges.
        default:
            return M::Both;
    }
}

}  // namespace zeb
