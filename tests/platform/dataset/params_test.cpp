/*
 * Checks the parameter list of the dataset layer. ParseSQL replaces each :name outside quoted text
 * with ? and, when asked, creates one parameter per occurrence in order. Parameters are found by
 * name without regard to case and take their data type from the value set on them. A list can copy
 * values by name from another list, and a parameter can take name, type and value from a field of
 * the array dataset.
 */
#include "platform/dataset/params.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dataset/string_fields.h"
#include "tests/support/platform/array_dataset.h"

namespace {

using db::TFieldType;

// One parser case: the SQL given, the text expected back with markers replaced, and the parameter
// names expected in order of appearance, repeats kept.
struct ParseCase {
    const char* sql;
    const char* processed;
    std::vector<std::string> names;
};

TEST(ParamsParser, FindsParametersOutsideLiterals) {
    // The cases pin these rules down: '::' stands for one literal colon and names nothing; a colon
    // before a blank or at the end stays as it is; a double-quoted name after the colon may hold
    // blanks; a doubled single quote does not end a literal; and a name used twice yields two
    // parameters.
    const std::vector<ParseCase> cases = {
        {"delete from werte where MainID=:MainID", "delete from werte where MainID=?", {"MainID"}},
        {"select * from t where a=:A and b = :B)",
         "select * from t where a=? and b = ?)",
         {"A", "B"}},
        {"where a=:x+1", "where a=?+1", {"x"}},  // the name ends at an operator
        {"where t = ':not' and u = \":no\"", "where t = ':not' and u = \":no\"", {}},
        {"where t = 'it''s :not' and v=:yes", "where t = 'it''s :not' and v=?", {"yes"}},
        {"where t = 'a\"b' and v=:p",
         "where t = 'a\"b' and v=?",
         {"p"}},  // another quote stays text
        {"select \":\" from t where x=:Code", "select \":\" from t where x=?", {"Code"}},
        {"select a::b, c : d from t", "select a:b, c : d from t", {}},
        {"where x=:\"Name with blank\"", "where x=?", {"Name with blank"}},
        {"where x=:a and y=:a", "where x=? and y=?", {"a", "a"}},
        {"where x=:", "where x=:", {}},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.sql);
        db::TParams params;
        // With true, ParseSQL builds the parameter list while returning the text with each marker
        // turned into ?.
        EXPECT_EQ(params.ParseSQL(c.sql, true), c.processed);
        std::vector<std::string> names;
        for (const auto& param : params) names.push_back(param->Name());
        EXPECT_EQ(names, c.names);
    }
}

TEST(ParamsParser, ParsingWithoutCreateKeepsTheList) {
    db::TParams params;
    params.CreateParam(TFieldType::ftInteger, "Kept");
    // With false the text is still rewritten, but the list made by hand here is neither cleared
    // nor extended by Other.
    EXPECT_EQ(params.ParseSQL("x=:Other", false), "x=?");
    ASSERT_EQ(params.Count(), 1);
    EXPECT_EQ(params[0].Name(), "Kept");
}

TEST(Params, ValuesTypesAndLookupByName) {
    db::TParams params;
    params.ParseSQL("where a=:Code and b=:Name", true);
    // Lookup ignores case, so 'code' finds the parameter parsed as Code; it is not bound until a
    // value is set.
    EXPECT_FALSE(params.ParamByName("code").Bound());
    // SetValue derives the type from the Variant: an integer gives ftInteger and marks the
    // parameter bound.
    params.ParamByName("Code").SetValue(rtl::Variant(7));
    EXPECT_EQ(params[0].DataType(), TFieldType::ftInteger);
    EXPECT_TRUE(params[0].Bound());
    params.ParamByName("NAME").SetAsString("abc");
    EXPECT_EQ(params[1].DataType(), TFieldType::ftString);
    EXPECT_EQ(params[1].AsString(), "abc");
    // An unknown name throws EDatabaseError with the name quoted in its message; FAIL catches a
    // call that returned instead.
    try {
        params.ParamByName("Missing");
        FAIL();
    } catch (const db::EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "Parameter 'Missing' not found");
    }

    db::TParams fresh;
    fresh.ParseSQL("x=:name and y=:other", true);
    // AssignValues matches by name without regard to case: 'name' takes the value of 'Name', while
    // 'other', absent from the source, stays null.
    fresh.AssignValues(params);
    EXPECT_EQ(fresh[0].AsString(), "abc");
    EXPECT_TRUE(fresh[1].IsNull());

    params[0].SetAsDate(rtl::EncodeDate(2024, 5, 1));
    EXPECT_EQ(params[0].DataType(), TFieldType::ftDate);
    EXPECT_EQ(params[0].AsDateTime(), rtl::EncodeDate(2024, 5, 1));
    // Clear empties the value but keeps the type that SetAsDate gave.
    params[0].Clear();
    EXPECT_TRUE(params[0].IsNull());
    EXPECT_EQ(params[0].DataType(), TFieldType::ftDate);
}

TEST(Params, TakeTypeAndValueOfAField) {
    testing_support::TArrayDataSet ds;
    ds.FieldDefs().Add("Code", TFieldType::ftAutoInc);
    ds.FieldDefs().Add("Name", TFieldType::ftString, 20);
    ds.Open();
    ds.AppendRecord({rtl::Variant::Empty(), "x"});
    db::TParam param;
    // AssignField copies the field's name and value and picks a parameter type: an autoincrement
    // field maps to ftInteger. The record appended with an empty Variant for Code was given 1.
    param.AssignField(*ds.FieldByName("Code"));
    EXPECT_EQ(param.Name(), "Code");
    EXPECT_EQ(param.DataType(), TFieldType::ftInteger);
    EXPECT_EQ(param.AsInteger(), 1);
    param.AssignField(*ds.FieldByName("Name"));
    EXPECT_EQ(param.DataType(), TFieldType::ftString);
    EXPECT_EQ(param.AsString(), "x");
}

}  // namespace
