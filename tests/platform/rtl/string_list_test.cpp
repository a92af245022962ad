/*
 * Exercises TStringList through gtest. Each test builds a fresh list, drives it through public
 * calls and compares the strings it holds, read out in index order by Items, with an expected
 * vector. Expected failures go through ExpectListError, which needs an EStringListError with an
 * exact message. The tests cover object pointers kept beside strings, bounds checks, case folding
 * in IndexOf, sorted insertion and the duplicates rule, line, comma and delimited text, name=value
 * access, change notifications, and copying.
 */
#include "platform/rtl/string_list.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/rtl/exceptions.h"

namespace rtl {
namespace {

// Reads the strings out by index so that a whole list can be checked with one EXPECT_EQ; objects
// are left out, so tests check them separately through Objects.
std::vector<std::string> Items(const TStringList& list) {
    std::vector<std::string> items;
    for (int i = 0; i < list.Count(); ++i) items.push_back(list[i]);
    return items;
}

using Lines = std::vector<std::string>;

// Fails the test if action returns normally; a thrown EStringListError must carry exactly this
// message. Any other exception escapes and gtest reports it as an error of the test itself.
void ExpectListError(const std::function<void()>& action, const std::string& message) {
    try {
        action();
        ADD_FAILURE() << "no error, expected " << message;
    } catch (const EStringListError& e) {
        EXPECT_EQ(e.Message(), message);
    }
}

// Strings added without an object hold nullptr. After Delete(0) the list is two, three, four.
// SetStrings renames index 0 and keeps its object &a, and Exchange swaps objects together with
// strings, so &a ends at index 2.
TEST(TStringList, AddsInsertsAndDeletesWithObjects) {
    TStringList list;
    int a = 1, b = 2;
    EXPECT_EQ(list.Add("one"), 0);
    EXPECT_EQ(list.AddObject("three", &b), 1);
    list.InsertObject(1, "two", &a);
    // Index 3 equals Count here, so Insert appends; the bounds test shows that Count+1 is refused.
    list.Insert(3, "four");
    EXPECT_EQ(Items(list), (Lines{"one", "two", "three", "four"}));
    EXPECT_EQ(list.Objects(1), &a);
    EXPECT_EQ(list.Objects(2), &b);
    EXPECT_EQ(list.Objects(3), nullptr);
    EXPECT_EQ(list.IndexOfObject(&b), 2);

    list.Delete(0);
    list.SetStrings(0, "TWO");
    list.Exchange(0, 2);
    EXPECT_EQ(Items(list), (Lines{"four", "three", "TWO"}));
    EXPECT_EQ(list.Objects(2), &a);
    // Move takes the item out of index 2 and reinserts it at 0, shifting the others up rather than
    // swapping.
    list.Move(2, 0);
    EXPECT_EQ(Items(list), (Lines{"TWO", "four", "three"}));
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

// Every index must lie in 0..Count-1, except Insert, which also takes Count; with one item,
// Insert(2) fails where Insert(1) would append. Move checks its destination as well as its source.
// The final check shows that a refused call leaves the list unchanged.
TEST(TStringList, RaisesOnIndexesOutOfBounds) {
    TStringList list;
    list.Add("only");
    ExpectListError([&] { list.Strings(1); }, "List index out of bounds (1)");
    ExpectListError([&] { list.Objects(-1); }, "List index out of bounds (-1)");
    ExpectListError([&] { list.Delete(1); }, "List index out of bounds (1)");
    ExpectListError([&] { list.Insert(2, "x"); }, "List index out of bounds (2)");
    ExpectListError([&] { list.SetObjects(5, nullptr); }, "List index out of bounds (5)");
    ExpectListError([&] { list.Move(0, 1); }, "List index out of bounds (1)");
    ExpectListError([&] { list.Names(3); }, "List index out of bounds (3)");
    EXPECT_EQ(Items(list), (Lines{"only"}));
}

// By default IndexOf folds case for ASCII and for the Windows-1252 letters that have pairs (see
// text_case_test) and compares whole strings. No byte is expanded into two letters, so 'mass' and
// 'Pruefung' find nothing.
TEST(TStringList, IndexOfFoldsAsciiAndWindows1252Letters) {
    TStringList list;
    // The literals are split so that a hex escape does not swallow the hex-digit letters that
    // follow it, such as the 'f' after \xFC.
    list.SetText(
        "Pr\xFC"
        "fung\r\nSTRASSE\r\n\x9A"
        "ablona\r\n\xFF\r\n\xF7\r\nMa\xDF");
    struct Case {
        const char* text;
        int index;
    };
    const Case cases[] = {
        {"PR\xDC"
         "FUNG",
         0},
        {"strasse", 1},
        {"\x8A"
         "ABLONA",
         2},
        {"\x9F", 3},
        {"\xF7", 4},
        {"\xD7", -1},
        {"MA\xDF", 5},
        {"mass", -1},
        {"Pruefung", -1},
        {"", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(list.IndexOf(c.text), c.index);
    }
    // With case sensitivity on, bytes must match exactly, so only the stored spelling is found.
    list.SetCaseSensitive(true);
    EXPECT_EQ(list.IndexOf("strasse"), -1);
    EXPECT_EQ(list.IndexOf("STRASSE"), 1);
}

// SetSorted(true) reorders the lines already loaded, ignoring case, so Alpha precedes Bravo even
// though 'B' sorts before 'a' by byte. Add returns the slot where the string lands: 'bz' falls
// between Bravo and charlie at 2, which pushes charlie to 3 and delta to 4, and 'zulu' goes last
// at 5.
TEST(TStringList, SortedListKeepsOrderAndFinds) {
    TStringList list;
    list.SetText("delta\r\nAlpha\r\ncharlie\r\nBravo");
    list.SetSorted(true);
    EXPECT_EQ(Items(list), (Lines{"Alpha", "Bravo", "charlie", "delta"}));
    EXPECT_EQ(list.Add("bz"), 2);
    EXPECT_EQ(list.Add("zulu"), 5);

    int index = -1;
    // Find sets index in both cases: on a hit to the match, on a miss to the insertion point,
    // which is why 'c' yields 3, just before 'charlie'.
    EXPECT_TRUE(list.Find("CHARLIE", index));
    EXPECT_EQ(index, 3);
    EXPECT_FALSE(list.Find("c", index));
    EXPECT_EQ(index, 3);  // where it would go
    EXPECT_EQ(list.IndexOf("ZULU"), 5);

    // Calls that would put a string at a caller-chosen position are refused on a sorted list, with
    // one fixed message.
    ExpectListError([&] { list.Insert(0, "x"); }, "Operation not allowed on sorted list");
    ExpectListError([&] { list.SetStrings(0, "x"); }, "Operation not allowed on sorted list");
    ExpectListError([&] { list.Exchange(0, 1); }, "Operation not allowed on sorted list");

    // Case-sensitive order is byte order: upper case first.
    list.SetCaseSensitive(true);
    // The new comparison is applied to the stored items at once, without calling SetSorted again.
    EXPECT_EQ(Items(list), (Lines{"Alpha", "Bravo", "bz", "charlie", "delta", "zulu"}));
}

// Duplicates are judged by the list's comparison, here case-insensitive, so 'B' equals 'b'.
// dupIgnore drops the add and returns the existing index with its object untouched. dupError
// throws and adds nothing. dupAccept inserts after the equal entry.
TEST(TStringList, SortedListAppliesTheDuplicatesRule) {
    int first = 1, second = 2;
    TStringList list;
    list.SetSorted(true);
    list.AddObject("b", &first);
    list.Add("a");

    // dupIgnore is the default for a new list.
    EXPECT_EQ(list.Duplicates(), dupIgnore);
    EXPECT_EQ(list.AddObject("B", &second), 1);  // the existing one
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Objects(1), &first);

    list.SetDuplicates(dupError);
    ExpectListError([&] { list.Add("B"); }, "String list does not allow duplicates");
    EXPECT_EQ(list.Count(), 2);

    list.SetDuplicates(dupAccept);
    EXPECT_EQ(list.AddObject("B", &second), 2);  // after the equal one
    EXPECT_EQ(Items(list), (Lines{"a", "b", "B"}));
    EXPECT_EQ(list.Objects(2), &second);

    // Unsorted lists accept duplicates whatever the rule.
    TStringList unsorted;
    unsorted.SetDuplicates(dupError);
    unsorted.Add("x");
    EXPECT_NO_THROW(unsorted.Add("x"));
}

// Each of CR, LF and CRLF ends a line; CRLF counts as one break, but LF followed by CR counts as
// two. A break at the very end adds no line, and empty text loads no lines. Zero bytes are
// ordinary characters, so that case builds its string with an explicit length.
TEST(TStringList, TextSplitsOnEveryKindOfLineBreak) {
    struct Case {
        const char* name;
        std::string text;
        Lines lines;
    };
    const Case cases[] = {
        {"empty", "", {}},
        {"one line without break", "abc", {"abc"}},
        {"final break adds no line", "abc\r\n", {"abc"}},
        {"only a break", "\r\n", {""}},
        {"mixed breaks", "a\nb\rc\r\nd", {"a", "b", "c", "d"}},
        {"empty lines kept", "a\r\n\r\n\nb\n", {"a", "", "", "b"}},
        {"LF CR is two breaks", "a\n\rb", {"a", "", "b"}},
        {"embedded zero", std::string("a\0b", 3), {std::string("a\0b", 3)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TStringList list;
        list.SetText(c.text);
        EXPECT_EQ(Items(list), c.lines);
    }

    // Text writes CRLF after every line, the last one included, so the empty third line becomes a
    // final CRLF. Because only the last break is dropped on reading, the empty line comes back.
    TStringList list;
    list.SetText("select *\nfrom t\n\n");
    EXPECT_EQ(list.Text(), "select *\r\nfrom t\r\n\r\n");
    TStringList again;
    again.SetText(list.Text());  // a final empty line survives the round trip
    EXPECT_EQ(Items(again), Items(list));
}

// Items that contain a blank, comma, quote or control character such as tab, or that start or end
// with a blank, are quoted, with inner quotes doubled. A lone empty item is written as "" because
// empty text reads back as no items, while an empty item among others stays bare. Each row is read
// back to show the two directions agree.
TEST(TStringList, CommaTextQuotesWhereNeededAndReadsItBack) {
    struct Case {
        Lines items;
        std::string text;
    };
    const Case cases[] = {
        {{}, ""},
        {{"a", "b", "c"}, "a,b,c"},
        {{""}, "\"\""},
        {{"a", "", "b"}, "a,,b"},
        {{"a", ""}, "a,"},
        {{"", "a"}, ",a"},
        {{"two words", "x"}, "\"two words\",x"},
        {{"say \"hi\""}, "\"say \"\"hi\"\"\""},
        {{"1,5", "tab\there"}, "\"1,5\",\"tab\there\""},
        {{" lead", "trail "}, "\" lead\",\"trail \""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TStringList list;
        for (const auto& item : c.items) list.Add(item);
        EXPECT_EQ(list.CommaText(), c.text);
        TStringList back;
        back.SetCommaText(c.text);
        EXPECT_EQ(Items(back), c.items);
    }
}

// Without StrictDelimiter, blanks also split and are trimmed, and a trailing ';' leaves one empty
// last item. A quoted run keeps its blanks and delimiters, two quotes inside it make one, an
// unclosed quote runs to the end, and text straight after a closing quote starts a new item. With
// StrictDelimiter only ';' splits, so ' c' keeps its blank.
TEST(TStringList, SettingDelimitedTextSplitsOnBlanksUnlessStrict) {
    struct Case {
        const char* text;
        bool strict;
        Lines items;
    };
    const Case cases[] = {
        {"a b;c", false, {"a", "b", "c"}},  {"  a ; b  ;", false, {"a", "b", ""}},
        {"a; ;b", false, {"a", "", "b"}},   {"'x y';'it''s'", false, {"x y", "it's"}},
        {"'open end", false, {"open end"}}, {"'ab'cd;e", false, {"ab", "cd", "e"}},
        {"a b; c", true, {"a b", " c"}},    {"'x;y';z", true, {"x;y", "z"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TStringList list;
        list.SetDelimiter(';');
        list.SetQuoteChar('\'');
        list.SetStrictDelimiter(c.strict);
        list.SetDelimitedText(c.text);
        EXPECT_EQ(Items(list), c.items);
    }

    TStringList list;
    list.SetDelimiter(';');
    list.SetText("a b\r\nc;d\r\ne");
    // QuoteChar was left at its default here, so the output uses '"'. 'c;d' is quoted only because
    // ';' is the delimiter in force.
    EXPECT_EQ(list.DelimitedText(), "\"a b\";\"c;d\";e");
    EXPECT_EQ(list.CommaText(), "\"a b\",c;d,e");  // CommaText ignores the delimiter setting
}

// Names splits at the first '=', so 'Formula=a=b' has value 'a=b'. A line without '=' has an empty
// name and value and cannot be found by its text. '=empty name' has the empty name, which
// Values("") finds. Name lookups ignore case.
TEST(TStringList, NamesAndValues) {
    TStringList list;
    list.SetText("Port=COM1\r\nnoequals\r\nBaud=9600\r\nFormula=a=b\r\n=empty name");
    EXPECT_EQ(list.Names(0), "Port");
    EXPECT_EQ(list.Names(1), "");
    EXPECT_EQ(list.ValueFromIndex(1), "");
    EXPECT_EQ(list.Values("port"), "COM1");
    EXPECT_EQ(list.Values("Formula"), "a=b");
    EXPECT_EQ(list.Values(""), "empty name");
    EXPECT_EQ(list.Values("noequals"), "");
    EXPECT_EQ(list.IndexOfName("BAUD"), 2);
    EXPECT_EQ(list.IndexOfName("noequals"), -1);

    list.SetValues("baud", "19200");  // replaces in place, under the given name
    // An unknown name is appended as a new name=value line.
    list.SetValues("Parity", "N");
    // An empty value deletes the whole line instead of leaving 'Port='.
    list.SetValues("Port", "");
    EXPECT_EQ(Items(list),
              (Lines{"noequals", "baud=19200", "Formula=a=b", "=empty name", "Parity=N"}));
}

TEST(TStringList, SortedListStaysSortedWhenValuesChange) {
    // With equal names the values decide the order; a new value must move.
    TStringList list;
    list.SetSorted(true);
    list.SetDuplicates(dupAccept);
    list.Add("a=1");
    list.Add("a=5");
    list.Add("b=2");
    // 'A' matches the first name 'a' while ignoring case, which is 'a=1'. The rewritten 'A=9' is
    // then placed after 'a=5'.
    list.SetValues("A", "9");
    EXPECT_EQ(Items(list), (Lines{"a=5", "A=9", "b=2"}));
    // A new name on a sorted list goes to its sorted place, here the end.
    list.SetValues("c", "3");
    EXPECT_EQ(Items(list), (Lines{"a=5", "A=9", "b=2", "c=3"}));
}

// OnChanging and OnChange fire once per public operation, and the OnChange handler checks that the
// two stay paired. A three-line SetText counts once. Inside BeginUpdate/EndUpdate nothing fires
// until EndUpdate reports the batch as one change, taking changed from 3 to 4. Clear on an empty
// list fires nothing.
TEST(TStringList, ReportsChangesOncePerOperation) {
    TStringList list;
    int changing = 0, changed = 0;
    list.OnChanging = [&] { ++changing; };
    list.OnChange = [&] {
        ++changed;
        EXPECT_EQ(changing, changed);
    };
    list.SetText("a\r\nb\r\nc");
    EXPECT_EQ(changed, 1);
    list.Add("d");
    list.Delete(0);
    EXPECT_EQ(changed, 3);
    list.BeginUpdate();
    list.Add("e");
    list.SetCommaText("x,y");
    list.EndUpdate();
    EXPECT_EQ(changed, 4);
    list.Clear();
    list.Clear();  // nothing to clear: no change
    EXPECT_EQ(changed, 5);

    // A failing bulk change still closes its bracket.
    list.SetSorted(true);
    list.SetDuplicates(dupError);
    // The second 'a' breaks the dupError rule partway through the load; changed still reaches 6,
    // and the next Add reports normally, so the list is not left in update mode.
    EXPECT_THROW(list.SetText("a\r\na"), EStringListError);
    EXPECT_EQ(changed, 6);
    list.Add("z");
    EXPECT_EQ(changed, 7);
}

// The copy constructor carries items, objects and settings such as Sorted. Assign replaces only
// the items of the target, which then applies its own sort and duplicate rules to them.
TEST(TStringList, CopiesAndAssigns) {
    int object = 0;
    TStringList source;
    source.SetSorted(true);
    source.SetDuplicates(dupAccept);
    source.AddObject("b", &object);
    source.Add("a");
    source.Add("a");

    TStringList copy(source);
    EXPECT_EQ(Items(copy), (Lines{"a", "a", "b"}));
    EXPECT_TRUE(copy.Sorted());
    EXPECT_EQ(copy.Objects(2), &object);

    TStringList assigned;
    assigned.SetText("old");
    assigned.Assign(source);  // keeps its own settings
    EXPECT_FALSE(assigned.Sorted());
    EXPECT_EQ(Items(assigned), (Lines{"a", "a", "b"}));

    TStringList sorted_unique;
    sorted_unique.SetSorted(true);
    TStringList unsorted;
    unsorted.SetText("c\r\nA\r\nc");
    // sorted_unique keeps the default dupIgnore, so one 'c' is dropped, and 'A' sorts before 'c'
    // because case is ignored.
    sorted_unique.Assign(unsorted);
    EXPECT_EQ(Items(sorted_unique), (Lines{"A", "c"}));

    // Adding a list to itself appends exactly its three original items, so the source is read as
    // it stood before the call.
    unsorted.AddStrings(unsorted);
    EXPECT_EQ(Items(unsorted), (Lines{"c", "A", "c", "c", "A", "c"}));
}

}  // namespace
}  // namespace rtl
