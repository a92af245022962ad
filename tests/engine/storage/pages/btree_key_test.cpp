/*
 * Checks how index keys are laid out from record columns and how they compare, against the
 * engine's value and text comparisons. Key layouts come from column definitions or from an index
 * definition plus its field definitions. Each test builds a key layout, fills records through the
 * RecordLayout fixture, turns records into key bytes with BuildKey and compares them through
 * CompareKeys and its faster paths. Comparisons that tie inside a stored prefix are settled by
 * reading whole records from a RecordStore. The RecordStore counts those reads, so tests can tell
 * whether the records were needed. Page-number keys and the check that a key leaves room for
 * several entries per page close the file.
 */
#include "engine/storage/pages/btree_key.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>

#include "engine/core/collation.h"
#include "engine/core/error_codes.h"
#include "engine/core/field_defs.h"
#include "engine/core/index_defs.h"
#include "engine/core/string_compare.h"
#include "engine/core/value_compare.h"
#include "engine/core/zeb_exception.h"
#include "engine/storage/pages/btree_page.h"
#include "tests/support/engine/engine_error.h"
#include "tests/support/engine/record_key_fixture.h"

namespace {

using testing_support::RecordLayout;
using testing_support::RecordStore;
using testing_support::StoredId;
using zeb::EZEBException;
using zeb::TZEBRecordKeyRef;
using S = zeb::TZEBStorageType;

using testing_support::EngineErrorCode;

// Two records, their keys, and a store that holds both for settling ties.
class KeyPair {
  public:
    // The value carried with each key is a record id, and the store is the record source, so
    // prefix ties can be settled by reading records back.
    KeyPair(const RecordLayout& layout, std::vector<zeb::TZEBKeyColumnDef> columns)
        : layout_(layout),
          store_(layout.Size()),
          first(layout.NewRecord()),
          second(layout.NewRecord()) {
        // Sets offsets, key part sizes and prefix reserves for the given columns; any throw here
        // leaves the pair unusable.
        key_ref.BuildFromColumns(columns);
        key_ref.SetValueSize(zeb::kRecordIdSize);
        key_ref.SetRecordSource(&store_);
    }

    // Compares the key of `first` with the key of `second`.
    int Compare(bool settle_prefix) {
        store_.Put({1, 0}, first);
        store_.Put({2, 0}, second);
        std::vector<std::uint8_t> key1(key_ref.KeySize());
        std::vector<std::uint8_t> key2(key_ref.KeySize());
        key_ref.BuildKey(second.data(), key2.data());
        key_ref.BuildKey(first.data(), key1.data());
        const auto id2 = StoredId({2, 0});
        return key_ref.CompareKeys(key1.data(), key2.data(), id2.data(), nullptr, 0, settle_prefix);
    }
    // Non-zero only if some comparison had to read whole records from the store.
    std::int64_t RecordReads() const { return store_.Reads(); }

