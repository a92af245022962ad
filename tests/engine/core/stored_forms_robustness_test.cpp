// Damaged stored forms: the definitions, a bit array and typed values are
// saved as a database file keeps them, then their bytes are flipped, cut and
// overwritten at random, and read back. Every read must either succeed or
// raise an error of the engine's exception family: never crash, never trip a
// sanitizer, never hang and never ask for memory beyond what the bytes hold.
// What reads back must save and read back again.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/core/bit_array.h"
#include "engine/core/constraint_defs.h"
#include "engine/core/field_defs.h"
#include "engine/core/index_defs.h"
#include "engine/core/memory_manager.h"
#include "engine/core/sql/expression.h"
#include "engine/core/zeb_variant.h"
#include "platform/rtl/exceptions.h"
#include "tests/engine/core/definitions_test_support.h"
#include "tests/support/platform/allocation_watch.h"
#include "tests/support/platform/trials.h"

namespace zeb {
namespace {

using test::StreamBytes;
using test::StreamOf;
using D = TZEBDataType;
using S = TZEBStorageType;

// A limit far above anything these few kilobytes may need: a read that asks
// for more took a damaged size on trust.
constexpr std::int64_t kMemoryLimit = 16 * 1024 * 1024;
// Largest single allocation any read may make; AllocationWatch reports the largest seen and each
// trial checks it.
constexpr std::size_t kLargestSoundAllocation = 16 * 1024 * 1024;
// Native error code that ReadBack treats as a breach of the memory limit, i.e. a read asked for
// more than the bytes could justify.
constexpr std::int32_t kLimitExceededCode = 30004;

// Sets the memory manager's limit for one scope and restores the previous one on exit, even when
// an ASSERT returns early; copying is deleted so the restore happens once.
class ScopedMemoryLimit {
  public:
    explicit ScopedMemoryLimit(std::int64_t limit) : previous_(MemoryManager().MemoryLimit()) {
        MemoryManager().SetMemoryLimit(limit);
    }
    ~ScopedMemoryLimit() { MemoryManager().SetMemoryLimit(previous_); }
    ScopedMemoryLimit(const ScopedMemoryLimit&) = delete;
    ScopedMemoryLimit& operator=(const ScopedMemoryLimit&) = delete;

