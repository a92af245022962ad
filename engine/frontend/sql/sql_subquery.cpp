#include "engine/frontend/sql/sql_subquery.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_set>
#include <utility>

#include "engine/core/core_error_codes.h"
#include "engine/core/cursor.h"
#include "engine/core/data_types.h"
#include "engine/core/field_defs.h"
#include "engine/core/frontend_error_codes.h"
#include "engine/core/memory_manager.h"
#include "engine/core/value_compare.h"
#include "engine/core/zeb_exception.h"
#include "engine/frontend/components/dataset.h"
#include "engine/frontend/operators/query_operator.h"
#include "engine/frontend/operators/query_table_expr_operator.h"
#include "engine/frontend/sql/sql_select.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/string_list.h"

namespace zeb {

namespace {

using Op = TZEBExprOperator;

constexpr std::string_view kNotOneField =
    "Subquery must have only one result field, but subquery's FieldCount=%d";

TZEBSubSelectFactory& InstalledFactory() {
    static TZEBSubSelectFactory factory;
    return factory;
}

Op Negated(Op code) {
    switch (code) {
        case Op::Equal:
            return Op::NotEqual;
        case Op::NotEqual:
            return Op::Equal;
        case Op::Greater:
            return Op::LessOrEqual;
        case Op::Less:
            return Op::GreaterOrEqual;
        case Op::GreaterOrEqual:
            return Op::Less;
        case Op::LessOrEqual:
            return Op::Greater;
        default:
            return code;
    }
}

// A result a single-column action needs; a statement that made none has no
// field to offer.
TZEBDataSet& NeedResult(TZEBDataSet* result) {
    if (result == nullptr)
        throw EZEBException(frontend_error::kSubqueryNotOneField, kNotOneField, {0});
    return *result;
}

// What a sub-select's text tells about it, whatever node asks: whether it
// reads the enclosing query, and the type and size of its first field.
struct SubSelectFacts {
    std::optional<bool> correlated;
    std::optional<TZEBDataType> data_type;
    std::optional<std::int32_t> data_size;
    // The lexer's token after the sub-select, once a parse got there.
    std::optional<std::int32_t> end_token;
};

using SubSelectKey = std::tuple<const TZEBLexer*, std::int32_t, std::int32_t>;

// Each compilation of a sub-select makes the nodes of the sub-selects inside
// it anew, and each of those would compile its own sub-select again to learn
// these facts: nested d deep, that is 2^d compilations. While a facts scope
// is open, the facts found are kept by the sub-select's place in the lexer,
// so that each is found once.
thread_local std::map<SubSelectKey, SubSelectFacts>* active_facts = nullptr;

// Numbers the statement runs the processor begins, unique in the process (a
// query may run on another thread next time); a self-contained result read
// in another run than the current one of this thread is read again.
std::atomic<std::uint64_t> last_statement_run{0};
thread_local std::uint64_t statement_run = 0;
// The statement running now is prepared to run again.
thread_local bool statement_runs_again = false;
// A sub-select's statement kept for the next run is running: the
// sub-selects inside it are kept too, from their first evaluation on.
thread_local bool inside_kept_statement = false;

// The values of parameters a kept sub-select is rebound with: none. A
// sub-select holding a parameter is compiled anew with the lexer's values.
const TZEBSQLParams& NoParameters() {
    static const TZEBSQLParams none;
    return none;
}

// The facts of the sub-select at this place of the lexer; a FactsScope must
// be open.
SubSelectFacts& FactsOf(const TZEBLexer& lexer, std::int32_t statement, std::int32_t token) {
    return (*active_facts)[{&lexer, statement, token}];
}

template <typename Value, typename Find>
Value Remembered(std::optional<Value>& known, Find find) {
    if (!known) known = find();
    return *known;
}

}  // namespace

namespace {
// The facts of this thread's outermost scope, emptied when it ends: a
// statement run once per reading opens one each time.
thread_local std::map<SubSelectKey, SubSelectFacts> outermost_facts;
}  // namespace

TZEBSubSelectFactsScope::TZEBSubSelectFactsScope() {
    if (active_facts == nullptr) {
        owns_ = true;
        outermost_facts.clear();
        active_facts = &outermost_facts;
    }
}

TZEBSubSelectFactsScope::~TZEBSubSelectFactsScope() {
    if (owns_) {
        active_facts = nullptr;
        statement_runs_again = false;
        outermost_facts.clear();
    }
}

bool TZEBSubSelectFactsScope::SawSubSelects() const noexcept {
    return owns_ && !outermost_facts.empty();
}

void TZEBSubSelectFactsScope::BeginStatementRun(bool runs_again) {
    if (!owns_) return;
    statement_run = last_statement_run.fetch_add(1, std::memory_order_relaxed) + 1;
    statement_runs_again = runs_again;
}

TZEBSubSelectFactory SetSubSelectFactory(TZEBSubSelectFactory factory) {
    return std::exchange(InstalledFactory(), std::move(factory));
}

std::unique_ptr<TZEBSQLCursorCommand> CreateSubSelect(TZEBLexer& lexer, TZEBSQLQuery& query) {
    const TZEBSubSelectFactory& factory = InstalledFactory();
    if (!factory) return TZEBSQLCommand::Create<TZEBSQLUnion>(lexer, query);
    std::unique_ptr<TZEBSQLCursorCommand> statement = factory(lexer, query);
    if (!statement) throw EZEBException(core_error::kNotImplemented);
    return statement;
}

// ---- Lexer position ---------------------------------------------------------------------

// Puts the lexer at the start of the sub-select for one compilation and back
// where it was afterwards, however the compilation ends: the enclosing
// statement's parser or the expression being evaluated may still be reading
// it. The sub-select's own statement gets its token position back too.
class TZEBSQLSubquery::LexerAtStart {
  public:
    explicit LexerAtStart(const TZEBSQLSubquery& node)
        : lexer_(node.lexer_),
          saved_statement_(lexer_.GetCommandIndex()),
          saved_token_(lexer_.GetTokenPosition()) {
        lexer_.SetCommandIndex(node.start_statement_);
        start_statement_token_ = lexer_.GetTokenPosition();
        lexer_.SetTokenPosition(node.start_token_);
    }
    ~LexerAtStart() {
        lexer_.SetTokenPosition(start_statement_token_);
        lexer_.SetCommandIndex(saved_statement_);
        lexer_.SetTokenPosition(saved_token_);
    }
    LexerAtStart(const LexerAtStart&) = delete;
    LexerAtStart& operator=(const LexerAtStart&) = delete;

