/*
 * Checks the engine's text order for Windows-1252 byte strings through CompareAnsiText and for
 * UTF-16 strings through CompareWideText, with and without case. Texts are written as UTF-8 and
 * converted with the codec. The tests check a strict total order over a generated word list, lines
 * in the order a reader expects, every pair of single bytes, every unit of the basic plane against
 * the case mappings, and that both encodings give the same collation elements for each
 * Windows-1252 character. Results are compared with exactly -1, 0 and 1.
 */
#include "engine/core/collation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/string_compare.h"
#include "platform/rtl/codec.h"

namespace zeb {
namespace {

// Texts are written in UTF-8 here and turned into Windows-1252.
std::string Ansi(const char* utf8) {
    return rtl::Utf8ToAnsi(utf8);
}

// Case-sensitive unless ci is passed as true.
int Cmp(const std::string& a, const std::string& b, bool ci = false) {
    return CompareAnsiText(a, b, ci);
}

// A few thousand words as a German or English reader meets them: real words
// with umlauts and accents in several spellings and cases, with digits and
// punctuation around them, and made-up words over the same characters.
std::vector<std::string> WordList() {
    // Most entries come in pairs, one accented or special spelling and one plain, so the order
    // between them is tested often.
    const char* base[] = {
        "Müller",    "Muller",   "Mullers",   "Mueller",   "Straße",    "Strasse",    "Strassen",
        "Äpfel",     "Apfel",    "Apfelbaum", "Öl",        "Ozean",     "oel",        "Übung",
        "über",      "uber",     "Ufer",      "café",      "cafe",      "cafes",      "naïve",
        "naive",     "résumé",   "resume",    "Zürich",    "Zurich",    "zucker",     "Häuser",
        "Haus",      "hausen",   "coöperate", "cooperate", "œuvre",     "oeuvre",     "Ærø",
        "Aero",      "Ångström", "angstrom",  "señor",     "senor",     "garçon",     "façade",
        "facade",    "Größe",    "grosse",    "groß",      "Maß",       "Masse",      "Mass",
        "Öse",       "Ose",      "ölig",      "Ärger",     "arg",       "Smith",      "smith",
        "Smyth",     "O'Brien",  "OBrien",    "co-op",     "coop",      "co op",      "e-mail",
        "email",     "e.mail",   "Mr.",       "Mrs",       "x-ray",     "xray",       "1st",
        "2nd",       "10th",     "100",       "9",         "09",        "0",          "#1",
        "$5",        "€5",       "50%",       "(abc)",     "[abc]",     "abc",        "ABC",
        "abd",       "Abc",      "aBc",       "ab",        "a",         "A",          "b",
        "B",         "z",        "Z",         "ÿ",         "Ÿ",         "Šimon",      "Simon",
        "Žižek",     "Zizek",    "Þór",       "Thor",      "µm",        "mm",         "¼",
        "½",         "²",        "2",         "ª",         "º",         "a_b",        "a-b",
        "a b",       "a.b",      "a,b",       "a;b",       "a/b",       "a\\b",       "Härte",
        "Harte",     "hart",     "Prüfung",   "Prufung",   "Prüfer",    "Messung",    "Meßung",
        "Werte",     "Wert",     "werte2",    "Werte10",   "Werte9",    "Toleranz",   "Kraft",
        "Weg",       "Zeit",     "Kurve",     "Probe",     "Proben",    "Ähre",       "Ehre",
        "Ära",       "Aera",     "Ölkanne",   "Olive",     "Übersicht", "Uebersicht", "Ypsilon",
        "yes",       "YES",      "Yes",       "naïveté",   "Noël",      "Noel",       "déjà vu",
        "deja vu",   "fiancée",  "fiance",    "Ønske",     "Onske",     "Ñandú",      "Nandu",
        "Ça",        "Ca",       "¿Qué?",     "Que",       "¡Hola!",    "Hola",       "«quote»",
        "\"quote\"", "'quote'",  "quote",     "–dash",     "-dash",     "—dash",      "dash",
    };
    // A set drops the many duplicates, for example where the upper-case or lower-case form equals
    // the word itself.
    std::set<std::string> words;
    for (const char* utf8 : base) {
        const std::string w = Ansi(utf8);
        words.insert(w);
        words.insert(AnsiUpperCaseEngine(w));
        words.insert(AnsiLowerCaseEngine(w));
        // Each affix is added both after and before the word, so digits and punctuation meet
        // letters on either side.
        for (const char* affix : {"1", "2", "10", " ", "-", ".", "'s", "s", "e"}) {
            words.insert(w + affix);
            words.insert(Ansi(affix) + w);
        }
    }
    // Random words over a mixed alphabet fill the list up to 3000. The fixed seed makes the list
    // the same on every run.
    const std::string alphabet = Ansi("aAbBeEoOsSuUzZäÄöÖüÜßéÉèàçñøåæÆœŒšŸÿ019 -_.,'!?#%&()€$¹²µ");
    std::mt19937 random(20040506);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::uniform_int_distribution<int> length(1, 7);
    while (words.size() < 3000) {
        std::string w;
        for (int n = length(random); n > 0; --n) w += alphabet[pick(random)];
        words.insert(w);
    }
    // The set's order is byte order, not the collation order under test.
    return {words.begin(), words.end()};
}

// The list is taken by value, so each call shuffles its own copy. Sorting the same words from
// different starting orders can only give one result if the comparison never ties two different
// words and is consistent.
std::vector<std::string> SortedShuffle(std::vector<std::string> words, unsigned seed) {
    std::mt19937 random(seed);
    std::shuffle(words.begin(), words.end(), random);
    std::sort(words.begin(), words.end(),
              [](const std::string& a, const std::string& b) { return Cmp(a, b) < 0; });
    return words;
}

TEST(Collation, IsAStrictTotalOrderOverAWordList) {
    const std::vector<std::string> words = WordList();
    ASSERT_GE(words.size(), 3000u);
    // Four shuffles must give one sorted order; any tie or inconsistency would let the result
    // depend on the seed.
    const std::vector<std::string> sorted = SortedShuffle(words, 1);
    for (unsigned seed : {2u, 3u, 4u}) EXPECT_EQ(SortedShuffle(words, seed), sorted) << seed;

    // Each pair answers consistently with one line of all words: this is
    // antisymmetry and transitivity over the whole list. The wide form of the
    // same texts sorts the same, and case-insensitive order is coarser only.
    std::vector<std::u16string> wide;
    for (const auto& w : sorted) wide.push_back(rtl::AnsiToWide(w));
    int failures = 0;
    // About 4.5 million pairs are compared. The cap of ten failures keeps a broken order from
    // flooding the output.
    for (std::size_t i = 0; i < sorted.size() && failures < 10; ++i) {
        // Every word must compare equal to itself.
        if (Cmp(sorted[i], sorted[i]) != 0) ++failures;
        for (std::size_t j = i + 1; j < sorted.size(); ++j) {
            // For i before j, the byte form must answer -1 and 1 both ways, the wide form must
            // agree, and the case-insensitive order may make the pair equal but never reverse it.
            const bool ok = Cmp(sorted[i], sorted[j]) == -1 && Cmp(sorted[j], sorted[i]) == 1 &&
                            CompareWideText(wide[i], wide[j]) == -1 &&
                            Cmp(sorted[i], sorted[j], true) <= 0 &&
                            Cmp(sorted[j], sorted[i], true) >= 0;
            if (!ok) {
                ADD_FAILURE() << "inconsistent: '" << rtl::AnsiToUtf8(sorted[i]) << "' / '"
                              << rtl::AnsiToUtf8(sorted[j]) << "'";
                if (++failures >= 10) break;
            }
        }
    }
}

TEST(Collation, SortsAsAReaderExpects) {
    // Each line is in ascending order.
    const std::vector<std::vector<const char*>> lines = {
        {"Muller", "Müller", "Mullers"},
        {"abc", "ABC", "abd"},
        {"Strasse", "Straße", "Strasset"},
        {"Apfel", "Äpfel", "Apfelbaum"},
        {"Ol", "Öl", "Ozean"},
        {"cafe", "café", "cafes"},
        {"Aero", "Ærø", "Aes"},
        {"zucker", "Zucker", "Zürich"},
        {" ", "_", "-", ",", ";", ":", "!", "?", ".", "'", "\"", "(", "@",  "*", "/", "&",
         "#", "%", "+", "<", "=", ">", "|", "~", "$", "€", "0",  "1", "10", "2", "9", "a"},
        {"a b", "a-b", "a.b", "a1", "ab", "aB", "Ab", "AB"},
        {"Y", "ÿ", "Ÿ", "z", "þ", "µ"},
        {"S", "Š", "ß", "t"},
    };
    for (const auto& line : lines) {
        for (std::size_t i = 1; i < line.size(); ++i) {
            SCOPED_TRACE(std::string(line[i - 1]) + " < " + line[i]);
            // Both directions are checked, so each step is strict and antisymmetric.
            EXPECT_EQ(Cmp(Ansi(line[i - 1]), Ansi(line[i])), -1);
            EXPECT_EQ(Cmp(Ansi(line[i]), Ansi(line[i - 1])), 1);
        }
    }
}

TEST(Collation, IgnoresOnlyTheCaseLevelWhenAsked) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    // Case-insensitive equality only joins forms that differ by case alone. ß against ss, µ
    // against M and ª against A stay apart.
    const Case cases[] = {
        {"ABC", "abc", true},
        {"MÜLLER", "müller", true},
        {"Müller", "MULLER", false},
        {"STRAßE", "straße", true},
        {"STRASSE", "straße", false},
        {"ÆRØ", "ærø", true},
        {"Ÿ", "ÿ", true},
        {"Š", "š", true},
        {"ß", "ss", false},
        {"µ", "M", false},
        {"ª", "A", false},
        {"abc", "abd", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(Cmp(Ansi(c.a), Ansi(c.b), true) == 0, c.equal);
        EXPECT_EQ(
            CompareWideText(rtl::AnsiToWide(Ansi(c.a)), rtl::AnsiToWide(Ansi(c.b)), true) == 0,
            c.equal);
        // Case-sensitive comparison never gives 0 here, because every pair differs in some byte.
        EXPECT_NE(Cmp(Ansi(c.a), Ansi(c.b), false), 0);
    }
}

TEST(Collation, GivesEveryByteItsOwnPlace) {
    // Single characters: case-sensitive equality is byte equality, case-
    // insensitive equality is equality of the capitals, in both encodings.
    for (int a = 1; a < 256; ++a) {
        // 255 by 255 pairs are checked, starting from byte 1. ASSERT stops at the first failing
        // pair.
        for (int b = 1; b < 256; ++b) {
            const std::string sa(1, static_cast<char>(a));
            const std::string sb(1, static_cast<char>(b));
            const std::u16string wa(1, rtl::AnsiCharToWide(static_cast<char>(a)));
            const std::u16string wb(1, rtl::AnsiCharToWide(static_cast<char>(b)));
            const int cs = Cmp(sa, sb);
            const int ci = Cmp(sa, sb, true);
            ASSERT_EQ(cs == 0, a == b) << a << " " << b;
            // Case-insensitive equality of two single bytes must match exactly when AnsiUpperChar
            // maps both to the same capital.
            ASSERT_EQ(ci == 0,
                      AnsiUpperChar(static_cast<char>(a)) == AnsiUpperChar(static_cast<char>(b)))
                << a << " " << b;
            ASSERT_EQ(cs, -Cmp(sb, sa)) << a << " " << b;
            // Each byte converted to UTF-16 must compare the same way as the byte itself, with
            // case and without.
            ASSERT_EQ(CompareWideText(wa, wb), cs) << a << " " << b;
            ASSERT_EQ(CompareWideText(wa, wb, true), ci) << a << " " << b;
        }
    }
}

TEST(Collation, PutsPunctuationBeforeDigitsBeforeLetters) {
    const std::string punctuation = Ansi("!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~ ¡¿«»§€£¥°±×÷…–—‘’“”•");
    const std::string digits = Ansi("0123456789¹²³¼½¾");
    const std::string letters = Ansi("aAzZäÄöÖüÜßàÿŸšŠœŒæÆþÞµªº");
    // Every character of low must come strictly before every character of high.
    auto all_before = [](const std::string& low, const std::string& high) {
        for (char l : low)
            for (char h : high)
                if (Cmp(std::string(1, l), std::string(1, h)) != -1) return false;
        return true;
    };
    // Control characters come before all the listed punctuation.
    EXPECT_TRUE(all_before(Ansi("\x01\t\n\r\x1F\x7F"), punctuation));
    EXPECT_TRUE(all_before(punctuation, digits));
    EXPECT_TRUE(all_before(digits, letters));
}

TEST(Collation, OrdersOtherWideCharactersByCodePointAfterWindows1252) {
    // Š, Ž, Œ and Ÿ are Windows-1252 characters and sort beside their letters.
    EXPECT_EQ(CompareWideText(u"\u0160abc", u"Sabd"), -1);
    EXPECT_EQ(CompareWideText(u"\u0178", u"z"), -1);
    // Others come after all of Windows-1252, lower-case form first.
    EXPECT_EQ(CompareWideText(u"\u0101", u"\u00B5"), 1);   // ā after µ
    EXPECT_EQ(CompareWideText(u"\u0430", u"\u0410"), -1);  // а before А
    EXPECT_EQ(CompareWideText(u"\u0430", u"\u0410", true), 0);
    EXPECT_EQ(CompareWideText(u"\u0411", u"\u044F"), -1);        // Б before я
    EXPECT_EQ(CompareWideText(u"\u0142", u"\u0141\u0061"), -1);  // ł before Ła
    // Supplementary characters (surrogate pairs) after U+FFFF, as code points.
    EXPECT_EQ(CompareWideText(u"\U00010000", u"\uFFFD"), 1);
    EXPECT_EQ(CompareWideText(u"\U0001F600", u"\U00010000"), 1);
    // One-way case mappings are not folded: dotless i and the Kelvin sign.
    EXPECT_NE(CompareWideText(u"\u0131", u"I", true), 0);
    EXPECT_NE(CompareWideText(u"\u212A", u"k", true), 0);
}

TEST(Collation, AgreesWithCaseMappingOverTheWholeBasicPlane) {
    // Characters that compare equal ignoring case share one capital, and every
    // character is case-insensitively equal to its capital and small letter.
    std::map<std::pair<collation::Element, collation::Element>, char16_t> capital_of_key;
    // Every unit from 1 to 0xFFFF is checked, lone surrogates included.
    for (std::uint32_t u = 1; u <= 0xFFFF; ++u) {
        const auto c = static_cast<char16_t>(u);
        const std::u16string s(1, c);
        const char16_t up = WideUpperChar(c);
        const char16_t low = WideLowerChar(c);
        ASSERT_EQ(CompareWideText(s, std::u16string(1, up), true), 0) << u;
        ASSERT_EQ(CompareWideText(s, std::u16string(1, low), true), 0) << u;
        // Upper-casing the small letter must give the same capital as upper-casing the character
        // itself.
        ASSERT_EQ(WideUpperChar(low), up) << u;
        const collation::Elements e = collation::WideElements(c);
        // The mask clears the low byte of each element, which this test takes as the case part of
        // the key.
        constexpr collation::Element kWithoutCase = ~collation::Element{0xFF};
        // emplace keeps the first capital stored for a caseless key. Any later character with the
        // same key must bring the same capital, so characters that are equal ignoring case share
        // one capital.
        const auto [it, inserted] =
            capital_of_key.emplace(std::pair(e.first & kWithoutCase, e.second & kWithoutCase), up);
        ASSERT_EQ(it->second, up) << u;
    }
}

TEST(Collation, AgreesWithTheCodecForWindows1252) {
    // Byte 0 is included here. Each byte's elements and case mappings must match those of its
    // UTF-16 form.
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        const char16_t w = rtl::AnsiCharToWide(c);
        const collation::Elements ew = collation::WideElements(w);
        const collation::Elements ea = collation::AnsiElements(static_cast<unsigned char>(b));
        EXPECT_EQ(ew.first, ea.first) << b;
        EXPECT_EQ(ew.second, ea.second) << b;
        EXPECT_EQ(WideUpperChar(w), rtl::AnsiCharToWide(AnsiUpperChar(c))) << b;
        EXPECT_EQ(WideLowerChar(w), rtl::AnsiCharToWide(AnsiLowerChar(c))) << b;
    }
}

}  // namespace
}  // namespace zeb