  private:
    std::int64_t previous_;
};

// ObjectID is taken after the field is added, so ids run 1, 2, 3 in order; the constraints below
// refer to Name as 2 and Datum as 6 for that reason.
TZEBFieldDefs& SampleFields(TZEBFieldDefs& fields) {
    auto add = [&](const char* name, D type, std::int32_t size) -> TZEBFieldDef& {
        TZEBFieldDef& field = fields.AddFieldDef();
        field.SetName(name);
        field.ObjectID = fields.GetCount();
        field.SetDataType(type, size);
        return field;
    };
    add("Nummer", D::AutoIncInteger, 0).AutoincInitialValue = 100;
    add("Name", D::String, 40).DefaultValue.SetAsString("ohne Namen");
    add("Titel", D::WideString, 12).DefaultValue.SetAsWideString(u"Pr\u00FCfung");
    add("Kraft", D::Float, 0).DefaultValue.SetAsDouble(1.5);
    add("Genau", D::Extended, 0).DefaultValue.SetAsExtended(2.25L);
    add("Datum", D::Date, 0).DefaultValue.SetAsString("NOW");
    add("Zeit", D::DateTime, 0);
    add("Ok", D::Logical, 0).DefaultValue.SetAsBoolean(true);
    TZEBFieldDef& memo = add("Bemerkung", D::Memo, 0);
    memo.BlobCompressionAlgorithm = 1;
    memo.BlobCompressionMode = 6;
    memo.BlobBlockSize = 4096;
    add("Roh", D::Bytes, 16);
    add("Betrag", D::Currency, 0).DefaultValue.SetAsCurrency(12.5);
    // Runs after every field is added, so the offsets cover all of them before the definitions are
    // saved.
    fields.CalcFieldOffsets();
    return fields;
}

// A primary index, a two-column index with per-column options, and a temporary index tied to a
// session, so the stored bytes carry flags set away from their defaults.
TZEBIndexDefs& SampleIndexes(TZEBIndexDefs& indexes) {
    TZEBIndexDef& primary = indexes.AddIndexDef();
    primary.SetName("PK_Werte");
    primary.ObjectID = 20;
    primary.Primary = true;
    primary.Unique = true;
    primary.RootPageNo = 7;
    primary.SetColumnCount(1);
    primary.GetColumn(0).FieldName = "Nummer";

    TZEBIndexDef& by_name = indexes.AddIndexDef();
    by_name.SetName("IX_Name");
    by_name.ObjectID = 21;
    by_name.RootPageNo = 12;
    by_name.SetColumnCount(2);
    by_name.GetColumn(0).FieldName = "Name";
    by_name.GetColumn(0).CaseInsensitive = true;
    by_name.GetColumn(0).MaxIndexedSize = 8;
    by_name.GetColumn(1).FieldName = "Datum";
    by_name.GetColumn(1).Descending = true;

    TZEBIndexDef& temporary = indexes.AddIndexDef();
    temporary.SetName("TEMPORARY_INDEX_1");
    temporary.ObjectID = 22;
    temporary.Temporary = kTemporaryIndex;
    temporary.SessionID = 3;
    temporary.SetColumnCount(1);
    temporary.GetColumn(0).FieldName = "Kraft";
    return indexes;
}

TZEBConstraintDefs& SampleConstraints(TZEBConstraintDefs& constraints) {
    TZEBConstraintDefPrimary& primary = constraints.AddPrimaryKey();
    primary.SetName("PK_Werte");
    primary.ObjectID = 30;
    primary.SetTableName("Werte");
    primary.SetTargetName("PK_Werte");
    primary.AddColumn("Nummer", 1);

    TZEBConstraintDefUnique& unique = constraints.AddUnique();
    unique.SetName("UQ_Name");
    unique.SetTableName("Werte");
    unique.SetTargetName("IX_Name");
    unique.AddColumn("Name", 2);
    unique.AddColumn("Datum", 6);

    TZEBConstraintDefNotNull& not_null = constraints.AddNotNull();
    not_null.SetName("NN_Name");
    not_null.SetTableName("Werte");
    not_null.SetTargetName("Name");

    TZEBConstraintDefCheck& check = constraints.AddCheck();
    check.SetName("CK_Kraft");
    check.SetOwnerName("Pruefer");
    check.SetTableName("Werte");
    check.SetTargetName("Kraft");
    check.MinValue.SetAsDouble(-10.0);
    check.MaxValue.SetAsDouble(1e6);

    // Owner and table name are left unset, so the stored form also holds empty names.
    TZEBConstraintDefCheck& text_check = constraints.AddCheck();
    text_check.SetName("CK_Name");
    text_check.SetTargetName("Name");
    text_check.MinValue.SetAsString("A");
    return constraints;
}

std::vector<TZEBVariant> SampleValues() {
    // The count of 13 must match the loop in the "values" reader, which reads exactly that many.
    std::vector<TZEBVariant> values(13);
    values[0].Reset(S::Integer);  // NULL of a type
    values[1].SetAsInteger(-5);
    values[2].SetAsLargeInt(INT64_MIN + 1);
    values[3].SetAsString("Zugversuch");
    values[4].SetAsWideString(u"\u00C4nderung");
    values[5].SetAsDouble(-0.125);
    values[6].SetAsExtended(1e300L);
    values[7].SetAsDateNumber(739000);
    values[8].SetAsDateTimeRecord({739000, 3600000});
    values[9].SetAsBoolean(false);
    values[10].SetAsCurrency(99.95);
    values[11].SetAsTimeNumber(86399999);
    values[12].SetAsString("Anhang");
    // A blob value produced by casting a string.
    values[12].CastTo(S::Blob);
    return values;
}

// One stored form: how to read it and to write back what was read.
struct Form {
    const char* name;
    std::vector<std::uint8_t> bytes;
    // Reads the bytes from the stream, then writes what it read to out.
    std::function<void(rtl::TStream& in, rtl::TStream& out)> read_and_write;
};

template <typename T>
Form MakeForm(const char* name, const T& original) {
    TZEBMemoryStream stream;
    original.SaveToStream(stream);
    return {name, StreamBytes(stream), [](rtl::TStream& in, rtl::TStream& out) {
                T loaded;
                loaded.LoadFromStream(in);
                loaded.SaveToStream(out);
            }};
}

std::vector<Form> SampleForms() {
    std::vector<Form> forms;
    TZEBFieldDefs fields;
    // fields, indexes and constraints stay alive because the table form saves them again below.
    forms.push_back(MakeForm("fields", SampleFields(fields)));
    TZEBIndexDefs indexes;
    forms.push_back(MakeForm("indexes", SampleIndexes(indexes)));
    TZEBConstraintDefs constraints;
    forms.push_back(MakeForm("constraints", SampleConstraints(constraints)));

    TZEBBitsArray bits;
    // 77 bits is not a multiple of 8, so the last stored byte is partly used; every third bit is
    // set.
    bits.SetSize(77);
    for (std::int32_t i = 0; i < 77; i += 3) bits.SetBit(i, true);
    forms.push_back(MakeForm("bits", bits));

    // All the values one after the other, as a CHECK constraint or a row of
    // defaults keeps them.
    Form values{"values", {}, [](rtl::TStream& in, rtl::TStream& out) {
                    // Must match the number of values SampleValues saves.
                    for (int i = 0; i < 13; ++i) {
                        TZEBVariant value;
                        value.LoadFromStream(in);
                        value.SaveToStream(out);
                        // What was read must be usable as a value.
                        try {
                            (void)value.GetAsString();
                        } catch (const rtl::Exception&) {
                        }
                    }
                }};
    TZEBMemoryStream stream;
    for (const TZEBVariant& value : SampleValues()) value.SaveToStream(stream);
    values.bytes = StreamBytes(stream);
    forms.push_back(std::move(values));

    // The definitions of one table in the order a table's metadata keeps them.
    Form table{"table", {}, [](rtl::TStream& in, rtl::TStream& out) {
                   TZEBFieldDefs loaded_fields;
                   TZEBIndexDefs loaded_indexes;
                   TZEBConstraintDefs loaded_constraints;
                   loaded_fields.LoadFromStream(in);
                   // The offsets and record sizes are computed from damaged definitions,
                   // exercising arithmetic on sizes and counts that were read.
                   loaded_fields.CalcFieldOffsets();
                   (void)loaded_fields.GetRecordBufferSize();
                   (void)loaded_fields.GetRecordDataSize();
                   loaded_indexes.LoadFromStream(in);
                   loaded_constraints.LoadFromStream(in);
                   loaded_fields.SaveToStream(out);
                   loaded_indexes.SaveToStream(out);
                   loaded_constraints.SaveToStream(out);
               }};
    // The three definitions are saved in the order the table reader loads them.
    TZEBMemoryStream table_stream;
    fields.SaveToStream(table_stream);
    indexes.SaveToStream(table_stream);
    constraints.SaveToStream(table_stream);
    table.bytes = StreamBytes(table_stream);
    forms.push_back(std::move(table));
    return forms;
}

// Values that damaged sizes and counts typically take.
constexpr std::uint32_t kTellingWords[] = {
    0,      1,       2,          0x7F,       0x80,       0xFF,       0x100,
    0xFFFF, 0x10000, 0x7FFFFFFE, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF};

void Mutate(std::vector<std::uint8_t>& bytes, std::mt19937& random) {
    // pick(n) needs n greater than zero; the loop below stops once the bytes are empty for that
    // reason.
    auto pick = [&](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
    };
    // Between one and three mutations per trial.
    const int mutations = 1 + static_cast<int>(pick(3));
    for (int m = 0; m < mutations && !bytes.empty(); ++m) {
        const std::size_t at = pick(bytes.size());
        switch (pick(6)) {
            case 0:  // one bit flipped
                bytes[at] ^= static_cast<std::uint8_t>(1u << pick(8));
                break;
            case 1:  // one byte overwritten
                bytes[at] = static_cast<std::uint8_t>(pick(256));
                break;
            // Written low byte first and clipped at the end of the buffer.
            case 2: {  // a telling 32-bit value written over four bytes
                const std::uint32_t word = kTellingWords[pick(std::size(kTellingWords))];
                for (std::size_t k = 0; k < 4 && at + k < bytes.size(); ++k)
                    bytes[at + k] = static_cast<std::uint8_t>(word >> (8 * k));
                break;
            }
            case 3:  // cut short
                // at is below the size, so at least one byte is lost; at 0 the buffer empties.
                bytes.resize(at);
                break;
            case 4:  // a byte lost
                bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at));
                break;
            default:  // a byte too many
                bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                             static_cast<std::uint8_t>(pick(256)));
                break;
        }
    }
}