  private:
    TZEBLexer& lexer_;
    std::int32_t saved_statement_;
    std::int32_t saved_token_;
    std::int32_t start_statement_token_ = 0;
};

// ---- The result held in memory ---------------------------------------------------------------

namespace {

using S = TZEBStorageType;

bool IsAnsiText(S type) {
    return type == S::Char || type == S::String;
}

// Types whose values of one kind sort by CompareValueBuffers into one order
// that its equality agrees with: integers of every width, dates, times and
// floating-point numbers (when none is NaN, which compares equal to all).
enum class SortKind : std::uint8_t { None, Integer, Date, Time, DateTime, Float };

SortKind SortKindOf(const TZEBVariant& value) {
    const S type = value.StorageType();
    if (detail::IsIntegerType(type)) return SortKind::Integer;
    switch (type) {
        case S::Date:
            return SortKind::Date;
        case S::Time:
            return SortKind::Time;
        case S::DateTime:
            return SortKind::DateTime;
        case S::Float:
        case S::Currency:
            if (value.Size() < 8) return SortKind::None;
            double number;
            std::memcpy(&number, value.Data(), sizeof number);
            return std::isnan(number) ? SortKind::None : SortKind::Float;
        default:
            return SortKind::None;
    }
}

TZEBCompareResult CompareStored(const TZEBVariant& a, const TZEBVariant& b) {
    return CompareValueBuffers(a.Data(), b.Data(), a.StorageType(), b.StorageType(), a.IsNull(),
                               b.IsNull(), -1, false, a.Size(), b.Size());
}

// An 8-bit text as the comparison of texts reads it: up to its first zero,
// or its size.
std::string_view TextOf(const TZEBVariant& value) {
    const auto* text = static_cast<const char*>(value.Data());
    if (text == nullptr) return {};
    const std::size_t size = value.Size() < 0
                                 ? std::strlen(text)
                                 : ::strnlen(text, static_cast<std::size_t>(value.Size()));
    return {text, size};
}

}  // namespace

// The rows of a self-contained sub-select as its evaluations need them: the
// first row, the number of rows, and the values of the first column, kept so
// that IN finds a value without reading them all where their types allow.
class TZEBSQLSubquery::HeldResult {
  public:
    // More rows stay in the statement's dataset: memory is not spent on a
    // result of that size.
    static constexpr std::int64_t kMostRows = 250000;

    // Reads the result from its first row; with whole_column every row's
    // first value, else the first row only (EXISTS). False when the result
    // has more than kMostRows rows.
    bool Read(TZEBDataSet& result, bool whole_column) {
        field_count_ = result.FieldCount();
        complete_ = whole_column;
        keys_only_ = whole_column;
        if (TZEBCursor* cursor = result.Cursor(); cursor != nullptr && ShowsPlainFields(*cursor)) {
            // Record by record from the result's cursor into a buffer of its
            // own: no dataset buffers, events or field objects. The dataset
            // reads the result again from its first row when asked.
            MemBlock record(std::max<std::int32_t>(cursor->RecordBufferSize, 1), true);
            void* const saved = cursor->CurrentRecordBuffer;
            auto restore = rtl::OnExit([cursor, saved] { cursor->CurrentRecordBuffer = saved; });
            cursor->CurrentRecordBuffer = record.get();
            cursor->First();
            return ReadRows(
                whole_column,
                [cursor](bool) {
                    const db::TGetResult got = cursor->GetRecord(db::TGetMode::gmNext);
                    if (got == db::TGetResult::grError)
                        throw EZEBException(frontend_error::kRecordNotRetrieved);
                    return got == db::TGetResult::grOK;
                },
                [cursor](TZEBVariant& value, int field_no) {
                    cursor->GetFieldValue(value, field_no, false);
                });
        }
        return ReadRows(
            whole_column,
            [&result](bool first) {
                if (first)
                    result.First();
                else
                    result.Next();
                return !result.Eof();
            },
            [&result](TZEBVariant& value, int field_no) {
                result.ReadFieldValue(value, field_no, false);
            });
    }

    // Steps with next_row(first) to each row and reads its fields with
    // read_field(value, field_no).
    template <typename NextRow, typename ReadField>
    bool ReadRows(bool whole_column, NextRow next_row, ReadField read_field) {
        TZEBVariant value;
        for (bool first = true; next_row(first); first = false) {
            if (rows_ == 0) {
                first_row_.resize(static_cast<std::size_t>(std::max(field_count_, 0)));
                for (int i = 0; i < field_count_; ++i)
                    read_field(first_row_[static_cast<std::size_t>(i)], i);
            }
            ++rows_;
            if (!whole_column) return true;
            if (rows_ > kMostRows) return false;
            if (field_count_ == 0) continue;
            read_field(value, 0);
            TakeValue(value);
        }
        Organise();
        return true;
    }

    // The cursor shows the dataset's fields and none is a BLOB (a BLOB
    // value is read through the dataset's streams).
    bool ShowsPlainFields(const TZEBCursor& cursor) const {
        const TZEBFieldDefs* fields = cursor.VisibleFieldDefs.get();
        if (fields == nullptr || fields->GetCount() != field_count_) return false;
        for (std::int32_t i = 0; i < fields->GetCount(); ++i)
            if (IsBlobDataType(fields->GetFieldDef(i).DataType)) return false;
        return true;
    }

    // Empty again, its room kept, for the next result read into it.
    void Clear() {
        rows_ = 0;
        has_null_ = false;
        values_.clear();
        search_ = Search::Linear;
        sort_kind_ = SortKind::None;
        keys_.clear();
        key_type_ = S::None;
        texts_.clear();
    }

