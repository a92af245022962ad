// The sample list: sorting by a column title, the search as the user types,
// the optional columns of the field caption row, the context menu's delete.

#include "app/windows/samples/sample_list.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "app/windows/samples/sample_selection.h"
#include "app/windows/views/window_views.h"
#include "platform/widgets/db_grid.h"
#include "tests/app/windows/samples/sample_fixture.h"
#include "tests/support/qt/window_picture.h"

namespace {

class SampleList : public testing_support::SampleFixture {
  protected:
    // Four samples of one series with one reading each. Their numbers mix upper and lower case, so
    // the orders below show that case does not decide. Their batches are K0 to K3 and their dates
    // all differ.
    SampleList() {
        AddSample("B-2", "K1", rtl::EncodeDate(2024, 1, 10), 1, 1);
        AddSample("a-1", "K3", rtl::EncodeDate(2024, 5, 2), 1, 1);
        AddSample("c-3", "K2", rtl::EncodeDate(2023, 7, 1), 1, 1);
        AddSample("A-9", "K0", rtl::EncodeDate(2024, 2, 1), 1, 1);
        RefreshSamples();
    }
    // The number of the current row of the samples table.
    std::string Current() { return T("skalen").FieldByName("SkalaID")->AsString(); }

    app::TFormAuflistfenster window_{state_};
};

TEST_F(SampleList, TitleClicksChooseTheOrder) {
    window_.show();
    ui::TDBGrid& grid = *window_.FrameAuflist1->DBGrid2;
    struct Case {
        int column;
        const char* index;
        std::vector<std::string> order;
    };
    // Each title click sets the index named. Datup orders by date, newest first: a-1 of
    // 2024-05-02, then A-9, B-2 and c-3 of 2023-07-01. IChargen orders by batch, K0 before K3.
    // With one tester code for all four, the IPruefer order comes out as the number order.
    const Case cases[] = {
        {1, "Datup", {"a-1", "A-9", "B-2", "c-3"}},  // newest test first
        {3, "IChargen", {"A-9", "B-2", "c-3", "a-1"}},
        {2, "IPruefer", {"a-1", "A-9", "B-2", "c-3"}},
        {4, "ISkalaID", {"a-1", "A-9", "B-2", "c-3"}},
        {0, "ISkalaID", {"a-1", "A-9", "B-2", "c-3"}},
    };
    // The column index goes with each failure message, so the case that failed can be read off.
    for (const Case& c : cases) {
        window_.DBGrid2TitleClick(grid.Columns()[c.column]);
        EXPECT_EQ(T("skalen").IndexName(), c.index) << c.column;
        EXPECT_EQ(ShownSamples(), c.order) << c.column;
    }
}

TEST_F(SampleList, TypingFindsTheFirstNumberBeginningWithTheTextInEitherCase) {
    window_.show();
    QLineEdit& search = *window_.FrameAuflist1->Edit1;
    search.setFocus();
    // "b" finds B-2 whatever the case, and adding "-" still matches it.
    QTest::keyClicks(&search, "b");
    EXPECT_EQ(Current(), "B-2");
    QTest::keyClicks(&search, "-");
    EXPECT_EQ(Current(), "B-2");
    search.clear();
    EXPECT_EQ(Current(), "B-2") << "an empty text leaves the sample current";
    // "C" moves to c-3. The later "x" makes "Cx", which no number begins with.
    QTest::keyClicks(&search, "C");
    EXPECT_EQ(Current(), "c-3");
    QTest::keyClicks(&search, "x");
    EXPECT_EQ(Current(), "c-3") << "no match keeps the place";
}

TEST_F(SampleList, OptionalColumnsFollowTheFieldCaptionRow) {
    window_.show();
    ui::TDBGrid& grid = *window_.FrameAuflist1->DBGrid2;
    // The authored caption row shows department, supplier and delivery note.
    const bool shown[] = {true, true, true, false, false};
    // Columns 6 to 10 are the optional ones: the first three are shown, the last two hidden.
    // Columns 0 to 5 are always shown.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(grid.Columns()[6 + i].Visible(), shown[i]) << i;
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(grid.Columns()[i].Visible()) << i;
    EXPECT_EQ(window_.FrameAuflist1->Label1->text(), "Suche");
}

TEST_F(SampleList, TheContextMenuDeletesTheCurrentSampleThroughTheSelection) {
    // The selection window is registered among the views so that the list's menu deletion reaches
    // it.
    app::ScopedWindowViews views;
    app::TFormAuswahl selection{state_};
    app::Views().FormAuswahl = &selection;
    window_.show();
    ASSERT_TRUE(T("skalen").Locate("SkalaID", rtl::Variant("c-3"), 0));
    window_.FrameAuflist1->IDlschen1->trigger();
    EXPECT_EQ(ShownSamples(), (std::vector<std::string>{"a-1", "A-9", "B-2"}));
    // Each sample holds one reading, so three of the four WerteStat rows remain.
    EXPECT_EQ(Count("WerteStat"), 3);
}

TEST_F(SampleList, WindowPicture) {
    window_.resize(620, 300);
    window_.show();
    // Pending events run before the grab, so the window is laid out and painted at the size set.
    QCoreApplication::processEvents();
    EXPECT_TRUE(testing_support::KeepPicture(window_.grab().toImage(), "sample_list"));
}

}  // namespace
