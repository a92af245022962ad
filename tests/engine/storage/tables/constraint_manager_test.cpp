// Constraints of a table in memory: binding, naming, and the check before a
// write with every violation's code and text.

#include "engine/storage/tables/constraint_manager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "tests/support/engine/engine_error.h"
#include "tests/support/engine/fake_environment.h"
#include "tests/support/engine/table_fixture.h"

namespace constraint_manager_test {

using testing_support::Engine;
using testing_support::EngineErrorCode;
using testing_support::EngineName;
using testing_support::FieldValues;
using testing_support::Int;
using testing_support::Null;
using testing_support::TableFixture;
using testing_support::Text;
using zeb::TZEBDataType;

// Each TEST_P below runs once per engine in the instantiation, Test and Memory, and each run's
// name ends with EngineName of its parameter.
class ConstraintManager : public ::testing::TestWithParam<Engine> {};
INSTANTIATE_TEST_SUITE_P(Engines, ConstraintManager,
                         ::testing::Values(Engine::Test, Engine::Memory),
                         [](const auto& info) { return EngineName(info.param); });

// Four columns shared by every table here: integers A, B and C, and a string N of size 20. The
// indexes and constraints below refer to them by these names.
const std::vector<testing_support::FakeField> kFields = {{"A", TZEBDataType::Integer},
                                                         {"B", TZEBDataType::Integer},
                                                         {"C", TZEBDataType::Integer},
                                                         {"N", TZEBDataType::String, 20}};

// Builds a primary index PK over A and B and a unique index U over C. Callers dereference the
// returned pointer inline, so these definitions last only until the end of the statement that
// builds the fixture.
std::unique_ptr<zeb::TZEBIndexDefs> KeyIndexes() {
    auto owned = std::make_unique<zeb::TZEBIndexDefs>();
    zeb::TZEBIndexDefs& indexes = *owned;
    zeb::TZEBIndexDef& pk = indexes.AddIndexDef();
    pk.SetName("PK");
    pk.Primary = true;
    pk.SetColumnCount(2);
    pk.GetColumn(0).FieldName = "A";
    pk.GetColumn(1).FieldName = "B";
    zeb::TZEBIndexDef& unique = indexes.AddIndexDef();
    unique.SetName("U");
    unique.Unique = true;
    unique.SetColumnCount(1);
    unique.GetColumn(0).FieldName = "C";
    return owned;
}

// One constraint of each kind. C_PK and C_U bind to the indexes PK and U by target name, and NN
// binds to field N. CK bounds C to the inclusive range 1 to 10, as the cases at exactly 1 and
// exactly 10 pass.
std::unique_ptr<zeb::TZEBConstraintDefs> AllConstraints() {
    auto owned = std::make_unique<zeb::TZEBConstraintDefs>();
    zeb::TZEBConstraintDefs& constraints = *owned;
    zeb::TZEBConstraintDefPrimary& pk = constraints.AddPrimaryKey();
    pk.SetName("C_PK");
    pk.SetTargetName("PK");
    pk.AddColumn("A", 0);
    pk.AddColumn("B", 0);
    zeb::TZEBConstraintDefUnique& unique = constraints.AddUnique();
    unique.SetName("C_U");
    unique.SetTargetName("U");
    unique.AddColumn("C", 0);
    zeb::TZEBConstraintDefNotNull& not_null = constraints.AddNotNull();
    not_null.SetName("NN");
    not_null.SetTargetName("N");
    zeb::TZEBConstraintDefCheck& check = constraints.AddCheck();
    check.SetName("CK");
    check.SetTargetName("C");
    check.MinValue.SetAsInteger(1);
    check.MaxValue.SetAsInteger(10);
    return owned;
}

// One row of the check table. Existing rows are inserted before the check. With inserting false,
// an update is checked whose old record is the last existing row. A code of 0 with empty text
// means the record passes.
struct CheckCase {
    const char* name;
    std::vector<FieldValues> existing;
    FieldValues values;
    bool inserting;
    std::int32_t code;
    const char* text;
};

TEST_P(ConstraintManager, ChecksEveryKindOfConstraint) {
    const FieldValues one = {{"A", Int(1)}, {"B", Int(2)}, {"C", Int(5)}, {"N", Text("n")}};
    // The cases show the NULL rules. A key with only one of A and B set passes, but one with both
    // NULL fails as not null. In the unique case, two rows that both leave C NULL count as a
    // duplicate.
    const std::vector<CheckCase> cases = {
        {"first insert into an empty table", {}, one, true, 0, ""},
        {"primary key with one NULL column", {}, {{"A", Int(1)}, {"N", Text("n")}}, true, 0, ""},
        {"primary key all NULL",
         {},
         {{"N", Text("n")}},
         true,
         30330,
         "Constraint 'C_PK' violated. Value in field 'A,B' cannot be null"},
        {"primary key duplicate",
         {one},
         {{"A", Int(1)}, {"B", Int(2)}, {"N", Text("m")}},
         true,
         30319,
         "Primary Key constraint 'C_PK' violated. Duplicate found."},
        {"update keeping its key",
         {one},
         {{"A", Int(1)}, {"B", Int(2)}, {"C", Int(5)}, {"N", Text("z")}},
         false,
         0,
         ""},
        {"unique with a second NULL",
         {{{"A", Int(1)}, {"B", Int(1)}, {"N", Text("n")}}},
         {{"A", Int(2)}, {"B", Int(2)}, {"N", Text("n")}},
         true,
         30320,
         "Constraint unique 'C_U' violated. Duplicate found."},
        {"not null",
         {},
         {{"A", Int(1)}, {"B", Int(1)}},
         true,
         30026,
         "Constraint 'NN' violated. Value in field 'N' cannot be null"},
        {"check at its minimum", {}, {{"A", Int(1)}, {"C", Int(1)}, {"N", Text("n")}}, true, 0, ""},
        {"check at its maximum",
         {},
         {{"A", Int(1)}, {"C", Int(10)}, {"N", Text("n")}},
         true,
         0,
         ""},
        {"check below",
         {},
         {{"A", Int(1)}, {"C", Int(0)}, {"N", Text("n")}},
         true,
         30029,
         "Constraint 'CK' violated. Value in field 'C' cannot be lower than '1'"},
        {"check above",
         {},
         {{"A", Int(1)}, {"C", Int(11)}, {"N", Text("n")}},
         true,
         30030,
         "Constraint 'CK' violated. Value in field 'C' cannot be greater than '10'"},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh table per case, so rows inserted by one case never reach the next.
        TableFixture t(kFields, zeb::DefaultEnvironment(), *KeyIndexes(), *AllConstraints(),
                       GetParam());
        zeb::TZEBRecordID id;
        // id ends as the last inserted row's id. With no existing rows it keeps its default value
        // and is passed on unchanged.
        for (const FieldValues& values : c.existing) id = t.Insert(values);
        // An update passes that row's stored record as the old one. With it, the update that keeps
        // key 1,2 and C 5 passes.
        void* old_buffer = c.inserting ? nullptr : t.Stored(id);
        void* buffer = t.Record(c.values);
        zeb::TZEBBaseConstraintManager& constraints = *t.table->ConstraintManager();
        std::string message;
        // With the third argument true, a violation raises and EngineErrorCode returns its code
        // and text. The inner EXPECT_TRUE is reached only when nothing is raised, which is why
        // passing cases expect code 0.
        EXPECT_EQ(EngineErrorCode(
                      [&] {
                          EXPECT_TRUE(constraints.CheckConstraints(0, buffer, true, id, c.inserting,
                                                                   old_buffer));
                      },
                      &message),
                  c.code);
        // An empty text is a substring of any message, so passing cases get through this line
        // whatever the message holds.
        EXPECT_THAT(message, testing::HasSubstr(c.text));
        // With false, the same check reports through its result instead of raising. The result is
        // true exactly for the cases expected to pass.
        EXPECT_EQ(constraints.CheckConstraints(0, buffer, false, id, c.inserting, old_buffer),
                  c.code == 0);
    }
}

// An unnamed constraint gets a name built from its kind and its target. Only a name already taken
// draws a random number, which is appended to it.
TEST_P(ConstraintManager, NamesUnnamedConstraintsWithARandomSuffixWhenTaken) {
    testing_support::FakeEnvironment env;
    // Scripts the one random value that the second not-null name will draw.
    env.random.Script({4711});
    zeb::TZEBConstraintDefs constraints;
    constraints.AddNotNull().SetTargetName("N");
    constraints.AddNotNull().SetTargetName("N");
    constraints.AddCheck().SetTargetName("C");
    TableFixture t(kFields, env.environment, zeb::TZEBIndexDefs(), constraints, GetParam());
    const zeb::TZEBConstraintDefs& named = t.table->ConstraintManager()->ConstraintDefs();
    EXPECT_EQ(named[0].Name(), "$C_NotNull$T$N");
    EXPECT_EQ(named[1].Name(), "$C_NotNull$T$N4711");
    EXPECT_EQ(named[2].Name(), "$C_Check$T$C");
    // Exactly one draw, with range 65535: neither the first not-null name nor the check name
    // needed one.
    EXPECT_EQ(env.random.Ranges(), std::vector<std::int32_t>{65535});
}

TEST_P(ConstraintManager, BindingNamesWhatIsMissing) {
    struct BindCase {
        const char* name;
        std::function<void(zeb::TZEBConstraintDefs&)> add;
        std::int32_t code;
        const char* text;
    };
    // Each definition refers to an index or field the table lacks. Not-null and check share one
    // code for an unknown field, while the two key kinds each have their own.
    const std::vector<BindCase> cases = {
        {"primary key index", [](auto& defs) { defs.AddPrimaryKey().SetTargetName("NOPE"); }, 30325,
         "Index 'NOPE' not found"},
        {"unique index", [](auto& defs) { defs.AddUnique().SetTargetName("NOPE"); }, 30326,
         "Index 'NOPE' not found"},
        {"primary key column",
         [](auto& defs) {
             auto& pk = defs.AddPrimaryKey();
             pk.SetTargetName("pk");
             pk.AddColumn("Q", 0);
         },
         30331, "Field 'Q' not found"},
        {"unique column",
         [](auto& defs) {
             auto& u = defs.AddUnique();
             u.SetTargetName("U");
             u.AddColumn("Q", 0);
         },
         30332, "Field 'Q' not found"},
        {"not null field", [](auto& defs) { defs.AddNotNull().SetTargetName("Q"); }, 30027,
         "Field 'Q' not found"},
        {"check field", [](auto& defs) { defs.AddCheck().SetTargetName("Q"); }, 30027,
         "Field 'Q' not found"},
    };
    for (const BindCase& c : cases) {
        SCOPED_TRACE(c.name);
        zeb::TZEBConstraintDefs constraints;
        c.add(constraints);
        std::string message;
        EXPECT_EQ(EngineErrorCode(
                      [&] {
                          // The fixture is built inside the lambda because binding the constraints
                          // while the table is set up is what raises.
                          TableFixture t(kFields, zeb::DefaultEnvironment(), *KeyIndexes(),
                                         constraints, GetParam());
                      },
                      &message),
                  c.code);
        EXPECT_THAT(message, testing::HasSubstr(c.text));
    }
}

}  // namespace constraint_manager_test
