#pragma once
// TZEBAOJoin: cross, inner, left, right and full outer join of two operators.
// Its output fields are the left child's fields followed by the right
// child's. Join fields are equality pairs (from USING, ON or WHERE, or found
// by name for NATURAL); with them both children are sorted on the join fields
// and the join walks both inputs in key order, rewinding the inner input only
// to the start of the current run of equal keys. When the inner input's index
// vouches for its order, its keys are integers and it hides no rows, each
// outer row instead searches that index for its key (not in a full outer
// join, which counts inner rows from the first). When the inner input is
// large, or no larger than the outer one, and both sides' keys are integers,
// the inner input is instead read
// once into memory, grouped by key, and each outer row takes its partners
// from there, in the same order: from the start when the inner input is not
// much larger than the outer one (or its rows are still held from the last
// walk of a kept join), else once the walk has read more inner rows than a
// pass over the inner input would. Without
// join fields the
// inner input is scanned once per outer row. A remaining join condition
// decides among the candidate pairs. The join materialises its result when it
// is opened.
//
// The merge trusts the children's order only after checking it. When both
// children deliver their rows through indexes on the join fields (ascending,
// case-sensitive, in pair order) and the two fields of every pair have one
// storage type whose index order is the value order, the indexes vouch for
// it. Otherwise both inputs are read once in the order in which the value
// comparison meets them (each key converted to the type it is compared in);
// an input out of that order (a text key met by a numeric one, a child whose
// index is not the join order) makes the join scan the inner input per outer
// row instead, which finds the same rows.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/data_types.h"
#include "engine/core/sql/expression.h"
#include "engine/core/zeb_variant.h"
#include "engine/frontend/operators/query_name_demand.h"
#include "engine/frontend/operators/query_operator.h"
#include "platform/dataset/dataset.h"

namespace zeb {

enum class TZEBJoinType : std::int32_t {
    Cross = 0,
    Inner = 1,
    LeftOuter = 2,
    RightOuter = 3,
    FullOuter = 4,
};

class TZEBAOJoin : public TZEBAO {
  public:
    // left_fields and right_fields are the join-field lists (qualified
    // names, pair i being entry i of both); nullptr counts as empty. An inner
    // join that is not NATURAL and has neither condition nor join fields
    // becomes a cross join. Raises kJoinFieldListsDiffer for lists of different lengths,
    // 10331 / 10332 for a left / right name that does not stand for exactly
    // one field, kJoinFieldsFromSameTable for a pair whose fields come from one child.
    // demand (may be nullptr: every field): the names that can still be
    // looked up once the join is built, its own join fields and condition
    // included; a child field none of them finds gets no field here.
    TZEBAOJoin(std::unique_ptr<TZEBAO> left, std::unique_ptr<TZEBAO> right, TZEBJoinType join_type,
               bool natural, const TZEBFields* left_fields, const TZEBFields* right_fields,
               std::unique_ptr<TZEBExpression> condition, const TZEBNameDemand* demand = nullptr);
    ~TZEBAOJoin() override;

    void InternalFirst() override;
    void InternalNext() override;
    bool InternalEof() override;
    // A cross join's count is the product of its children's counts, clamped
    // to the largest 32-bit count; other unmaterialised joins answer 0.
    std::int32_t InternalGetRecordCount() override;
    // Binds the join condition to this operator, then opens the tree.
    void OpenResult(bool open, TZEBCursor* outer_cursor, TZEBAO* outer_operator) override;

    bool IsOuterJoin() const override { return join_type_ >= TZEBJoinType::LeftOuter; }
    // The condition that decides among an outer join's candidate pairs;
    // nullptr when none (or once materialised, unless the join keeps its
    // children).
    TZEBExpression* JoinCondition() const noexcept { return condition_.get(); }