    // Row by row from rows read where they lie: Start, TakeRow for each row
    // (false once the result grows beyond kMostRows), Finish.
    void Start(int field_count, bool whole_column) {
        field_count_ = field_count;
        complete_ = whole_column;
        keys_only_ = whole_column;
    }
    bool TakeRow(const std::vector<TZEBVariant>& row) {
        if (rows_ == 0) {
            first_row_.resize(row.size());
            for (std::size_t i = 0; i < row.size(); ++i) first_row_[i].Assign(row[i], true);
        }
        ++rows_;
        if (!complete_) return true;
        if (rows_ > kMostRows) return false;
        if (field_count_ > 0) TakeValue(row.front());
        return true;
    }
    void Finish() {
        if (complete_) Organise();
    }

    std::int64_t Rows() const noexcept { return rows_; }
    int FieldCount() const noexcept { return field_count_; }
    const std::vector<TZEBVariant>& FirstRow() const noexcept { return first_row_; }
    // Every value of the first column is held (not EXISTS's first row only).
    bool Complete() const noexcept { return complete_; }

    // A value of the first column equals value, NULL equal to NULL: what a
    // search of the column with "=" finds.
    bool Contains(const TZEBVariant& value) const {
        if (value.IsNull()) return has_null_;
        if (search_ == Search::Integers) {
            std::int64_t key = 0;
            if (IntegerKey(value, key)) return std::binary_search(keys_.begin(), keys_.end(), key);
            return AnyHolds(TZEBExprOperator::Equal, value);
        }
        if (search_ == Search::Sorted && SortKindOf(value) == sort_kind_) {
            const auto at =
                std::lower_bound(values_.begin(), values_.end(), value,
                                 [](const TZEBVariant& held, const TZEBVariant& sought) {
                                     return CompareStored(held, sought) == TZEBCompareResult::Less;
                                 });
            return at != values_.end() && CompareStored(*at, value) == TZEBCompareResult::Equal;
        }
        if (search_ == Search::Texts && IsAnsiText(value.StorageType()))
            return texts_.contains(std::string(TextOf(value)));
        return AnyHolds(TZEBExprOperator::Equal, value);
    }

    // Some value of the first column compares so with value (column value
    // first, NULL the lowest value).
    bool AnyHolds(TZEBExprOperator code, const TZEBVariant& value) const {
        if (has_null_ && ComparisonHolds(code, TZEBVariant(), value, false)) return true;
        if (keys_only_) {
            TZEBVariant held;
            for (const std::int64_t key : keys_) {
                KeyValue(key, held);
                if (ComparisonHolds(code, held, value, false)) return true;
            }
            return false;
        }
        return std::any_of(values_.begin(), values_.end(), [&](const TZEBVariant& held) {
            return ComparisonHolds(code, held, value, false);
        });
    }

  private:
    enum class Search : std::uint8_t { Linear, Sorted, Integers, Texts };

    // An integer of any width as the comparison of two integers reads it:
    // false for a value it would not compare that way.
    static bool IntegerKey(const TZEBVariant& value, std::int64_t& key) {
        const S type = value.StorageType();
        if (!detail::IsIntegerType(type) || value.IsNull() || value.Data() == nullptr ||
            (value.Size() >= 0 && value.Size() < detail::IntegerWidth(type)))
            return false;
        key = detail::IntegerAt(value.Data(), type);
        return true;
    }

    // Integers are searched as plain 64-bit numbers, which is how two
    // integers of any widths compare.
    bool KeyIntegers() {
        keys_.reserve(values_.size());
        for (const TZEBVariant& value : values_) {
            std::int64_t key = 0;
            if (!IntegerKey(value, key)) {
                keys_.clear();
                return false;
            }
            keys_.push_back(key);
        }
        std::sort(keys_.begin(), keys_.end());
        return true;
    }

    // A column of integers of one storage type is held as plain numbers
    // while it holds nothing else, without a value buffer for each; the first
    // other value turns the numbers back into values of that type.
    void TakeValue(const TZEBVariant& value) {
        if (keys_only_) {
            std::int64_t key = 0;
            if (value.IsNull()) {
                has_null_ = true;
                return;
            }
            if (IntegerKey(value, key) && (keys_.empty() || value.StorageType() == key_type_)) {
                key_type_ = value.StorageType();
                keys_.push_back(key);
                return;
            }
            keys_only_ = false;
            values_.reserve(keys_.size() + 1);
            for (const std::int64_t held : keys_) KeyValue(held, values_.emplace_back());
            keys_.clear();
        }
        values_.emplace_back().Assign(value, true);
    }

    // The value a held number stands for: its bytes in the width of its type.
    void KeyValue(std::int64_t key, TZEBVariant& value) const {
        unsigned char bytes[8];
        const std::int32_t width = detail::IntegerWidth(key_type_);
        for (std::int32_t i = 0; i < width; ++i)
            bytes[i] = static_cast<unsigned char>(static_cast<std::uint64_t>(key) >> (8 * i));
        value.SetBuffer(bytes, width, true, key_type_);
    }

    // NULLs are noted apart; the other values are sorted when they are all of
    // one sort kind, or hashed when they are all 8-bit texts.
    void Organise() {
        if (keys_only_) {
            std::sort(keys_.begin(), keys_.end());
            if (!keys_.empty()) search_ = Search::Integers;
            return;
        }
        const auto nulls = std::remove_if(values_.begin(), values_.end(),
                                          [](const TZEBVariant& value) { return value.IsNull(); });
        has_null_ = has_null_ || nulls != values_.end();
        values_.erase(nulls, values_.end());
        if (values_.empty()) return;
        const SortKind kind = SortKindOf(values_.front());
        if (kind != SortKind::None &&
            std::all_of(values_.begin(), values_.end(),
                        [kind](const TZEBVariant& value) { return SortKindOf(value) == kind; })) {
            if (kind == SortKind::Integer && KeyIntegers()) {
                search_ = Search::Integers;
                return;
            }
            std::sort(values_.begin(), values_.end(),
                      [](const TZEBVariant& a, const TZEBVariant& b) {
                          return CompareStored(a, b) == TZEBCompareResult::Less;
                      });
            sort_kind_ = kind;
            search_ = Search::Sorted;
            return;
        }
        if (std::all_of(values_.begin(), values_.end(),
                        [](const TZEBVariant& value) { return IsAnsiText(value.StorageType()); })) {
            for (const TZEBVariant& value : values_) texts_.emplace(TextOf(value));
            search_ = Search::Texts;
        }
    }