    // Held by reference, so the layout must outlive the pair.
    const RecordLayout& layout_;
    RecordStore store_;
    TZEBRecordKeyRef key_ref;
    std::vector<std::uint8_t> first;
    std::vector<std::uint8_t> second;
};

// Six fields with field numbers 0 to 5, as marked; tests name columns by these numbers.
RecordLayout TestLayout() {
    RecordLayout layout;
    layout
        .Add(S::Integer)         // 0
        .Add(S::String, 50)      // 1
        .Add(S::Char, 19)        // 2
        .Add(S::Char, 20)        // 3
        .Add(S::WideString, 30)  // 4
        .Add(S::Integer);        // 5
    return layout;
}

TEST(RecordKey, LaysOutWholeAndPrefixColumns) {
    const RecordLayout layout = TestLayout();
    TZEBRecordKeyRef key_ref;
    key_ref.BuildFromColumns(
        {layout.Column(0), layout.Column(2), layout.Column(3), layout.Column(4)});
    // INTEGER whole; CHAR(19) (buffer 20) whole; CHAR(20) (buffer 21) by a
    // 20-byte prefix; WIDESTRING(30) by a 20-byte prefix.
    EXPECT_EQ(key_ref.Column(0).KeyPartSize, 5);
    // CHAR(19) fits whole: flag plus its 20-byte buffer, with no reserve.
    EXPECT_EQ(key_ref.Column(1).KeyPartSize, 21);
    EXPECT_EQ(key_ref.Column(1).PrefixReserve, 0);
    // CHAR(20) is cut to a 20-byte prefix: 1 flag + 20 bytes + 2 reserve = 23.
    EXPECT_EQ(key_ref.Column(2).KeyPartSize, 23);
    EXPECT_EQ(key_ref.Column(2).PrefixReserve, 2);
    EXPECT_EQ(key_ref.Column(3).KeyPartSize, 23);
    // Offsets accumulate: 5 + 21 = 26 for the third part.
    EXPECT_EQ(key_ref.Column(2).KeyOffset, 26);
    EXPECT_EQ(key_ref.KeySize(), 5 + 21 + 23 + 23);
    // The full key keeps whole buffers instead of prefixes, e.g. 1 + 21 = 22 for CHAR(20).
    EXPECT_EQ(key_ref.FullKeySize(), 5 + 21 + 22 + 63);
    EXPECT_TRUE(key_ref.HasPrefixColumns());
    EXPECT_EQ(key_ref.CompareColumnCount(), 4);

    // The key carries the NULL flag, the first bytes of the value and zero
    // reserve bytes.
    auto record = layout.NewRecord();
    // The key's integer bytes below come out as 4, 3, 2, 1 after the flag, the value's bytes in
    // low-to-high order.
    layout.SetInt(record, 0, 0x01020304);
    layout.SetText(record, 3, std::string(20, 'x'));
    // A NULL column still takes its full key part: flag 1 followed by zero bytes.
    layout.SetNull(record, 2);
    // The buffer is filled with 0xEE first, so every byte checked below must have been written by
    // BuildKey.
    std::vector<std::uint8_t> key(key_ref.KeySize(), 0xEE);
    key_ref.BuildKey(record.data(), key.data());
    EXPECT_EQ(std::vector<std::uint8_t>(key.begin(), key.begin() + 5),
              (std::vector<std::uint8_t>{0, 4, 3, 2, 1}));
    // Offset 5 is the CHAR(19) flag, set because that column is NULL.
    EXPECT_EQ(key[5], 1);
    EXPECT_EQ(std::count(key.begin() + 6, key.begin() + 26, 0), 20);
    // Offset 26 starts the CHAR(20) part: flag 0, then 20 'x' bytes at 27..46, then the two
    // reserve bytes at 47 and 48.
    EXPECT_EQ(key[26], 0);
    EXPECT_EQ(std::string(key.begin() + 27, key.begin() + 47), std::string(20, 'x'));
    EXPECT_EQ(key[47], 0);
    EXPECT_EQ(key[48], 0);
}

// BLOB columns and names with no matching field both raise, each with its own error code.
TEST(RecordKey, RefusesColumnsThatCannotBeIndexed) {
    RecordLayout layout;
    layout.Add(S::Blob).Add(S::Integer);
    TZEBRecordKeyRef key_ref;
    EXPECT_EQ(EngineErrorCode([&] { key_ref.BuildFromColumns({layout.Column(0)}); }),
              zeb::storage_error::kBlobFieldIndexed.Code);
    zeb::TZEBKeyColumnDef missing;
    missing.FieldName = "Nowhere";
    // Checked by hand rather than through EngineErrorCode so the message text can be checked too.
    try {
        key_ref.BuildFromColumns({missing});
        FAIL();
    } catch (const EZEBException& e) {
        EXPECT_EQ(e.NativeError(), zeb::storage_error::kIndexFieldNotFound.Code);
        EXPECT_NE(std::string(e.what()).find("Cannot find index field 'Nowhere'"),
                  std::string::npos);
    }
}

// Field sizes come from stored definitions; a damaged one may declare a text of
// some two billion characters. The key layout must refuse it, not wrap.
TEST(RecordKey, RefusesKeyLayoutsBeyond32Bits) {
    // Builds one String column definition straight from a buffer size and a MaxIndexedSize,
    // bypassing field definitions.
    auto huge = [](std::int32_t buffer_size, std::int32_t max_indexed_size) {
        zeb::TZEBKeyColumnDef def;
        def.FieldName = "Text";
        def.StorageType = S::String;
        def.BufferSize = buffer_size;
        def.MaxIndexedSize = max_indexed_size;
        return def;
    };
    // Each layout overflows 32 bits in a different place; the last has two full parts of 2^30 + 1
    // bytes each, which sum to 2^31 + 2, past INT32_MAX.
    const std::vector<std::vector<zeb::TZEBKeyColumnDef>> layouts = {
        {huge(INT32_MAX, 20)},                  // the full part
        {huge(INT32_MAX, INT32_MAX - 1)},       // the prefix part
        {huge(INT32_MAX, -1)},                  // the whole value as key part
        {huge(1 << 30, 20), huge(1 << 30, 20)}  // the sum of the full parts
    };
    for (std::size_t i = 0; i < layouts.size(); ++i) {
        TZEBRecordKeyRef key_ref;
        // This is the same error code CheckKeyFitsPage raises for an oversized key; the index `i`
        // is streamed so a failure names its layout.
        EXPECT_EQ(EngineErrorCode([&] { key_ref.BuildFromColumns(layouts[i]); }), 20035) << i;
    }

    // The same refusal must come through BuildFromIndexDef, where the size comes from a field
    // definition.
    zeb::TZEBFieldDefs fields;
    zeb::TZEBFieldDef& text = fields.AddFieldDef();
    text.SetName("Text");
    text.SetDataType(zeb::TZEBDataType::String, 20);
    text.BufferSize = INT32_MAX;  // beyond what a definition may declare
    zeb::TZEBIndexDef index;
    index.SetColumnCount(1);
    index.GetColumn(0).FieldName = "Text";
    TZEBRecordKeyRef key_ref;
    EXPECT_EQ(EngineErrorCode([&] { key_ref.BuildFromIndexDef(index, &fields); }), 20035);
}

// Field names in the index are matched to field definitions without regard to case ("NAME" to
// Name, "id" to ID).
TEST(RecordKey, BuildsFromAnIndexDefinitionAndItsFields) {
    zeb::TZEBFieldDefs fields;
    auto add = [&](const char* name, zeb::TZEBDataType type, std::int32_t size) {
        zeb::TZEBFieldDef& field = fields.AddFieldDef();
        field.SetName(name);
        field.SetDataType(type, size);
    };
    add("ID", zeb::TZEBDataType::Integer, 0);
    add("Name", zeb::TZEBDataType::String, 30);
    add("Notes", zeb::TZEBDataType::Memo, 0);
    // Buffer offsets must be computed before building, as RecordOffset is copied from them.
    fields.CalcFieldOffsets();

    zeb::TZEBIndexDef index;
    index.SetColumnCount(2);
    index.GetColumn(0).FieldName = "NAME";
    index.GetColumn(0).Descending = true;
    index.GetColumn(0).CaseInsensitive = true;
    index.GetColumn(1).FieldName = "id";
    TZEBRecordKeyRef key_ref;
    key_ref.BuildFromIndexDef(index, &fields);
    ASSERT_EQ(key_ref.GetColumnCount(), 2);
    EXPECT_EQ(key_ref.Column(0).FieldNo, 1);
    EXPECT_EQ(key_ref.Column(0).RecordOffset, fields.GetFieldDef(1).BufferOffset);
    // STRING(30) is cut to the 20-byte prefix: 1 + 20 + 2 = 23.
    EXPECT_EQ(key_ref.Column(0).KeyPartSize, 23);
    EXPECT_TRUE(key_ref.Column(0).Descending);
    EXPECT_TRUE(key_ref.Column(0).CaseInsensitive);
    EXPECT_EQ(key_ref.Column(1).StorageType, S::Integer);
    EXPECT_EQ(key_ref.Column(1).KeyOffset, 23);
    // 23 for the text part plus 5 for the integer.
    EXPECT_EQ(key_ref.KeySize(), 28);
    // Full parts keep whole buffers: 32 for the text, 5 for the integer.
    EXPECT_EQ(key_ref.FullKeySize(), 32 + 5);

    // Without field definitions an index definition cannot be turned into a key.
    EXPECT_EQ(EngineErrorCode([&] { key_ref.BuildFromIndexDef(index, nullptr); }),
              zeb::storage_error::kIndexKeyWithoutDefinition.Code);
    // The same index is reused; only the second column's name changes between the failing builds.
    index.GetColumn(1).FieldName = "Notes";
    EXPECT_EQ(EngineErrorCode([&] { key_ref.BuildFromIndexDef(index, &fields); }),
              zeb::storage_error::kBlobFieldIndexed.Code);
    index.GetColumn(1).FieldName = "Missing";
    EXPECT_EQ(EngineErrorCode([&] { key_ref.BuildFromIndexDef(index, &fields); }),
              zeb::storage_error::kIndexFieldNotFound.Code);
}

// One row of the comparison table below; `fill` writes the two records before they are compared.
struct CompareCase {
    const char* name;
    std::function<void(const RecordLayout&, std::vector<std::uint8_t>&, std::vector<std::uint8_t>&)>
        fill;
    // E.g. -1 is column 0 descending and -2 is column 1 descending.
    std::vector<int> columns;  // negative: descending column -(i + 1)
    // Passed as the last argument of CompareKeys; false leaves prefix ties as equal.
    bool settle_prefix;
    int expected;
    // Whether the comparison is expected to read whole records from the store.
    bool reads_records;
};

TEST(RecordKey, ComparesAsTheColumnsSay) {
    const RecordLayout L = TestLayout();
    const std::string prefix20 = "Abcdefghijklmnopqrst";
    const std::vector<CompareCase> cases = {
        {"NULL before a value",
         [](auto& l, auto& a, auto& b) {
             // NULL sorts before any value, even a negative one.
             l.SetNull(a, 0);
             l.SetInt(b, 0, -5);
         },
         {0},
         true,
         -1,
         false},
        {"value after NULL",
         [](auto& l, auto& a, auto& b) {
             l.SetInt(a, 0, -5);
             l.SetNull(b, 0);
         },
         {0},
         true,
         1,
         false},
        {"two NULLs equal",
         [](auto& l, auto& a, auto& b) {
             l.SetNull(a, 0);
             l.SetNull(b, 0);
         },
         {0},
         true,
         0,
         false},
        {"NULL after a value descending",
         [](auto& l, auto& a, auto& b) {
             // Descending negates the whole column result, NULL included, so NULL then sorts last.
             l.SetNull(a, 0);
             l.SetInt(b, 0, 5);
         },
         {-1},
         true,
         1,
         false},
        {"descending integers",
         [](auto& l, auto& a, auto& b) {
             // 3 against 5 is -1 ascending, negated to 1 by the descending column.
             l.SetInt(a, 0, 3);
             l.SetInt(b, 0, 5);
         },
         {-1},
         true,
         1,
         false},
        {"later column decides",
         [](auto& l, auto& a, auto& b) {
             // Column 0 ties at 1, so descending column 1 decides: "a" before "b", negated to 1.
             l.SetInt(a, 0, 1);
             l.SetInt(b, 0, 1);
             l.SetText(a, 1, "a");
             l.SetText(b, 1, "b");
         },
         {0, -2},
         true,
         1,
         false},
        {"19 characters in a 50-character field compare whole",
         [&](auto& l, auto& a, auto& b) {
             // 19 characters fit within the 20-byte prefix, so the key alone decides.
             l.SetText(a, 1, prefix20.substr(0, 19));
             l.SetText(b, 1, prefix20.substr(0, 19));
         },
         {1},
         true,
         0,
         false},
        {"prefix tie in a node search is equal",
         [&](auto& l, auto& a, auto& b) {
             // Both texts share the first 20 characters and differ only at the 21st, beyond the
             // key's prefix.
             l.SetText(a, 1, prefix20 + "Y");
             l.SetText(b, 1, prefix20 + "X");
         },
         {1},
         false,
         0,
         false},
        {"prefix tie in a leaf search reads the records",
         [&](auto& l, auto& a, auto& b) {
             l.SetText(a, 1, prefix20 + "Y");
             l.SetText(b, 1, prefix20 + "X");
         },
         {1},
         true,
         1,
         true},
        {"prefix tie settled descending",
         [&](auto& l, auto& a, auto& b) {
             l.SetText(a, 1, prefix20 + "Y");
             l.SetText(b, 1, prefix20 + "X");
         },
         {-2},
         true,
         -1,
         true},
        {"a value that ends at the prefix against a longer one",
         [&](auto& l, auto& a, auto& b) {
             // Keys hold the same 20 bytes; only the records show the first text ends there, so it
             // sorts first.
             l.SetText(a, 1, prefix20);
             l.SetText(b, 1, prefix20 + "X");
         },
         {1},
         true,
         -1,
         true},
        {"CHAR(20) differing in the 20th character",
         [&](auto& l, auto& a, auto& b) {
             // The 20th character falls within the prefix ('t' against 'u'), so no records are
             // read.
             l.SetText(a, 3, prefix20);
             l.SetText(b, 3, prefix20.substr(0, 19) + "u");
         },
         {3},
         true,
         -1,
         false},
        {"CHAR(19) is indexed whole",
         [&](auto& l, auto& a, auto& b) {
             // "...rs" against "...ra": the last of 19 characters decides, as CHAR(19) is kept
             // whole in the key.
             l.SetText(a, 2, prefix20.substr(0, 19));
             l.SetText(b, 2, prefix20.substr(0, 18) + "a");
         },
         {2},
         true,
         1,
         false},
        {"wide prefix tie reads the records",
         [](auto& l, auto& a, auto& b) {
             // Both texts are 11 UTF-16 characters; a 20-byte prefix holds only the first 10, so
             // the 11th is read from the records.
             l.SetWide(a, 4, u"\u00e4\u00f6\u00fcabcdefgA");
             l.SetWide(b, 4, u"\u00e4\u00f6\u00fcabcdefgB");
         },
         {4},
         true,
         -1,
         true},
        {"wide prefix tie in a node search",
         [](auto& l, auto& a, auto& b) {
             l.SetWide(a, 4, u"\u00e4\u00f6\u00fcabcdefgA");
             l.SetWide(b, 4, u"\u00e4\u00f6\u00fcabcdefgB");
         },
         {4},
         false,
         0,
         false},
        {"wide value shorter than the prefix",
         [](auto& l, auto& a, auto& b) {
             // Both values end inside the prefix, so the key decides without reads.
             l.SetWide(a, 4, u"\u00fcber");
             l.SetWide(b, 4, u"uber");
         },
         {4},
         true,
         1,
         false},
        {"wide text order beyond Latin-1",
         [](auto& l, auto& a, auto& b) {
             // Wide text order is the collation's, not the code unit value, which would put 'z'
             // first.
             l.SetWide(a, 4, u"\u0100");
             l.SetWide(b, 4, u"z");
         },
         {4},
         true,
         1,
         false},
        {"text order is the collation's",
         [](auto& l, auto& a, auto& b) {
             // Byte order alone would put the first text second, as its second byte is above 'u'.
             l.SetText(a, 1, "M\xFCller");
             l.SetText(b, 1, "Mullers");
         },
         {1},
         true,
         -1,
         false},
    };
    // Each case builds a fresh pair, so read counts do not carry over between cases.
    for (const CompareCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<zeb::TZEBKeyColumnDef> columns;
        for (int column : c.columns) {
            // -column - 1 turns the negative encoding back into a field number.
            columns.push_back(column >= 0 ? L.Column(column) : L.Column(-column - 1, true));
        }
        KeyPair pair(L, columns);
        c.fill(L, pair.first, pair.second);
        EXPECT_EQ(pair.Compare(c.settle_prefix), c.expected);
        // Only reads made by the first comparison are checked; the swapped one below adds to the
        // same counter.
        EXPECT_EQ(pair.RecordReads() > 0, c.reads_records);
        // The same two keys the other way round give the opposite answer.
        std::swap(pair.first, pair.second);
        // Comparison must be antisymmetric for every case, prefix ties and descending columns
        // included.
        EXPECT_EQ(pair.Compare(c.settle_prefix), -c.expected);
    }
}

// Fixed-size columns compare inside the key by their type; they must order
// exactly as the engine's value comparison orders the same values (NaN equal
// to everything, -0 equal to 0, NULL first, descending negated, ties passed on
// to the next column).
TEST(RecordKey, TypedColumnsOrderAsTheValueComparison) {
    // Every fixed-size storage type with an in-key typed comparison.
    const S types[] = {S::ShortInt, S::SmallInt, S::Integer,  S::LargeInt, S::Byte,    S::Word,
                       S::Cardinal, S::Single,   S::Float,    S::Extended, S::Date,    S::Time,
                       S::DateTime, S::Logical,  S::Currency, S::Bytes,    S::VarBytes};
    // A fixed seed keeps records and pool choices the same on every run.
    std::mt19937 random(31);
    for (const S type : types) {
        SCOPED_TRACE(zeb::GetStorageTypeName(type));
        RecordLayout layout;
        // Field 0 is declared with size 5, which matters only for byte types; an integer follows
        // to check tie passing.
        layout.Add(type, 5).Add(S::Integer);
        const RecordLayout::Field field = layout.At(0);
        // A few values, so that ties are common; floats get their odd ones.
        std::vector<std::vector<std::uint8_t>> pool;
        // Only six random values, so among 40 records many pairs tie on column 0.
        for (int i = 0; i < 6; ++i) {
            std::vector<std::uint8_t> bytes(static_cast<std::size_t>(field.buffer_size));
            for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
            pool.push_back(bytes);
        }
        // Writes a typed value at the start of a zeroed buffer, so floats get -0, NaN and plain
        // values.
        auto special = [&](auto value) {
            std::vector<std::uint8_t> bytes(static_cast<std::size_t>(field.buffer_size), 0);
            std::memcpy(bytes.data(), &value, sizeof value);
            pool.push_back(bytes);
        };
        if (type == S::Single) {
            for (float v : {0.0f, -0.0f, std::numeric_limits<float>::quiet_NaN(), 1.5f}) special(v);
        } else if (type == S::Float || type == S::Currency) {
            for (double v : {0.0, -0.0, std::numeric_limits<double>::quiet_NaN(), -2.5}) special(v);
        } else if (type == S::Logical) {
            // Distinct nonzero logical values are included.
            for (std::int16_t v : {0, -1, 1}) special(v);
        }
        for (const bool descending : {false, true}) {
            TZEBRecordKeyRef key_ref;
            key_ref.BuildFromColumns({layout.Column(0, descending), layout.Column(1)});
            // Both columns have typed comparisons, so the typed path must apply to this layout.
            ASSERT_TRUE(key_ref.HasTypedKeys());
            std::vector<std::vector<std::uint8_t>> records;
            for (int i = 0; i < 40; ++i) {
                auto record = layout.NewRecord();
                // Records 0, 9, 18, 27 and 36 are NULL in column 0; records 0, 13 and 26 are NULL
                // in column 1.
                if (i % 9 == 0) {
                    layout.SetNull(record, 0);
                } else {
                    const auto& value = pool[random() % pool.size()];
                    std::memcpy(record.data() + field.offset, value.data(), value.size());
                }
                layout.SetInt(record, 1, static_cast<std::int32_t>(random() % 3));
                if (i % 13 == 0) layout.SetNull(record, 1);
                records.push_back(record);
            }
            // The reference order: engine value comparison per column, with the NULL flags taken
            // from bit `column` of the record's first byte.
            auto expected = [&](const std::vector<std::uint8_t>& a,
                                const std::vector<std::uint8_t>& b) {
                for (std::size_t column = 0; column < 2; ++column) {
                    const RecordLayout::Field f = layout.At(column);
                    // VARBYTES has no order of its own there; keys take the bytes.
                    const S t = f.type == S::VarBytes ? S::Bytes : f.type;
                    const bool a_null = (a[0] >> column) & 1;
                    const bool b_null = (b[0] >> column) & 1;
                    int r = zeb::CompareValueBuffersSign(a.data() + f.offset, b.data() + f.offset,
                                                         t, t, a_null, b_null, -1, false,
                                                         f.buffer_size, f.buffer_size);
                    // Only column 0 is descending; column 1 stays ascending.
                    if (column == 0 && descending) r = -r;
                    if (r != 0) return r;
                }
                return 0;
            };
            std::vector<std::uint8_t> key1(static_cast<std::size_t>(key_ref.KeySize()));
            std::vector<std::uint8_t> key2(static_cast<std::size_t>(key_ref.KeySize()));
            // All 40 × 40 ordered pairs, including each record against itself.
            for (const auto& a : records) {
                for (const auto& b : records) {
                    key_ref.BuildKey(a.data(), key1.data());
                    key_ref.BuildKey(b.data(), key2.data());
                    const int want = expected(a, b);
                    ASSERT_EQ(
                        key_ref.CompareKeys(key1.data(), key2.data(), nullptr, nullptr, 0, true),
                        want);
                    // The typed path must agree with CompareKeys and with the reference order.
                    ASSERT_EQ(key_ref.CompareTypedKeys(key1.data(), key2.data()), want);
                }
            }
        }
    }
}

// A key of one whole 8-bit text column is compared without the general
// column loop; it must order every pair as that loop does, and the loop must
// take over for a second column, a partial search and a wide text.
TEST(RecordKey, PlainTextKeysOrderAsTheGeneralComparison) {
    RecordLayout layout;
    // Field 2 is a wide text, used at the end to show the plain-text path does not apply to it.
    layout.Add(S::String, 12).Add(S::Integer).Add(S::WideString, 12);
    // The comment lists what the escaped bytes are for; they make byte order and collation order
    // differ.
    const std::string alphabet = "aAbB0 \xe1\xc1\xdf\xe6";  // with accented letters, sharp s, ae
    std::mt19937 random(47);
    std::vector<std::vector<std::uint8_t>> records;
    // 60 records of random length 0 to 11, with records 0, 11, 22, 33, 44 and 55 NULL.
    for (int i = 0; i < 60; ++i) {
        auto record = layout.NewRecord();
        if (i % 11 == 0) {
            layout.SetNull(record, 0);
        } else {
            std::string text;
            for (std::size_t n = random() % 12; n > 0; --n)
                text += alphabet[random() % alphabet.size()];
            layout.SetText(record, 0, text);
        }
        records.push_back(record);
    }
    for (const bool descending : {false, true}) {
        for (const bool case_insensitive : {false, true}) {
            SCOPED_TRACE(std::string(descending ? "descending" : "ascending") +
                         (case_insensitive ? ", case-insensitive" : ""));
            TZEBRecordKeyRef key_ref;
            key_ref.BuildFromColumns({layout.Column(0, descending, case_insensitive)});
            // A single whole 8-bit text column qualifies for the plain-text path in every mode.
            ASSERT_TRUE(key_ref.HasPlainTextKey());
            std::vector<std::uint8_t> key1(static_cast<std::size_t>(key_ref.KeySize()));
            std::vector<std::uint8_t> key2(static_cast<std::size_t>(key_ref.KeySize()));
            for (const auto& a : records) {
                for (const auto& b : records) {
                    key_ref.BuildKey(a.data(), key1.data());
                    key_ref.BuildKey(b.data(), key2.data());
                    ASSERT_EQ(
                        key_ref.CompareTextKeys(key1.data(), key2.data()),
                        key_ref.CompareKeys(key1.data(), key2.data(), nullptr, nullptr, 0, true));
                }
            }
            // Partial lengths taken from a record switch the fast path off until they are reset.
            key_ref.SetCompareLengths(records[1].data(), true);
            EXPECT_FALSE(key_ref.HasPlainTextKey());
            key_ref.ResetCompareLengths();
            EXPECT_TRUE(key_ref.HasPlainTextKey());
        }
    }
    TZEBRecordKeyRef two_columns;
    two_columns.BuildFromColumns({layout.Column(0), layout.Column(1)});
    EXPECT_FALSE(two_columns.HasPlainTextKey());
    {
        // Limiting comparison to the first column makes a two-column key qualify while the scope
        // lasts.
        zeb::ScopedCompareColumns first_only(two_columns, 1);
        EXPECT_TRUE(two_columns.HasPlainTextKey());
    }
    TZEBRecordKeyRef wide;
    wide.BuildFromColumns({layout.Column(2)});
    EXPECT_FALSE(wide.HasPlainTextKey());
}

// A searched text key compared by bytes must order every entry as the
// collation does, over texts where byte order and the collation's differ
// (case, accents, punctuation against digits, ß, æ), texts that are
// prefixes of others, texts longer than a word or than the byte compare
// covers, too short a key part for it, NULLs, and bytes left behind a text's
// end in either key.
TEST(RecordKey, ByteComparesOfTextKeysOrderAsTheCollation) {
    // Texts chosen where byte order and the collation differ, plus near-duplicates and long texts
    // that cross the byte-compare length.
    const std::vector<std::string> texts = {"",
                                            "a",
                                            "A",
                                            "b",
                                            "B",
                                            "Z",
                                            "z",
                                            "0",
                                            "9",
                                            ":",
                                            "-",
                                            "_",
                                            " ",
                                            "a-",
                                            "a_",
                                            "S000123",
                                            "S000124",
                                            "S00012",
                                            "S0001234",
                                            "s000123",
                                            "S00012A",
                                            "S00012a",
                                            "S000123\xe4",
                                            "\xe4",
                                            "\xc4",
                                            "ab",
                                            "az",
                                            "\xdf",
                                            "ss",
                                            "st",
                                            "sr",
                                            "s\xdf",
                                            "\xe6",
                                            "ae",
                                            "af",
                                            "ad",
                                            "PROBE-12",
                                            "PROBE_12",
                                            "PROBE.12",
                                            "PROBE 12",
                                            "PROBE12",
                                            "probe-12",
                                            "ABCDEFGH",
                                            "ABCDEFGHI",
                                            "ABCDEFGh",
                                            "ABCDEFG\xc8",
                                            "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345",
                                            "ABCDEFGHIJKLMNOPQRSTUVWXYZ012346",
                                            "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789",
                                            "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456788",
                                            "\x01",
                                            "\x1f",
                                            "\x7f",
                                            "\xff",
                                            "\x9f"};
    std::mt19937 random(83);
    // Each size truncates the texts, making more of them equal or prefixes of each other; 5 is the
    // case the file comment calls too short a key part.
    for (const int size : {40, 12, 8, 5}) {
        RecordLayout layout;
        layout.Add(S::String, size);
        std::vector<std::vector<std::uint8_t>> records;
        for (const std::string& text : texts) {
            auto record = layout.NewRecord();
            layout.SetText(record, 0, text.substr(0, static_cast<std::size_t>(size)));
            records.push_back(record);
        }
        // One NULL record joins the texts.
        records.push_back(layout.NewRecord());
        layout.SetNull(records.back(), 0);
        for (const bool descending : {false, true}) {
            for (const bool case_insensitive : {false, true}) {
                SCOPED_TRACE("size " + std::to_string(size) + (descending ? " descending" : "") +
                             (case_insensitive ? " case-insensitive" : ""));
                TZEBRecordKeyRef key_ref;
                auto column = layout.Column(0, descending, case_insensitive);
                // Lifts the prefix limit so the key holds each text whole and no record reads are
                // needed.
                column.MaxIndexedSize = 255;  // the whole text in the key
                key_ref.BuildFromColumns({column});
                ASSERT_TRUE(key_ref.HasPlainTextKey());
                const auto key_size = static_cast<std::size_t>(key_ref.KeySize());
                // Bytes after the end of a text: zeros, or left over from a longer one.
                const auto build = [&](const std::vector<std::uint8_t>& record, bool litter) {
                    std::vector<std::uint8_t> key(key_size);
                    key_ref.BuildKey(record.data(), key.data());
                    if (litter && key[0] == 0) {
                        auto end = std::find(key.begin() + 1, key.end(), 0);
                        // Keeps the terminating zero itself; a text that fills the whole part has
                        // no zero and gets no litter.
                        if (end != key.end()) ++end;
                        for (; end != key.end(); ++end)
                            *end = static_cast<std::uint8_t>('A' + random() % 40);
                    }
                    return key;
                };
                for (const bool litter : {false, true}) {
                    for (std::size_t i = 0; i < records.size(); ++i) {
                        const auto key = build(records[i], litter);
                        // The probe is built once from the searched key and reused against every
                        // entry.
                        const zeb::TZEBTextKeyProbe probe(key_ref, key.data());
                        for (std::size_t j = 0; j < records.size(); ++j) {
                            const auto entry = build(records[j], litter);
                            // Both keys are littered the same way, so leftover bytes can be on
                            // either side.
                            ASSERT_EQ(probe.Compare(entry.data()),
                                      key_ref.CompareKeys(key.data(), entry.data(), nullptr,
                                                          nullptr, 0, true))
                                << "searched text " << i << ", entry text " << j;
                        }
                    }
                }
            }
        }
    }
}

// Where the byte table says a pair of differing bytes decides, texts that
// agree before them sort as the bytes do, whatever follows.
TEST(RecordKey, BytePairsThatDecideSortAsTheCollation) {
    // Counts the differing byte pairs that ByteOrderDecides accepts.
    int deciding = 0;
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            if (a == b || !zeb::collation::ByteOrderDecides(static_cast<unsigned char>(a),
                                                            static_cast<unsigned char>(b)))
                continue;
            ++deciding;
            for (const char* tail : {"", "a", "\xdf", "Z9"}) {
                std::string first = "Q";
                std::string second = "Q";
                // A zero byte is not appended, so that text becomes a bare "Q", a prefix of the
                // other.
                if (a != 0) first += static_cast<char>(a);
                if (b != 0) second += static_cast<char>(b);
                if (a != 0) first += tail;
                // Only the first text gets the tail; for "a" the second gets a different byte, so
                // later characters push against the byte order.
                if (b != 0) second += tail == std::string("a") ? "\xe4" : "";
                for (const bool case_insensitive : {false, true}) {
                    const int c = zeb::CompareAnsiText(first, second, case_insensitive);
                    ASSERT_EQ(c < 0, a < b) << a << " " << b << " " << tail;
                    // The collation must also never call such a pair equal.
                    ASSERT_NE(c, 0) << a << " " << b;
                }
            }
        }
    }
    // Digits and one case of letters among themselves are all such pairs.
    EXPECT_GT(deciding, 2 * 36 * 35);
    EXPECT_TRUE(zeb::collation::ByteOrderDecides('S', 'T'));
    EXPECT_TRUE(zeb::collation::ByteOrderDecides('9', 'A'));
    EXPECT_TRUE(zeb::collation::ByteOrderDecides('a', 'b'));
    // Pairs across case or among punctuation are not decided by bytes alone.
    EXPECT_FALSE(zeb::collation::ByteOrderDecides('a', 'B'));
    EXPECT_FALSE(zeb::collation::ByteOrderDecides('a', 'A'));
    EXPECT_FALSE(zeb::collation::ByteOrderDecides('_', '-'));
    EXPECT_FALSE(zeb::collation::ByteOrderDecides(':', '0'));
    EXPECT_FALSE(zeb::collation::ByteOrderDecides('s', '\xdf'));
}

