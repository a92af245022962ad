// The change bracket held by a scope: closed however the change ends, the
// failure that matters reported; and the deformation correction, whose curve
// write fails, still closing its bracket.

#include "app/testplans/evaluation/series_change_scope.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/dataset/field.h"
#include "tests/support/app/station.h"

namespace {

using app::SeriesChangeScope;

// Tests a scope that wraps a table change between a bracket's BeforeTableChange and
// AfterTableChange. Recorder logs each half it is asked to run and can throw from either half on
// request. Failure turns whatever exception escapes into its message, so each case can check both
// which failure surfaced and which halves ran. The checks cover an explicit Close, a throwing
// change, a throwing opening half and an already open bracket. They also cover RunEveryStep, and a
// deformation correction whose curve write fails but whose bracket still closes.
class Recorder : public app::SeriesChangeBracket {
  public:
    void BeforeTableChange() override {
        calls.push_back("before");
        if (fail_before) throw std::runtime_error("before");
    }
    void AfterTableChange() override {
        calls.push_back("after");
        if (fail_after) throw std::runtime_error("after");
    }
    std::vector<std::string> calls;
    bool fail_before = false;
    bool fail_after = false;
};

// Returns the what() text of the std::exception that escapes work, or an empty string when work
// returns normally.
std::string Failure(const std::function<void()>& work) {
    try {
        work();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

TEST(SeriesChangeScope, ClosesHoweverTheChangeEndsAndReportsTheFailureThatMatters) {
    using Calls = std::vector<std::string>;
    {
        Recorder bracket;
        SeriesChangeScope change(bracket);
        bracket.calls.push_back("change");
        // Close runs the closing half here, so the scope's destructor must not run it again, or a
        // second "after" would appear.
        change.Close();
        EXPECT_EQ(bracket.calls, (Calls{"before", "change", "after"}));
    }
    {
        Recorder bracket;
        bracket.fail_after = true;
        EXPECT_EQ(Failure([&] {
                      SeriesChangeScope change(bracket);
                      change.Close();
                  }),
                  "after")
            << "a closing half that fails on the normal way is reported";
        EXPECT_EQ(bracket.calls, (Calls{"before", "after"})) << "and not run twice";
    }
    {
        Recorder bracket;
        bracket.fail_after = true;
        EXPECT_EQ(Failure([&] {
                      SeriesChangeScope change(bracket);
                      // The change's own exception is the one Failure sees, even though the
                      // closing half also throws while the scope unwinds.
                      throw std::runtime_error("change");
                  }),
                  "change");
        EXPECT_EQ(bracket.calls, (Calls{"before", "after"}));
    }
    {
        Recorder bracket;
        bracket.fail_before = true;
        // The opening half throws inside the constructor, yet the recorded "after" shows that the
        // closing half still ran.
        EXPECT_EQ(Failure([&] { SeriesChangeScope change(bracket); }), "before");
        EXPECT_EQ(bracket.calls, (Calls{"before", "after"}))
            << "what the opening half hid comes back";
    }
    {
        // With AlreadyOpen the opening half is skipped, so only the closing half is recorded.
        Recorder bracket;
        { SeriesChangeScope change(bracket, SeriesChangeScope::Opening::AlreadyOpen); }
        EXPECT_EQ(bracket.calls, (Calls{"after"}));
    }
}

TEST(SeriesChangeScope, EveryStepRunsAndTheFirstFailureIsRaised) {
    std::vector<int> ran;
    EXPECT_EQ(Failure([&] {
                  // Steps 3 and 4 still run after step 2 throws; only the first message, "second",
                  // is raised and "third" is dropped.
                  app::RunEveryStep({[&] { ran.push_back(1); },
                                     [&] {
                                         ran.push_back(2);
                                         throw std::runtime_error("second");
                                     },
                                     [&] {
                                         ran.push_back(3);
                                         throw std::runtime_error("third");
                                     },
                                     [&] { ran.push_back(4); }});
              }),
              "second");
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 4}));
}

class CorrectionBracket : public testing_support::StationModelFixture {};

TEST_F(CorrectionBracket, ACorrectionWhoseCurveCannotBeWrittenStillClosesItsBracket) {
    // Rows for the correction: one scale, one StatMat row, one RRZ row with code 1, P2 100 and P1
    // 0.5, and a three-point curve with Haerte 50, 100 and 150.
    T("skalen").Append();
    T("skalen").FieldByName("SkalaID")->SetAsString("K-1");
    T("skalen").Post();
    T("StatMat").Append();
    T("StatMat").Post();
    db::TDataSet& deformation = T("RRZ");
    deformation.Append();
    deformation.FieldByName("MessArtcode")->SetAsInteger(1);
    deformation.FieldByName("P2")->SetAsFloat(100);
    deformation.FieldByName("P1")->SetAsFloat(0.5);
    deformation.Post();
    db::TDataSet& curve = T("werte");
    for (int nr = 1; nr <= 3; ++nr) {
        curve.Append();
        curve.FieldByName("LaufendeNr")->SetAsInteger(nr);
        curve.FieldByName("Tiefe")->SetAsFloat(nr);
        curve.FieldByName("Haerte")->SetAsFloat(50.0 * nr);
        curve.Post();
    }
    // Every post to the curve table now throws, so Korrigieren fails while writing corrected
    // points.
    curve.BeforePost = [](db::TDataSet&) { throw std::runtime_error("disk full"); };
    Recorder bracket;
    EXPECT_EQ(Failure([&] { app::Korrigieren(app::SeriesTablesOf(*dm_), bracket); }), "disk full");
    curve.BeforePost = nullptr;
    EXPECT_EQ(bracket.calls, (std::vector<std::string>{"before", "after"}));
    // Reserve does not reach 1 because the failure stops the run before the series is marked.
    EXPECT_NE(T("StatMat").FieldByName("Reserve")->AsFloat(), 1) << "not marked as corrected";
    // The failed post leaves the curve table in an edit state; cancelling it returns the fixture
    // to browsing.
    if (curve.State() != db::TDataSetState::dsBrowse) curve.Cancel();
}

}  // namespace