    TZEBJoinType JoinType() const noexcept { return join_type_; }
    bool Keyed() const noexcept { return keyed_; }
    // Pair i: output field LeftJoinFields()[i] of the left child and
    // RightJoinFields()[i] of the right child.
    const std::vector<std::int32_t>& LeftJoinFields() const noexcept { return left_keys_; }
    const std::vector<std::int32_t>& RightJoinFields() const noexcept { return right_keys_; }
    // True when the last walk merged the inputs in key order, false when it
    // scanned the inner input per outer row.
    bool Merged() const noexcept { return merge_; }
    // Inner rows whose key the last walk compared with an outer key.
    std::int64_t InnerKeysCompared() const noexcept { return inner_keys_compared_; }
    // True when the last walk read both inputs once beforehand to check
    // their key order, false when their indexes vouched for it (or the join
    // has no join fields).
    bool OrderRead() const noexcept { return order_read_; }
    // Key searches of the last walk on the inner input's index.
    std::int64_t InnerSeeks() const noexcept { return inner_seeks_; }
    // True when the last walk read the inner input once into memory, by
    // key, and found each outer row's partners there.
    bool Hashed() const noexcept { return hash_; }

    // The walks of a join with join fields: through a hash of the inner rows
    // in memory, a search of the inner index per outer row, a merge of both
    // inputs in key order, or a scan of the inner input per outer row. The
    // join chooses by its inputs' sizes, indexes and key types (Chosen);
    // tests ask for each walk in turn, which a join takes where its inputs
    // allow it, and count the walks taken.
    enum class Walk : std::uint8_t { Chosen, Hash, Search, Merge, Loop };
    static void AskForWalk(Walk walk) noexcept;
    static Walk WalkAskedFor() noexcept;
    static std::int64_t WalksTaken(Walk walk) noexcept;

  protected:
    void PrepareChildren(TZEBCursor* outer_cursor, TZEBAO* outer_operator) override;
    bool IsJoinWithoutFilter() const override { return Filter() == nullptr; }
    bool AnswersQualifiersThroughChildren() const override { return true; }
    bool FieldLinksStayWhileWalked() const override { return true; }
    const TZEBVariant* HeldValue(const TZEBAO* child, std::int32_t field_no) const override;
    int CopyHeldValue(const TZEBAO* child, std::int32_t field_no, TZEBStorageType type,
                      std::int32_t size, std::byte* target, bool& null) const override;
    std::int32_t FieldOfChild(const TZEBAO& child, std::int32_t child_field) const override;

  private:
    enum class Phase : std::uint8_t { Pairs, UnmatchedInner, Done };
    // Where the inner row stands against the current outer row.
    enum class Standing : std::uint8_t { Equal, Below, Beyond, OuterNull };