TEST(RecordKey, FewerColumnsAndCaseInsensitiveColumns) {
    const RecordLayout L = TestLayout();
    // Columns 0 and 5 of the test layout, both integers.
    KeyPair pair(L, {L.Column(0), L.Column(5)});
    L.SetInt(pair.first, 0, 1);
    L.SetInt(pair.first, 5, 2);
    L.SetInt(pair.second, 0, 1);
    L.SetInt(pair.second, 5, 3);
    // Column 0 ties at 1; column 5 decides, 2 before 3.
    EXPECT_EQ(pair.Compare(true), -1);
    {
        // Limiting comparison to one column makes the same keys equal, and the count returns to 2
        // once the scope ends.
        zeb::ScopedCompareColumns first_only(pair.key_ref, 1);
        EXPECT_EQ(pair.Compare(true), 0);
    }
    EXPECT_EQ(pair.key_ref.CompareColumnCount(), 2);

    KeyPair sensitive(L, {L.Column(1)});
    L.SetText(sensitive.first, 1, "abc");
    L.SetText(sensitive.second, 1, "ABC");
    EXPECT_EQ(sensitive.Compare(true), -1);  // lower case before upper case
    KeyPair insensitive(L, {L.Column(1, false, true)});
    L.SetText(insensitive.first, 1, "abc");
    L.SetText(insensitive.second, 1, "ABC");
    EXPECT_EQ(insensitive.Compare(true), 0);
}