    int field_count_ = 0;
    std::int64_t rows_ = 0;
    bool complete_ = false;
    bool has_null_ = false;
    std::vector<TZEBVariant> first_row_;
    // The non-NULL values of the first column.
    std::vector<TZEBVariant> values_;
    Search search_ = Search::Linear;
    SortKind sort_kind_ = SortKind::None;
    // The integers of the first column, sorted (Search::Integers); while
    // keys_only_, every value of the column, all of type key_type_.
    std::vector<std::int64_t> keys_;
    bool keys_only_ = false;
    S key_type_ = S::None;
    std::unordered_set<std::string> texts_;
};

// ---- TZEBSQLSubquery ------------------------------------------------------------------------

TZEBSQLSubquery::TZEBSQLSubquery(bool single_column, bool single_row, TZEBLexer& lexer,
                                 TZEBSQLQuery& query)
    : TZEBExprNodeSubquery(single_column, single_row),
      lexer_(lexer),
      query_(query),
      start_statement_(lexer.GetCommandIndex()),
      start_token_(lexer.GetTokenPosition()) {
    TZEBSubSelectFactsScope scope;
    SubSelectFacts& facts = FactsOf(lexer_, start_statement_, start_token_);
    if (facts.correlated && facts.end_token) {
        // The same text at the same place parsed before: the lexer only has
        // to get past it. Each enclosing sub-select is parsed more than once
        // (to learn its facts, to run it), and parsing this one again each
        // time would make the work grow with the square of the depth. A
        // statement that runs this one parses it when it first runs.
        CountOwnParameters(*facts.end_token);
        lexer_.SetTokenPosition(*facts.end_token);
        is_correlated_ = *facts.correlated;
        correlation_known_ = true;
        return;
    }
    // Parsing it once is what moves the lexer past the sub-select.
    std::unique_ptr<TZEBSQLCursorCommand> parsed = CreateSubSelect(lexer_, query_);
    if (lexer_.GetCommandIndex() == start_statement_) facts.end_token = lexer_.GetTokenPosition();
    bool tree_built = false;
    if (!facts.correlated) {
        // One tree, built without an enclosing query, tells whether the
        // sub-select needs one, and the type and size of its first field.
        // A self-contained sub-select reads nothing of an enclosing query,
        // so this tree is the one it runs.
        const std::uint64_t found_by_table_name = FieldsFoundByTableName();
        LexerAtStart at_start(*this);
        TZEBAO* tree = parsed->BuildOperatorTree(query_, true, nullptr, nullptr, true);
        tree_built = true;
        facts.correlated =
            !parsed->ConditionsConsumed() || FieldsFoundByTableName() != found_by_table_name;
        try {
            if (tree != nullptr) {
                const std::int32_t field_no = tree->GetProjectedFieldNo(0);
                facts.data_type = tree->GetFieldDataType(field_no);
                facts.data_size = tree->GetFieldSize(field_no);
            }
        } catch (const std::exception&) {
            // Asked for, GetDataType and GetDataSize raise it then.
        }
    }
    is_correlated_ = *facts.correlated;
    correlation_known_ = true;
    // A self-contained sub-select runs once: this statement is the one that
    // runs, so that it is not compiled once more.
    if (!is_correlated_) {
        if (tree_built) parsed->UseBuiltTree();
        parsed_ = std::move(parsed);
    }
    if (facts.end_token) CountOwnParameters(*facts.end_token);
}

void TZEBSQLSubquery::CountOwnParameters(std::int32_t end_token) {
    parameter_tokens_ = lexer_.ParameterTokensBetween(start_statement_, start_token_, end_token);
}

TZEBSQLSubquery::~TZEBSQLSubquery() = default;

namespace {

// The outer cursor's current record is lent to the sub-select while it runs,
// and given back however the run ends.
class OuterRecordLent {
  public:
    explicit OuterRecordLent(TZEBCursor* outer)
        : outer_(outer), saved_(outer != nullptr ? outer->CurrentRecordBuffer : nullptr) {}
    ~OuterRecordLent() {
        if (outer_ != nullptr) outer_->CurrentRecordBuffer = saved_;
    }
    OuterRecordLent(const OuterRecordLent&) = delete;
    OuterRecordLent& operator=(const OuterRecordLent&) = delete;

    void Lend(const void* record) {
        if (outer_ != nullptr) outer_->CurrentRecordBuffer = const_cast<void*>(record);
    }