    void ResolveJoinFields(const TZEBFields& left_fields, const TZEBFields& right_fields);
    // A child join that keeps entries for fields it has no link for.
    static TZEBAOJoin* NamedByEntries(TZEBAO& child);
    void LinkWantedFields(const TZEBNameDemand& demand);
    void NameWantedFields();
    // By field number: read after this join is opened, by its result, its
    // keys or its ORDER BY.
    std::vector<bool> FieldsRead() const;
    // By field number: read while the join walks its inputs, by what
    // FieldsRead counts and by its computed fields, condition and filter
    // (every field when one of them holds a sub-select) and by DISTINCT.
    std::vector<bool> FieldsReadByWalk() const;
    // Before the children open: the fields of a child join that this join
    // does not read become hidden there (neither copied nor stored).
    void LeaveOutWhatIsNotRead();
    // Before the children open: a plain child join keeps its rows in memory.
    void HoldChildJoinsInMemory();
    void PairNaturalFields();
    void ReadKey(std::vector<TZEBVariant>& key, const std::vector<std::int32_t>& fields);
    Standing CompareKeys();
    bool InputInKeyOrder(TZEBAO& child, const std::vector<std::int32_t>& fields);
    // The storage type of join field key when the child delivers its rows
    // through an index whose column column is that field, ascending and
    // case-sensitive, and the index order of that type is the value order;
    // None otherwise.
    TZEBStorageType KeyStorageInIndexOrder(TZEBAO& child, std::int32_t key, std::int32_t column);
    // Both children come through such indexes on every pair, each pair of one
    // storage type: their order is the merge's without reading them.
    bool InputsInJoinOrder();
    // The inner input can be searched for an outer key: its index vouches for
    // its order, its keys are integers and no row of it is hidden.
    bool InnerSeekable();
    bool ConditionHolds();
    void StartOuterRow();
    void RewindInner();
    // False when the inner table refused the search: the caller rewinds.
    bool SeekInner();
    void SaveRunStart();
    void MarkInnerMatched();
    bool InnerMatched(std::int64_t ordinal) const;
    void Produce();
    void ProduceUnmatchedInner();
    // The walk by hash may be taken: both sides' keys are integers, the
    // inner input is large (but not too large to hold) or no larger than the
    // outer one, and no inner field is a BLOB. A full outer join walks as
    // before.
    bool HashAllowed();
    // The hash can hold the inner rows and find them by key: an inner, left
    // or right join, keys of integers or floating-point numbers on both
    // sides, no inner BLOB field.
    bool HashShapeAllowed();
    // Before the children of the root join open: when the larger table
    // would have to be sorted on its key (no index delivers it so), neither
    // table is sorted and the smaller one (the inner one of an outer join)
    // is held by key; the larger one is read once, as it comes, and gives
    // the order of the pairs. True when so planned. A kept join keeps the
    // sides it planned.
    bool PlanHashInsteadOfSorting(bool root);
    // Whether pair i compares as floating-point numbers (an integer met by a
    // float); its held keys are then the bits of the double.
    void ResolveKeyKinds();
    static void CountWalk(Walk walk) noexcept;
    // The hash from the start: the inner input is not much larger than the
    // outer one, or a kept join still holds its rows from the last walk.
    // Otherwise the walk turns to it at the first outer row after
    // it has read more inner rows than the inner input holds.
    bool HashFirst();
    // Reads the inner input once: the fields the join reads, grouped by key.
    // A kept join whose inner input is a table takes the rows it held at its
    // last walk instead, while nothing they came from has moved.
    void BuildHash();
    // What the held rows of a table read as the inner input depend on: the
    // table's records in this program, the cursor's index and subset
    // settings. False where rows read now may not be kept for a later walk
    // (not a kept join, not a table, a filter whose values may change, a
    // table other programs share).
    struct LeafStamp {
        const TZEBAO* inner = nullptr;
        const TZEBCursor* cursor = nullptr;
        const void* session = nullptr;
        std::uint64_t records = 0;
        std::uint64_t shared = 0;
        std::uint64_t subset = 0;
        std::int32_t index = -1;
        bool operator==(const LeafStamp&) const = default;
    };
    bool LeafStampNow(const TZEBAO* leaf, LeafStamp& stamp) const;
    // The parameter values of the leaf's own SQL filter into values, and the
    // values it reads now from another row than the leaf's (the enclosing
    // query's, for a sub-select); false when the filter may judge a record
    // otherwise with the same values (a function, a sub-select, text met by
    // other types).
    static bool LeafFilterValues(TZEBExprNode& node, const TZEBCursor& cursor,
                                 std::vector<TZEBVariant>& values);
    bool SameLeafFilterValues() const;
    // The same values, of the same type and bytes.
    static bool SameFilterValues(const std::vector<TZEBVariant>& values_now,
                                 const std::vector<TZEBVariant>& values_then);
    // The inner rows read before this walk that count toward turning it to
    // the hash: those of the last fills of a kept join over the same inner
    // rows, else none.
    std::int64_t CarriedInnerReads(bool hash_first);
    // A child's row count; that of the table whose rows are kept is known
    // while its stamp stands.
    std::int32_t RowCountOf(TZEBAO& child);
    // The kept rows are let go: the next walk reads the inner input again.
    void ForgetHeldLeaf() noexcept { leaf_kept_ = false; }
    // The integer key of the current row's key fields into key; false when
    // one is NULL. A floating-point pair keeps the bits of the double (0 for
    // -0.0); a NaN, which compares equal to every number, keeps kNaNKey and
    // sets key_nan_.
    bool HashKey(const std::vector<std::int32_t>& fields, std::int64_t* key);
    // The same for the outer row's key, read straight from the record of
    // the dataset it lies in where the field is a plain number there.
    bool ProbeKey(const std::vector<std::int32_t>& fields, std::int64_t* key);
    // The held row's key equals the probe key; with NaN about, a NaN of a
    // floating-point pair equals anything.
    bool HeldKeyMatches(std::size_t row) const noexcept;
    // The first held row whose key may equal key (its chain); -1 when none.
    std::int32_t ChainOf(const std::int64_t* key) const noexcept;
    void StartHashedRow();
    void ProduceHashed();