// Partial lengths make the comparison treat the searched value as a prefix to match.
TEST(RecordKey, PartialComparisonUsesTheSearchedLength) {
    const RecordLayout L = TestLayout();
    KeyPair pair(L, {L.Column(1)});
    L.SetText(pair.first, 1, "abc");
    L.SetText(pair.second, 1, "abcdef");
    EXPECT_EQ(pair.Compare(true), -1);
    // The lengths come from the first record, "abc", so only 3 characters are compared.
    pair.key_ref.SetCompareLengths(pair.first.data(), true);
    EXPECT_EQ(pair.key_ref.CompareLength(0), 3);
    EXPECT_EQ(pair.Compare(true), 0);
    pair.key_ref.ResetCompareLengths();
    EXPECT_EQ(pair.Compare(true), -1);

    // A searched value longer than the prefix still needs the records.
    const std::string long_value = "abcdefghijklmnopqrstuvw";
    L.SetText(pair.first, 1, long_value);
    L.SetText(pair.second, 1, long_value + "xyz");
    pair.key_ref.SetCompareLengths(pair.first.data(), true);
    // The first 23 characters agree, so the partial comparison gives 0 after reading records.
    EXPECT_EQ(pair.Compare(true), 0);
    EXPECT_GT(pair.RecordReads(), 0);
    // Same 23-character length, differing only in the last character, which the records show.
    L.SetText(pair.second, 1, "abcdefghijklmnopqrstuvA");
    EXPECT_EQ(pair.Compare(true), 1);
}

