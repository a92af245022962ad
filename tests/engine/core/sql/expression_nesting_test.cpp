// Texts nested past the compiler's limit, through every recursive form of the
// language and every way a text reaches the compiler: a filter, a value text,
// a statement of the SQL processor, and the default value of a stored field
// definition. Past the limit each is refused with 30064; at the limit the
// tree compiles, evaluates, dumps and is freed on a stack well below the
// usual one, so that nothing later recurses too deep either.

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/field_defs.h"
#include "engine/core/sql/expression.h"
#include "engine/core/sql/expression_compiler.h"
#include "engine/core/sql/sql_lexer.h"
#include "engine/core/zeb_exception.h"
#include "platform/rtl/format_settings.h"
#include "tests/engine/core/definitions_test_support.h"
#include "tests/support/engine/expression_dump.h"

namespace zeb {
namespace {

using testing_support::DumpExpression;

// Everything at the limits must run on this much stack (three eighths of the
// usual 8 MiB of a thread) with the sanitizers' larger frames too. The
// sanitizer build optimises the engine a little, and inlining merges the
// parser's frames: unoptimised it needed less than 2 MiB, optimised more.
constexpr std::size_t kStackBudget = 3u << 20;

// Runs body on a thread with a stack of the given size; a failure inside
// comes back as the exception it raised.
void OnStackOf(std::size_t bytes, const std::function<void()>& body) {
    struct Job {
        const std::function<void()>* body;
        std::exception_ptr error;
    } job{&body, nullptr};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, bytes);
    pthread_t thread;
    const int created = pthread_create(
        &thread, &attributes,
        [](void* argument) -> void* {
            auto* j = static_cast<Job*>(argument);
            try {
                (*j->body)();
            } catch (...) {
                j->error = std::current_exception();
            }
            return nullptr;
        },
        &job);
    pthread_attr_destroy(&attributes);
    ASSERT_EQ(created, 0);
    pthread_join(thread, nullptr);
    if (job.error) std::rethrow_exception(job.error);
}

struct NestedForm {
    const char* name;
    std::string open;
    std::string inner;
    std::string close;
    // The nested value evaluates without a run-time error (a date read as
    // text, an aggregate outside a group ... would raise one).
    bool evaluates;
};

std::string Nest(const NestedForm& form, int depth) {
    std::string text;
    text.reserve((form.open.size() + form.close.size()) * static_cast<std::size_t>(depth) + 16);
    for (int i = 0; i < depth; ++i) text += form.open;
    text += form.inner;
    for (int i = 0; i < depth; ++i) text += form.close;
    return text;
}

// Values nested through each recursive production.
const std::vector<NestedForm>& ValueForms() {
    static const std::vector<NestedForm> forms = {
        {"parentheses", "(", "1", ")", true},
        {"unary minus", "-(", "1", ")", true},
        {"UPPER", "UPPER(", "'x'", ")", true},
        {"TRIM", "TRIM(", "'x'", ")", true},
        {"SUBSTRING text", "SUBSTRING(", "'x'", " FROM 1)", true},
        {"SUBSTRING length", "SUBSTRING('xy' FROM 1 FOR LENGTH(", "'x'", "))", true},
        {"TOSTRING", "TOSTRING(", "NOW", ", 'YYYY')", false},
        {"TODATE", "TODATE(", "'2004'", ", 'YYYY')", false},
        {"ABS", "ABS(", "1", ")", true},
        {"ROUND", "ROUND(", "1.5", ", 0, HALFUP)", true},
        {"POWER", "POWER(1, ", "1", ")", true},
        {"LENGTH and CAST", "LENGTH(CAST(", "'x'", " AS VARCHAR))", true},
        {"EXTRACT", "EXTRACT(DAY FROM (", "CURRENT_DATE", "))", true},
        {"COALESCE", "COALESCE(", "1", ")", true},
        {"searched CASE", "CASE WHEN 1 = 1 THEN ", "1", " END", true},
        {"simple CASE", "CASE 1 WHEN 1 THEN ", "1", " ELSE 2 END", true},
        {"CAST", "CAST(", "1", " AS INTEGER)", true},
        {"CAST size", "LENGTH(CAST('x' AS VARCHAR(", "1", ")))", true},
        {"date arithmetic", "CURRENT_DATE + ", "1", "", false},
        {"concatenation", "'a' || (", "'b'", ")", true},
    };
    return forms;
}

// Conditions nested through the condition productions.
const std::vector<NestedForm>& ConditionForms() {
    static const std::vector<NestedForm> forms = {
        {"condition parentheses", "(", "1 = 1", ")", true},
        {"NOT", "NOT (", "1 = 1", ")", true},
        {"CASE condition", "CASE WHEN ", "1 = 1", " THEN 1 END = 1", true},
        {"IS NOT UNKNOWN", "(", "1 = 1", ") IS NOT UNKNOWN", true},
    };
    return forms;
}

std::int32_t FilterError(const std::string& text) {
    TZEBExpression expression;
    try {
        expression.ParseFilter(nullptr, text, false, false);
    } catch (const EZEBException& e) {
        return e.NativeError();
    }
    return 0;
}

// The deepest nesting of a form that compiles (nesting is monotone: a text
// that compiles compiles with one level less).
int DeepestCompiling(const std::function<bool(int)>& compiles) {
    int low = 1;  // compiles
    int high = 1;
    while (compiles(high)) {
        low = high;
        high *= 2;
        if (high > 100000) return high;
    }
    while (high - low > 1) {
        const int middle = low + (high - low) / 2;
        (compiles(middle) ? low : high) = middle;
    }
    return low;
}

// Far past any limit: before the guard covered every production this
// overflowed the stack of the sanitizer build.
constexpr int kFarTooDeep = 12000;

TEST(ExpressionNesting, FiltersNestedTooDeeplyAreRefused) {
    for (const NestedForm& form : ValueForms()) {
        EXPECT_EQ(FilterError(Nest(form, kFarTooDeep) + " IS NULL"), 30064) << form.name;
    }
    for (const NestedForm& form : ConditionForms()) {
        EXPECT_EQ(FilterError(Nest(form, kFarTooDeep)), 30064) << form.name;
    }
}

// Every form as a value text far too deep: the value forms as they are, the
// conditions as the condition of a CASE.
std::vector<std::pair<std::string, std::string>> ValueTextsFarTooDeep() {
    std::vector<std::pair<std::string, std::string>> texts;
    for (const NestedForm& form : ValueForms())
        texts.emplace_back(form.name, Nest(form, kFarTooDeep));
    for (const NestedForm& form : ConditionForms())
        texts.emplace_back(form.name, "CASE WHEN " + Nest(form, kFarTooDeep) + " THEN 1 END");
    return texts;
}

TEST(ExpressionNesting, ValueTextsNestedTooDeeplyDoNotCompile) {
    for (const auto& [name, text] : ValueTextsFarTooDeep()) {
        TZEBExpression expression;
        EXPECT_FALSE(expression.ParseValueText(text)) << name;
        EXPECT_TRUE(expression.IsEmpty()) << name;
    }
}

TEST(ExpressionNesting, StoredDefaultsNestedTooDeeplyLoadAsPlainText) {
    test::ScopedExpressionHooks no_hooks(nullptr);
    InstallExpressionHooks();
    for (const auto& [name, text] : ValueTextsFarTooDeep()) {
        TZEBFieldDef source;
        source.SetDataType(TZEBDataType::String, 20);
        source.DefaultValue.Reset(TZEBStorageType::String);
        source.DefaultValue.SetAsString(text);
        TZEBFieldDef loaded;
        loaded.LoadFromStream(*test::StreamOf(test::SavedBytes(source)));
        EXPECT_EQ(loaded.DefaultExpression, nullptr) << name;
        EXPECT_EQ(loaded.DefaultValue.GetAsString(), text) << name;
    }
}

// Checks the deepest text of a form that compiles: one level more is refused,
// and the tree compiles through each entry point, evaluates, dumps and is
// freed.
void CheckDeepest(const NestedForm& form, bool condition) {
    const auto filter_text = [&](int depth) {
        return condition ? Nest(form, depth) : Nest(form, depth) + " IS NOT NULL";
    };
    const int deepest =
        DeepestCompiling([&](int depth) { return FilterError(filter_text(depth)) == 0; });
    ASSERT_LT(deepest, 1000) << form.name;
    EXPECT_EQ(FilterError(filter_text(deepest + 1)), 30064) << form.name;

    TZEBExpression filter;
    filter.ParseFilter(nullptr, filter_text(deepest), false, false);
    EXPECT_NE(DumpExpression(filter), "") << form.name;
    if (form.evaluates) {
        EXPECT_TRUE(filter.GetValue(true)->GetAsBoolean()) << form.name;
    }
    if (condition) return;

    TZEBExpression value;
    EXPECT_TRUE(value.ParseValueText(Nest(form, deepest))) << form.name;
    if (form.evaluates) {
        EXPECT_FALSE(value.GetValue(true)->IsNull()) << form.name;
        // The select-list questions walk the tree too (and may wrap results
        // in casts).
        EXPECT_NE(value.GetDataType(), TZEBDataType::None) << form.name;
        EXPECT_GE(value.GetDataSize(), 0) << form.name;
    }

    // A default is tried by evaluating it, so only those that evaluate are
    // stored (a constant in parentheses is no expression default).
    if (!form.evaluates) return;
    TZEBFieldDef source;
    source.SetDataType(TZEBDataType::String, 20);
    source.DefaultValue.Reset(TZEBStorageType::String);
    source.DefaultValue.SetAsString(Nest(form, deepest));
    TZEBFieldDef loaded;
    loaded.LoadFromStream(*test::StreamOf(test::SavedBytes(source)));
    if (loaded.DefaultExpression != nullptr) {
        EXPECT_FALSE(loaded.DefaultExpression->GetValue(true)->IsNull()) << form.name;
    }
}

TEST(ExpressionNesting, TextsAtTheLimitRunOnASmallStack) {
    test::ScopedExpressionHooks no_hooks(nullptr);
    InstallExpressionHooks();
    OnStackOf(kStackBudget, [] {
        for (const NestedForm& form : ValueForms()) CheckDeepest(form, false);
        for (const NestedForm& form : ConditionForms()) CheckDeepest(form, true);
    });
}

// Chains build trees as tall as the compiler allows without nesting: they
// are refused by the height of the tree, and the tallest one allowed
// evaluates, dumps and is freed on the small stack.
TEST(ExpressionNesting, TallestTreesRunOnASmallStack) {
    const std::vector<NestedForm> chains = {
        {"products", "", "2", " * 1", true},
        {"quotients", "", "2", " / 1", true},
        {"disjunctions", "", "1 = 1", " OR 1 = 2", true},
    };
    OnStackOf(kStackBudget, [&] {
        for (const NestedForm& chain : chains) {
            const bool condition = chain.inner == "1 = 1";
            const auto text = [&](int length) {
                return Nest(chain, length) + (condition ? "" : " = 2");
            };
            const int longest =
                DeepestCompiling([&](int length) { return FilterError(text(length)) == 0; });
            ASSERT_LT(longest, 100000) << chain.name;
            EXPECT_GE(longest, TZEBExprCompiler::kMaxTreeHeight - 2) << chain.name;
            EXPECT_EQ(FilterError(text(longest + 1)), 30064) << chain.name;
            TZEBExpression expression;
            expression.ParseFilter(nullptr, text(longest), false, false);
            EXPECT_NE(DumpExpression(expression), "") << chain.name;
            EXPECT_TRUE(expression.GetValue(true)->GetAsBoolean()) << chain.name;
        }
    });
}

// A sub-select as the SQL processor compiles one: the statement's value by a
// compiler of its own, over the same lexer.
class NestedSubquery final : public TZEBExprNodeSubquery {
  public:
    explicit NestedSubquery(std::unique_ptr<TZEBExpression> inner)
        : TZEBExprNodeSubquery(true, true), inner_(std::move(inner)) {}
    TZEBVariant& GetValue() override {
        Value = *inner_->GetValue(true);
        return Value;
    }
    bool Exists() override { return true; }
    bool Contains(const TZEBVariant&) override { return false; }
    bool CompareQuantified(TZEBExprOperator, std::uint8_t, const TZEBVariant&) override {
        return false;
    }