    TZEBJoinType join_type_;
    bool natural_;
    bool keyed_ = false;
    // The children were exchanged to put the smaller input left.
    bool swapped_ = false;
    std::vector<std::int32_t> left_keys_;
    std::vector<std::int32_t> right_keys_;
    std::unique_ptr<TZEBExpression> condition_;
    // The children as the join was made: the first one's fields come first,
    // each child field read by exactly one field of the join.
    const TZEBAO* first_child_ = nullptr;
    const TZEBAO* second_child_ = nullptr;
    std::int32_t first_child_fields_ = 0;
    // Built under a name demand: every field the join would have, each
    // with its link (or -1), and the way back.
    struct Entries {
        std::vector<std::int32_t> link;
        std::size_t left_count = 0;
        std::vector<std::size_t> entry_of_link;
        // By child (first, second) and its field number: the link, or -1.
        std::vector<std::int32_t> link_of_child[2];
    };
    std::unique_ptr<Entries> entries_;

    // ---- Walk state ----------------------------------------------------------------------
    Phase phase_ = Phase::Done;
    bool merge_ = false;
    bool order_read_ = false;
    // Merge: each outer row searches the inner index for its key.
    bool seek_inner_ = false;
    std::int64_t inner_seeks_ = 0;
    TZEBAO* outer_ = nullptr;
    TZEBAO* inner_ = nullptr;
    bool outer_is_left_ = true;
    std::vector<TZEBVariant> outer_key_;
    std::vector<TZEBVariant> inner_key_;
    bool outer_key_null_ = false;
    // The outer row is done: the next call moves the outer input on.
    bool outer_advance_pending_ = false;
    // The current inner row has been tried: the next call moves the inner
    // input on.
    bool inner_advance_pending_ = false;
    bool inner_exhausted_ = false;
    std::int64_t matches_ = 0;
    // Position of the current inner row counted from the inner input's first
    // row; a full outer join marks the inner rows that found a partner.
    std::int64_t inner_ordinal_ = 0;
    std::vector<bool> inner_matched_;
    // Merge: the first inner row not below the last outer key.
    db::TBookmark run_start_;
    std::int64_t run_start_ordinal_ = 0;
    // The run start in an inner input that holds its rows in memory.
    std::size_t run_start_position_ = 0;
    bool run_start_saved_ = false;
    // Merge: every inner row lies below the last outer key.
    bool run_start_at_end_ = false;
    bool run_start_fixed_for_row_ = false;
    std::int64_t inner_keys_compared_ = 0;