// Thirty characters exceed the 20-byte prefix, so comparing the key with itself ties and needs the
// records.
TEST(RecordKey, SettlingWithoutRecordsRaises) {
    const RecordLayout L = TestLayout();
    TZEBRecordKeyRef key_ref;
    key_ref.BuildFromColumns({L.Column(1)});
    auto record = L.NewRecord();
    L.SetText(record, 1, std::string(30, 'q'));
    std::vector<std::uint8_t> key(key_ref.KeySize());
    key_ref.BuildKey(record.data(), key.data());
    const auto id = StoredId({7, 1});
    // This key layout has no record source and id {7, 1} is never stored, so settling must raise
    // instead of guessing.
    EXPECT_EQ(EngineErrorCode([&] {
                  key_ref.CompareKeys(key.data(), key.data(), id.data(), nullptr, 0, true);
              }),
              zeb::storage_error::kIndexRecordNotRead.Code);
}

// Page keys are a 4-byte page number with a 2-byte value.
TEST(PageKey, ComparesSignedPageNumbers) {
    zeb::TZEBPageKeyRef key_ref;
    EXPECT_EQ(key_ref.KeySize(), 4);
    EXPECT_EQ(key_ref.FullKeySize(), 4);
    EXPECT_EQ(key_ref.ValueSize(), 2);
    std::uint8_t a[4];
    std::uint8_t b[4];
    zeb::StoreI32(a, -1);
    zeb::StoreI32(b, 5);
    // The number compares signed: -1 sorts before 5.
    EXPECT_EQ(key_ref.CompareKeys(a, b, nullptr, nullptr, 0, true), -1);
    EXPECT_EQ(key_ref.CompareFullKeys(b, a), 1);
    EXPECT_EQ(key_ref.CompareKeys(a, a, nullptr, nullptr, 0, false), 0);
}