  private:
    std::unique_ptr<TZEBExpression> inner_;
};

class SelectValueParser final : public TZEBExprSubqueryParser {
  public:
    TZEBExprNodePtr ParseSubSelect(TZEBExprCompiler& compiler, TZEBExprSubSelectForm) override {
        compiler.Next();  // SELECT
        auto inner = std::make_unique<TZEBExpression>();
        inner->ParseValue(compiler.Query(), compiler.Lexer());
        if (!inner->Root) return nullptr;
        return std::make_unique<NestedSubquery>(std::move(inner));
    }
};

class SubSelectNesting : public ::testing::Test {
  protected:
    SubSelectNesting() { SetExprSubqueryParser(&parser_); }
    ~SubSelectNesting() override { SetExprSubqueryParser(nullptr); }

    // Compiles a condition of a statement (the query is never looked at).
    static void Compile(TZEBExpression& expression, const std::string& text) {
        TZEBLexer lexer(text, nullptr);
        lexer.NextCommand();
        static int query_stand_in = 0;
        expression.ParseCondition(reinterpret_cast<TZEBSQLQuery*>(&query_stand_in), lexer);
    }
    static std::int32_t Error(const std::string& text) {
        TZEBExpression expression;
        try {
            Compile(expression, text);
        } catch (const EZEBException& e) {
            return e.NativeError();
        }
        return 0;
    }

    SelectValueParser parser_;
};

TEST_F(SubSelectNesting, NestingCountsAcrossTheCompilersOfSubSelects) {
    const NestedForm form{"sub-select", "(SELECT ", "1", ")", true};
    EXPECT_EQ(Error(Nest(form, kFarTooDeep) + " = 1"), 30064);
    EXPECT_EQ(Error(Nest({"mixed", "(SELECT UPPER(", "'x'", "))", true}, kFarTooDeep) + " = 'X'"),
              30064);
    OnStackOf(kStackBudget, [&] {
        const int deepest =
            DeepestCompiling([&](int depth) { return Error(Nest(form, depth) + " = 1") == 0; });
        ASSERT_LT(deepest, 1000);
        EXPECT_GT(deepest, 20);
        EXPECT_EQ(Error(Nest(form, deepest + 1) + " = 1"), 30064);
        TZEBExpression expression;
        Compile(expression, Nest(form, deepest) + " = 1");
        EXPECT_TRUE(expression.GetValue(true)->GetAsBoolean());
    });
}

}  // namespace
}  // namespace zeb