// Loaded when the first read succeeded, Refused when it raised an error.
enum class ReadOutcome { Loaded, Refused };

// Reads the bytes; a form read back must save and read back again.
ReadOutcome ReadBack(const Form& form, const std::vector<std::uint8_t>& bytes,
                     std::string& failure) {
    try {
        auto in = StreamOf(bytes);
        TZEBMemoryStream out;
        form.read_and_write(*in, out);
        auto again = StreamOf(StreamBytes(out));
        TZEBMemoryStream unused;
        // A failure on the second read is recorded, yet the outcome stays Loaded because the first
        // read succeeded.
        try {
            form.read_and_write(*again, unused);
        } catch (const rtl::Exception& e) {
            failure = std::string("what was read and saved again does not read back: ") + e.what();
        }
        return ReadOutcome::Loaded;
    } catch (const EZEBException& e) {
        if (e.NativeError() == kLimitExceededCode)
            failure = std::string("huge allocation: ") + e.what();
    } catch (const rtl::Exception&) {
    }
    return ReadOutcome::Refused;
}

TEST(StoredForms, DamagedBytesReadBackOrRaiseAnEngineError) {
    test::ScopedExpressionHooks no_hooks(nullptr);
    InstallExpressionHooks();
    const std::vector<Form> forms = SampleForms();
    // The limit is set relative to what is already allocated, so only the reads' own allocations
    // count against it.
    ScopedMemoryLimit limit(MemoryManager().AllocatedBytes() + kMemoryLimit);

    // The undamaged forms read back.
    for (const Form& form : forms) {
        std::string failure;
        EXPECT_EQ(ReadBack(form, form.bytes, failure), ReadOutcome::Loaded) << form.name;
        EXPECT_EQ(failure, "") << form.name;
    }

    // A fixed seed makes a failing trial number reproduce the same damage.
    std::mt19937 random(20240611);
    testing_support::AllocationWatch allocations;
    int loaded = 0;
    int refused = 0;
    // Baseline for the leak check: every trial, including those ending in an exception, must free
    // all it allocated.
    const std::int64_t before = MemoryManager().AllocatedBytes();
    // Trials scales the number of trials; each trial takes the next form in turn.
    for (int trial = 0, n = testing_support::Trials(4000); trial < n; ++trial) {
        const Form& form = forms[static_cast<std::size_t>(trial) % forms.size()];
        std::vector<std::uint8_t> bytes = form.bytes;
        Mutate(bytes, random);
        std::string failure;
        (ReadBack(form, bytes, failure) == ReadOutcome::Loaded ? loaded : refused) += 1;
        ASSERT_EQ(failure, "") << form.name << ", trial " << trial;
        ASSERT_LE(allocations.Largest(), kLargestSoundAllocation)
            << form.name << ", trial " << trial;
        ASSERT_EQ(MemoryManager().AllocatedBytes(), before) << form.name << ", trial " << trial;
    }
    // Both kinds of outcome occur, so the damage reaches the readers.
    EXPECT_GT(loaded, 100);
    EXPECT_GT(refused, 100);
}

}  // namespace
}  // namespace zeb