  private:
    TZEBCursor* outer_;
    void* saved_;
};

}  // namespace

void TZEBSQLSubquery::PrepareStatement(bool keep) {
    if (keep && statement_ != nullptr && statement_->KeepsResult()) {
        // The parameters inside the sub-select take this run's values.
        const TZEBSQLParams* params = parameter_tokens_ > 0 ? query_.SQLParams() : &NoParameters();
        if (params != nullptr && statement_->Rebind(*params)) return;
    }
    statement_.reset();
    // The tree the construction built reads nothing of an enclosing query
    // either way.
    statement_ = parsed_ ? std::move(parsed_) : CreateSubSelect(lexer_, query_);
    if (keep) statement_->ExpectRunsAgain();
}

bool TZEBSQLSubquery::RunKeptForOuterRow(const Action& action) {
    // Kept for the enclosing query's cursor, operator and row buffer its tree
    // was bound to, in this run of the statement: a table's structure may
    // change between runs.
    const bool stands = statement_ != nullptr && statement_->KeepsResult() &&
                        kept_outer_.cursor == outer_cursor_ && kept_outer_.op == outer_operator_ &&
                        kept_outer_.buffer == outer_buffer_ && kept_outer_.run == statement_run;
    if (!stands) {
        statement_.reset();
        return false;
    }
    OuterRecordLent outer_record(outer_cursor_);
    outer_record.Lend(outer_buffer_);
    try {
        // The row around reads as the last one did where the tree reads it:
        // the last fill is this row's answer.
        if (!statement_->LastFillServes()) {
            const TZEBSQLParams* params =
                parameter_tokens_ > 0 ? query_.SQLParams() : &NoParameters();
            if (params == nullptr || !statement_->Rebind(*params)) {
                statement_.reset();
                return false;
            }
            Execute(false);
        }
        action(statement_->GetResultDataSet());
    } catch (...) {
        // Whatever failed is found again by a statement compiled anew, which
        // raises it as before; this node compiles one for every row from now
        // on.
        statement_.reset();
        keeps_for_outer_rows_ = false;
        return false;
    }
    return true;
}

void TZEBSQLSubquery::Run(const Action& action) {
    if (!is_correlated_ && executed_) {
        action(statement_->GetResultDataSet());
        return;
    }
    // A correlated statement kept from the last evaluation runs again with
    // the enclosing query's row as it is now.
    if (is_correlated_ && keeps_for_outer_rows_ && RunKeptForOuterRow(action)) return;
    TZEBSubSelectFactsScope scope;
    LexerAtStart at_start(*this);
    OuterRecordLent outer_record(outer_cursor_);
    // A correlated statement lives for one run, unless its tree is kept for
    // the next row. A self-contained one that failed to run goes too, so that
    // the next evaluation raises again instead of reading a result that was
    // never checked.
    const bool for_outer_rows = is_correlated_ && keeps_for_outer_rows_;
    auto release = rtl::OnExit([this, for_outer_rows] {
        const bool ran = executed_;
        const bool kept =
            for_outer_rows && ran && statement_ != nullptr && statement_->KeepsResult();
        if ((is_correlated_ && !kept) || !executed_) {
            statement_.reset();
            executed_ = false;
        }
        if (kept) {
            kept_outer_ = {outer_cursor_, outer_operator_, outer_buffer_, statement_run};
            executed_ = false;
        } else if (for_outer_rows && ran) {
            // A tree that cannot be filled again is compiled for each row,
            // as it always was.
            keeps_for_outer_rows_ = false;
        }
    });
    executed_ = false;
    answer_cached_ = false;
    result_indexed_ = false;
    const bool keep = KeepsStatement();
    if (keep) {
        PrepareStatement(true);
    } else {
        statement_.reset();
        statement_ = parsed_ ? std::move(parsed_) : CreateSubSelect(lexer_, query_);
        if (for_outer_rows) statement_->ExpectRunsAgainForOuterRows();
    }
    outer_record.Lend(outer_buffer_);
    {
        const bool was_inside = std::exchange(inside_kept_statement, keep);
        auto restore = rtl::OnExit([was_inside] { inside_kept_statement = was_inside; });
        Execute(keep);
    }
    executed_ = true;
    action(statement_->GetResultDataSet());
}

namespace {

// What a result table's column keeps of a value: its storage type and size,
// found once per column rather than once per value.
struct ColumnKeeps {
    S type = S::None;
    std::int32_t size = 0;
};

// A result table gives the value back as it is: the field's own storage
// type, and an 8-bit text no longer than the field. Any other value would be
// converted or cut on its way into the table.
bool KeptAsItIs(const TZEBVariant& value, const ColumnKeeps& column) {
    if (value.IsNull()) return true;
    const S type = value.StorageType();
    if (type != column.type || IsBlobStorageType(type)) return false;
    if (type == S::String) return TextOf(value).size() <= static_cast<std::size_t>(column.size);
    return !IsStringStorageType(type) && type != S::Bytes && type != S::VarBytes;
}

}  // namespace

void TZEBSQLSubquery::CheckHeldShape(const HeldResult& held) const {
    if (SingleColumn && held.FieldCount() != 1)
        throw EZEBException(frontend_error::kSubqueryNotOneField, kNotOneField,
                            {held.FieldCount()});
    if (SingleRow) {
        if (held.Rows() == 0) throw EZEBException(frontend_error::kSubqueryWithoutRows);
        if (held.Rows() > 1) throw EZEBException(frontend_error::kSubqueryNotOneRow);
    }
}

bool TZEBSQLSubquery::ReadInPlace() {
    // A tree built already that is no view over a table is run as it is.
    if (parsed_ != nullptr) {
        TZEBAO* built = parsed_->OperatorTree();
        if (built != nullptr && dynamic_cast<TZEBAOTableExpr*>(built) == nullptr) return false;
    }
    TZEBSubSelectFactsScope scope;
    LexerAtStart at_start(*this);
    OuterRecordLent outer_record(outer_cursor_);
    std::unique_ptr<TZEBSQLCursorCommand> statement =
        parsed_ ? std::move(parsed_) : CreateSubSelect(lexer_, query_);
    outer_record.Lend(outer_buffer_);
    auto held = std::make_unique<HeldResult>();
    std::vector<TZEBVariant> row;
    std::vector<ColumnKeeps> columns;
    // Every row is read and every value computed, as the copy into a result
    // table would, so that a failing value raises as it did there.
    bool as_it_is = true;
    const bool walked = statement->ReadRowsInPlace(
        query_, true, outer_cursor_, outer_operator_,
        [&](TZEBAO& root, const std::vector<std::int32_t>& shown) {
            held->Start(static_cast<int>(shown.size()), SingleColumn);
            row.resize(shown.size());
            columns.resize(shown.size());
            for (std::size_t i = 0; i < shown.size(); ++i) {
                const TZEBFieldLink& field = root.Field(shown[i]);
                columns[i] = {DataTypeToStorageType(field.DataType), field.Size};
            }
        },
        [&](TZEBAO& root, const std::vector<std::int32_t>& shown) {
            for (std::size_t i = 0; i < shown.size(); ++i) {
                root.GetFieldValue(row[i], shown[i], true);
                if (!KeptAsItIs(row[i], columns[i])) as_it_is = false;
            }
            // Values a table would change, or too many rows to hold: the
            // statement's own result table takes them.
            return as_it_is && held->TakeRow(row);
        });
    if (!walked) {
        // The tree just built is the one Run executes.
        parsed_ = std::move(statement);
        return false;
    }
    statement.reset();
    if (!as_it_is || held->Rows() > HeldResult::kMostRows) {
        reads_in_place_ = false;
        return false;
    }
    CheckHeldShape(*held);
    held->Finish();
    held_ = std::move(held);
    return true;
}

struct TZEBSQLSubquery::KeptRead {
    std::vector<TZEBVariant> row;
    std::vector<ColumnKeeps> columns;
    bool as_it_is = true;
};

void TZEBSQLSubquery::MakeRoomForKeptReads() {
    // The room the next runs read into is made once, as the statement is
    // kept, from the row read now: a run then allocates nothing for it.
    if (!kept_read_) kept_read_ = std::make_unique<KeptRead>();
    KeptRead& read = *kept_read_;
    const auto fields = static_cast<std::size_t>(std::max(held_->FieldCount(), 0));
    read.row.resize(fields);
    read.columns.resize(fields);
    if (held_->Rows() == 0) return;
    for (std::size_t i = 0; i < fields && i < held_->FirstRow().size(); ++i)
        read.row[i].Assign(held_->FirstRow()[i], true);
}

bool TZEBSQLSubquery::ReadKeptInPlace() {
    // Rebind takes the kept tables out of their parking once: it is called
    // only for a statement that is read here.
    if (statement_ == nullptr || !statement_->ReadsKeptRowsInPlace()) return false;
    // The parameters inside the sub-select take this run's values.
    const TZEBSQLParams* params = parameter_tokens_ > 0 ? query_.SQLParams() : &NoParameters();
    if (params == nullptr || !statement_->Rebind(*params)) return false;
    TZEBSubSelectFactsScope scope;
    if (!kept_read_) kept_read_ = std::make_unique<KeptRead>();
    KeptRead& read = *kept_read_;
    std::unique_ptr<HeldResult> held =
        spare_held_ ? std::move(spare_held_) : std::make_unique<HeldResult>();
    held->Clear();
    read.as_it_is = true;
    bool walked = false;
    {
        // The sub-selects inside a kept statement keep theirs too.
        const bool was_inside = std::exchange(inside_kept_statement, true);
        auto restore = rtl::OnExit([was_inside] { inside_kept_statement = was_inside; });
        // A statement that failed to run goes, so that the next evaluation
        // raises again instead of reading a result that was never checked.
        // (A try block rather than a failure guard: it costs a nested
        // level's run nothing.)
        // A scalar is answered from the first row: the rest are only
        // counted. IN and the quantified comparisons search every value.
        struct Target {
            KeptRead& read;
            HeldResult& held;
            bool whole_column;
        } target{read, *held, SingleColumn && !SingleRow};
        // Each function object holds one pointer: no allocation a run.
        try {
            walked = statement_->ReadKeptRowsInPlace(
                query_,
                [at = &target](TZEBAO& root, const std::vector<std::int32_t>& shown) {
                    at->held.Start(static_cast<int>(shown.size()), at->whole_column);
                    at->read.row.resize(shown.size());
                    at->read.columns.resize(shown.size());
                    for (std::size_t i = 0; i < shown.size(); ++i) {
                        const TZEBFieldLink& field = root.Field(shown[i]);
                        at->read.columns[i] = {DataTypeToStorageType(field.DataType), field.Size};
                    }
                },
                [at = &target](TZEBAO& root, const std::vector<std::int32_t>& shown) {
                    KeptRead& read = at->read;
                    for (std::size_t i = 0; i < shown.size(); ++i) {
                        root.GetFieldValue(read.row[i], shown[i], true);
                        if (!KeptAsItIs(read.row[i], read.columns[i])) read.as_it_is = false;
                    }
                    // Values a table would change, or too many rows to hold: the
                    // statement's own result table takes them.
                    return read.as_it_is && at->held.TakeRow(read.row);
                });
        } catch (...) {
            statement_.reset();
            throw;
        }
    }
    if (!walked) return false;
    if (!read.as_it_is || held->Rows() > HeldResult::kMostRows) {
        // Its tables parked again, the kept statement is rebound by Run and
        // fills its result table, from now on read back from there.
        reads_kept_in_place_ = false;
        return false;
    }
    try {
        CheckHeldShape(*held);
    } catch (...) {
        statement_.reset();
        throw;
    }
    held->Finish();
    held_ = std::move(held);
    return true;
}

bool TZEBSQLSubquery::WorthKeeping(std::int64_t rows) const {
    return rows <= kRowsWorthKeeping || (keeps_as_view_ && reads_kept_in_place_);
}

bool TZEBSQLSubquery::KeepsStatement() const {
    return !is_correlated_ && statement_runs_again && few_rows_ &&
           (ran_before_ || inside_kept_statement);
}

void TZEBSQLSubquery::ForgetEarlierRun() {
    // The enclosing statement's tree was kept from an earlier run: it runs
    // again and again, so this node's statement is worth keeping.
    if (result_run_ != 0) ran_before_ = true;
    result_run_ = statement_run;
    // A few rows read from a kept statement leave their room to the next
    // run's; a larger result gives its memory back.
    if (held_ && held_->Rows() <= kRowsWorthKeeping) spare_held_ = std::move(held_);
    held_.reset();
    in_statement_ = false;
    // A kept statement stays, to run again.
    executed_ = false;
    answer_cached_ = false;
    result_indexed_ = false;
}

const TZEBSQLSubquery::HeldResult* TZEBSQLSubquery::Held() {
    if (is_correlated_) return held_.get();
    if (result_run_ != statement_run) ForgetEarlierRun();
    if (in_statement_) return held_.get();
    if (held_) return held_.get();
    // A statement kept for the next run keeps its tree: a result read in
    // place would spend it. The first run of a statement reads in place: the
    // statement may never run again.
    const bool keep = KeepsStatement();
    if (!keep) {
        // A statement kept before but not worth keeping now lets its table go.
        statement_.reset();
        if (reads_in_place_ && ReadInPlace()) {
            few_rows_ = WorthKeeping(held_->Rows());
            return held_.get();
        }
    } else if (reads_kept_in_place_ && ReadKeptInPlace()) {
        // Read where they lie, rows cost no more kept than compiled anew.
        few_rows_ = true;
        return held_.get();
    }
    Run([this](TZEBDataSet* result) {
        auto held = std::make_unique<HeldResult>();
        if (result == nullptr || !held->Read(*result, SingleColumn)) {
            in_statement_ = true;
            few_rows_ = false;
            return;
        }
        held_ = std::move(held);
    });
    if (held_) {
        // A statement kept now shows whether its kept tree reads its rows in
        // place from the next run on.
        if (keep) {
            keeps_as_view_ = statement_ != nullptr && statement_->KeepsResult() &&
                             statement_->ReadsKeptRowsInPlace();
            if (keeps_as_view_) MakeRoomForKeptReads();
        }
        few_rows_ = WorthKeeping(held_->Rows());
        // Its answers are in memory: the statement, its tree, temporary
        // table and table handles are not needed any more in this run, and
        // only a statement kept for the next run stays.
        if (statement_ != nullptr && !statement_->KeepsResult()) statement_.reset();
        executed_ = false;
    }
    return held_.get();
}

void TZEBSQLSubquery::Execute(bool keep) {
    bool read_only = false;
    if (keep) {
        statement_->Execute(query_, true, false, read_only, nullptr, nullptr);
        // A kept statement counts the parameters of its own text, not those
        // of the statement around it.
        if (parameter_tokens_ >= 0) statement_->SetParameterTokens(parameter_tokens_);
    } else {
        // A tree kept for the next outer row is read only, as any other kept
        // tree.
        const bool for_outer_rows = is_correlated_ && keeps_for_outer_rows_;
        statement_->Execute(query_, true, !for_outer_rows, read_only, outer_cursor_,
                            outer_operator_);
        // The kept tree's constants stand for the sub-select's own
        // parameters, not those of the statement around it.
        if (for_outer_rows && parameter_tokens_ >= 0)
            statement_->SetParameterTokens(parameter_tokens_);
    }
    TZEBDataSet* result = statement_->GetResultDataSet();
    if (SingleColumn) {
        const int count = NeedResult(result).FieldCount();
        if (count != 1)
            throw EZEBException(frontend_error::kSubqueryNotOneField, kNotOneField, {count});
    }
    if (SingleRow) {
        TZEBDataSet& rows = NeedResult(result);
        rows.First();
        if (rows.Eof()) throw EZEBException(frontend_error::kSubqueryWithoutRows);
        rows.Next();
        if (!rows.Eof()) throw EZEBException(frontend_error::kSubqueryNotOneRow);
    }
}

TZEBVariant& TZEBSQLSubquery::GetValue() {
    if (const HeldResult* held = Held()) {
        if (held->Rows() == 0) {
            scalar_value_.SetNull();
        } else {
            if (held->FirstRow().empty())
                throw EZEBException(frontend_error::kSubqueryNotOneField, kNotOneField, {0});
            scalar_value_.Assign(held->FirstRow().front(), true);
        }
        return scalar_value_;
    }
    Run([this](TZEBDataSet* result) {
        TZEBDataSet& rows = NeedResult(result);
        rows.First();
        if (rows.Eof())
            scalar_value_.SetNull();
        else
            rows.ReadFieldValue(scalar_value_, 0, false);
    });
    return scalar_value_;
}

void TZEBSQLSubquery::EvaluateRow() {
    if (const HeldResult* held = Held()) {
        row_values_.resize(static_cast<std::size_t>(std::max(held->FieldCount(), 0)));
        for (std::size_t i = 0; i < row_values_.size(); ++i) {
            if (held->Rows() == 0)
                row_values_[i].SetNull();
            else
                row_values_[i].Assign(held->FirstRow()[i], true);
        }
        return;
    }
    Run([this](TZEBDataSet* result) {
        const int count = result != nullptr ? result->FieldCount() : 0;
        row_values_.resize(static_cast<std::size_t>(std::max(count, 0)));
        if (result != nullptr) result->First();
        if (result == nullptr || result->Eof()) {
            for (TZEBVariant& value : row_values_) value.SetNull();
            return;
        }
        for (int i = 0; i < count; ++i)
            result->ReadFieldValue(row_values_[static_cast<std::size_t>(i)], i, false);
    });
}

const TZEBVariant* TZEBSQLSubquery::GetRowValue(std::int32_t index) {
    if (index < 0 || static_cast<std::size_t>(index) >= row_values_.size()) return nullptr;
    return &row_values_[static_cast<std::size_t>(index)];
}

bool TZEBSQLSubquery::Exists() {
    if (const HeldResult* held = Held()) return held->Rows() > 0;
    bool exists = false;
    Run([&exists](TZEBDataSet* result) {
        if (result == nullptr) return;
        result->First();
        exists = !result->Eof();
    });
    return exists;
}

bool TZEBSQLSubquery::Contains(const TZEBVariant& value) {
    if (const HeldResult* held = Held(); held != nullptr && held->Complete()) {
        if (held->FieldCount() == 0)
            throw EZEBException(frontend_error::kSubqueryNotOneField, kNotOneField, {0});
        return held->Contains(value);
    }
    bool found = false;
    Run([this, &value, &found](TZEBDataSet* result) {
        TZEBDataSet& rows = NeedResult(result);
        if (is_correlated_) {
            found = LocateInFirstField(rows, Op::Equal, value);
            return;
        }
        // The same value searched again (the outer rows often repeat it) is
        // answered without a search of the result.
        if (answer_cached_ && value.Compare(last_value_) == TZEBCompareResult::Equal) {
            found = last_answer_;
            return;
        }
        answer_cached_ = false;
        IndexResultForSearches(rows);
        found = LocateInFirstField(rows, Op::Equal, value);
        last_value_.Assign(value, true);
        last_answer_ = found;
        answer_cached_ = true;
    });
    return found;
}

bool TZEBSQLSubquery::CompareQuantified(TZEBExprOperator code, std::uint8_t quantifier,
                                        const TZEBVariant& value) {
    if (!IsComparisonOperator(code))
        throw EZEBException(core_error::kComparisonOperatorUnknown, {OperatorDisplayName(code)});
    const bool all = quantifier == 1;
    if (const HeldResult* held = Held(); held != nullptr && held->Complete()) {
        if (held->FieldCount() == 0)
            throw EZEBException(frontend_error::kSubqueryNotOneField, kNotOneField, {0});
        // ALL over no rows holds: there is no row it fails for.
        if (held->Rows() == 0) return all;
        const Op sought = all ? Negated(MirroredComparison(code)) : MirroredComparison(code);
        const bool found = held->AnyHolds(sought, value);
        return all ? !found : found;
    }
    bool holds = false;
    Run([&](TZEBDataSet* result) {
        TZEBDataSet& rows = NeedResult(result);
        rows.First();
        // ALL over no rows holds: there is no row it fails for.
        if (rows.Eof()) {
            holds = all;
            return;
        }
        // ALL holds when no row breaks the comparison, ANY when one meets it.
        const Op sought = all ? Negated(MirroredComparison(code)) : MirroredComparison(code);
        const bool found = LocateInFirstField(rows, sought, value);
        holds = all ? !found : found;
    });
    return holds;
}

void TZEBSQLSubquery::IndexResultForSearches(TZEBDataSet& result) {
    if (result_indexed_) return;
    result_indexed_ = true;
    TZEBCursor* cursor = result.Cursor();
    const TZEBFieldDefs* fields = cursor != nullptr ? cursor->VisibleFieldDefs.get() : nullptr;
    if (fields == nullptr || fields->GetCount() == 0) return;
    // A few rows are read faster than an index is built.
    constexpr std::int64_t kRowsWorthAnIndex = 64;
    if (cursor->GetRecordCount() < kRowsWorthAnIndex) return;
    const TZEBFieldDef& field = fields->GetFieldDef(0);
    if (IsBlobDataType(field.DataType)) return;
    rtl::TStringList names;
    rtl::TStringList directions;
    rtl::TStringList cases;
    names.Add(field.Name());
    directions.Add("ASC");
    cases.Add("CASE");
    std::string index_name;
    bool created = false;
    try {
        cursor->CreateTemporaryIndex(names, directions, cases, index_name, created);
    } catch (const rtl::Exception&) {
        // Without the index every search reads the rows, with the same answer.
    }
}

bool TZEBSQLSubquery::LocateInFirstField(TZEBDataSet& result, TZEBExprOperator code,
                                         const TZEBVariant& value) {
    TZEBCursor* cursor = result.Cursor();
    if (cursor == nullptr) throw EZEBException(frontend_error::kLocateOnClosedDataset);
    const TZEBFieldDefs* fields = cursor->VisibleFieldDefs.get();
    if (fields == nullptr || fields->GetCount() == 0)
        throw EZEBException(frontend_error::kSubqueryNotOneField, kNotOneField, {0});
    const std::string name = fields->GetFieldDef(0).Name();
    // The search reads records into a buffer of its own, not into one the
    // dataset shows.
    MemBlock scratch(std::max<std::int32_t>(cursor->RecordBufferSize, 1), true);
    void* const saved = cursor->CurrentRecordBuffer;
    auto restore = rtl::OnExit([cursor, saved] { cursor->CurrentRecordBuffer = saved; });
    cursor->CurrentRecordBuffer = scratch.get();
    return cursor->LocateValue(name, OperatorCode(code), value);
}

template <typename Answer>
auto TZEBSQLSubquery::AskOutputField(Answer answer) {
    LexerAtStart at_start(*this);
    std::unique_ptr<TZEBSQLCursorCommand> statement = CreateSubSelect(lexer_, query_);
    // The statement owns the tree it builds.
    TZEBAO* tree = statement->BuildOperatorTree(query_, true, nullptr, nullptr, true);
    if (tree == nullptr) throw EZEBException(core_error::kExpressionTypeUnknown);
    return answer(*tree, tree->GetProjectedFieldNo(0));
}

TZEBDataType TZEBSQLSubquery::GetDataType() {
    TZEBSubSelectFactsScope scope;
    return Remembered(FactsOf(lexer_, start_statement_, start_token_).data_type, [this] {
        return AskOutputField(
            [](TZEBAO& tree, std::int32_t field_no) { return tree.GetFieldDataType(field_no); });
    });
}

std::int32_t TZEBSQLSubquery::GetDataSize() {
    TZEBSubSelectFactsScope scope;
    return Remembered(FactsOf(lexer_, start_statement_, start_token_).data_size, [this] {
        return AskOutputField(
            [](TZEBAO& tree, std::int32_t field_no) { return tree.GetFieldSize(field_no); });
    });
}

bool TZEBSQLSubquery::CanEvaluateIn(TZEBExprRowSource* op, TZEBExprRowSource*, bool, TZEBCursor*,
                                    TZEBExprRowSource* level) {
    // A self-contained sub-select reads nothing of an enclosing query: it
    // is evaluated wherever it stands, and finding that out again would
    // build its tree (and those of the sub-selects inside it) once more.
    if (correlation_known_ && !is_correlated_) return true;
    TZEBSubSelectFactsScope scope;
    LexerAtStart at_start(*this);
    std::unique_ptr<TZEBSQLCursorCommand> statement = CreateSubSelect(lexer_, query_);
    // The names the whole query around gives its tables, where op is one
    // of its inputs.
    TZEBEnclosingQueryScope enclosing(level != nullptr ? level : op);
    statement->BuildOperatorTree(query_, true, nullptr, dynamic_cast<TZEBAO*>(op), true);
    return statement->ConditionsConsumed();
}

void TZEBSQLSubquery::BindToOperator(TZEBExprRowSource* op, TZEBExprRowSource*, TZEBCursor*) {
    outer_operator_ = dynamic_cast<TZEBAO*>(op);
}

void TZEBSQLSubquery::BindToCursor(TZEBCursor* cursor, TZEBExprRowSource*, TZEBCursor*) {
    outer_cursor_ = cursor;
    SetRecordBuffer(cursor != nullptr ? cursor->CurrentRecordBuffer : nullptr, 0);
}

void TZEBSQLSubquery::SetRecordBuffer(const void* buffer, std::int32_t) {
    outer_buffer_ = buffer;
}

// ---- Parser -----------------------------------------------------------------------------------

TZEBExprNodePtr TZEBSQLSubqueryParser::ParseSubSelect(TZEBExprCompiler& compiler,
                                                      TZEBExprSubSelectForm form) {
    const bool single_column = form != TZEBExprSubSelectForm::Table;
    const bool single_row = form == TZEBExprSubSelectForm::Scalar;
    return std::make_unique<TZEBSQLSubquery>(single_column, single_row, compiler.Lexer(),
                                             *compiler.Query());
}

TZEBSQLSubqueryParser& SQLSubqueryParser() noexcept {
    static TZEBSQLSubqueryParser parser;
    return parser;
}

}  // namespace zeb