    // ---- Walk by hash ----------------------------------------------------------------
    bool hash_ = false;
    bool hash_allowed_ = false;
    // The children were left unsorted for a walk by hash (see
    // PlanHashInsteadOfSorting), the smaller one inner; planned_swap_: the
    // children were exchanged for it.
    bool hash_planned_ = false;
    bool planned_swap_ = false;
    // By pair: compared as doubles.
    std::vector<bool> key_as_double_;
    // The last HashKey met a NaN; some held row's key has one (every probe
    // then looks at every held row); the probe key has one.
    bool key_nan_ = false;
    bool held_nan_ = false;
    bool probe_nan_ = false;
    static constexpr std::int64_t kNaNKey = 0x7FF8000000000001LL;
    std::int64_t inner_rows_ = 0;
    // Inner rows read by the walk without hash, and the count that turns it
    // to the hash.
    std::int64_t inner_reads_ = 0;
    std::int64_t hash_switch_reads_ = 0;
    // The inner rows (and the values of their filter) the last fills of a
    // kept join read (see CarriedInnerReads).
    LeafStamp reads_stamp_;
    std::vector<TZEBVariant> reads_filter_values_;
    // The inner rows read, held_width_ cells each: the inner fields the join
    // reads, in the order of held_slot_ (by the inner child's field number:
    // the cell in the row, or -1 for a field not read). A cell keeps a value
    // of up to 8 bytes (numbers, dates, short texts) in itself and a longer
    // one in held_bytes_, so that a large inner input is a few blocks sized
    // once from its row count instead of a heap block per value. The blocks
    // stay between walks of a kept join, so that a refilled join fills the
    // room it has.
    struct HeldCell {
        // The bytes themselves, or (for a longer value) where they start in
        // held_bytes_.
        unsigned char Bytes[8] = {};
        std::int32_t Size = 0;
        TZEBStorageType Type = TZEBStorageType::None;
        std::uint8_t NullFlag = TZEBVariant::kNullFlag;
        // The value read had bytes (else it reads back without a buffer).
        bool HasData = false;
    };
    std::vector<HeldCell> held_cells_;
    std::vector<unsigned char> held_bytes_;
    std::vector<std::int32_t> held_slot_;
    // The held row's cell of the inner field, nullptr for a field not held;
    // where a cell's bytes lie.
    const HeldCell* HeldCellOf(std::int32_t field_no) const;
    const unsigned char* HeldCellBytes(const HeldCell& cell) const;
    std::size_t held_width_ = 0;
    std::size_t held_count_ = 0;
    // The held row the current pair reads; -1 between pairs.
    std::int64_t held_row_ = -1;
    // The current pair's held values as the operator base reads them, by
    // inner field number: each refers to its cell's bytes (nothing copied).
    mutable std::vector<TZEBVariant> held_view_;
    // A field the walk does not read: NULL.
    TZEBVariant not_held_;
    // Inner rows by key: the integer keys of every held row (key count per
    // row), and a chain of rows per slot of a table of a power of two slots,
    // each chain in the inner input's order. Rows of other keys may share a
    // chain; their keys are compared.
    std::vector<std::int64_t> held_keys_;
    std::vector<std::int32_t> slot_heads_;
    std::vector<std::int32_t> next_in_chain_;
    std::size_t key_count_ = 0;
    // The next row of the current outer row's chain; -1 at its end.
    std::int32_t chain_row_ = -1;
    std::vector<std::int64_t> probe_key_;
    // Where each outer key field lies in its dataset's record, as last
    // found (Field -1: read through GetFieldValue).
    struct KeyPlace {
        const TZEBDataSet* DataSet = nullptr;
        const TZEBCursor* Cursor = nullptr;
        std::int32_t SourceNo = -1;
        bool Physical = true;
        std::int32_t Field = -1;
        std::int32_t Offset = 0;
        TZEBStorageType Type = TZEBStorageType::None;
    };
    std::vector<KeyPlace> probe_places_;
    TZEBVariant key_value_;
    TZEBVariant read_value_;
    // The held rows are those of a table leaf as of leaf_stamp_, read for
    // these fields and keys: a later walk may take them as they are.
    // The inner fields the last hash read (room kept between walks).
    std::vector<std::int32_t> wanted_;
    bool leaf_kept_ = false;
    LeafStamp leaf_stamp_;
    std::int32_t leaf_rows_ = 0;
    std::vector<std::int32_t> leaf_wanted_;
    std::vector<std::int32_t> leaf_keys_;
    // The parameter values of the leaf's filter the rows were read with.
    std::vector<TZEBVariant> leaf_filter_values_;
    mutable std::vector<TZEBVariant> filter_values_now_;
};

}  // namespace zeb