// The 4th argument of Column sets MaxIndexedSize, large enough to keep each text whole.
TEST(KeyFit, RefusesKeysThatCannotFitSeveralEntriesOnAPage) {
    RecordLayout layout;
    layout.Add(S::String, 2100).Add(S::String, 900);
    TZEBRecordKeyRef too_big;
    too_big.BuildFromColumns({layout.Column(0, false, false, 4000)});
    too_big.SetValueSize(zeb::kRecordIdSize);
    try {
        // A key part of 2102 bytes leaves no room for several entries on a 4056-byte page.
        zeb::CheckKeyFitsPage(too_big, 4056);
        FAIL();
    } catch (const EZEBException& e) {
        EXPECT_EQ(e.NativeError(), 20035);
        EXPECT_NE(std::string(e.what()).find("Index key too large: key size 2102"),
                  std::string::npos);
    }
    TZEBRecordKeyRef fits;
    fits.BuildFromColumns({layout.Column(1, false, false, 4000)});
    fits.SetValueSize(zeb::kRecordIdSize);
    // The 900-byte column fits 4056 bytes but not 3000.
    zeb::CheckKeyFitsPage(fits, 4056);
    EXPECT_EQ(EngineErrorCode([&] { zeb::CheckKeyFitsPage(fits, 3000); }), 20035);
}

}  // namespace
