/*
 * Tests the SQL lexer by turning statements into compact token strings and comparing them with
 * expected text, and by walking its token cursor directly. Tokens() drives the lexer: NextCommand
 * makes each statement current in turn, and GetTokenAt reads tokens by index until it returns
 * false, with KindName giving each kind a short label. The remaining tests check the reserved-word
 * table against a brute-force search, the codes and messages of lexical errors, binding of
 * parameters from a TZEBSQLParams list, and that token values outlive the lexer. Lexical errors
 * surface from the constructor, so the whole text is lexed before the first NextCommand.
 */
#include "engine/core/sql/sql_lexer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/zeb_exception.h"

namespace zeb {
namespace {

using K = TTokenKind;

// Gives each token kind the label used in the expected strings below.
const char* KindName(K kind) {
    switch (kind) {
        case K::tktNone:
            return "None";
        case K::tktString:
            return "Str";
        case K::tktQuotedString:
            return "Quoted";
        case K::tktBracketedString:
            return "Bracketed";
        case K::tktInt:
            return "Int";
        case K::tktFloat:
            return "Float";
        case K::tktReservedWord:
            return "Word";
        case K::tktParameter:
            return "Param";
        case K::tktLeftParenthesis:
            return "LParen";
        case K::tktRightParenthesis:
            return "RParen";
        case K::tktComma:
            return "Comma";
        case K::tktDot:
            return "Dot";
    }
    // Reached only for a value not named among the cases, such as an integer cast to the enum; it
    // keeps every path returning a string.
    return "?";
}

// Every token of every statement as Kind[id]:text@line:column, statements
// separated by " ; ".
std::string Tokens(std::string_view text, const TZEBSQLParams* params = nullptr) {
    // Errors in the text throw here, from construction, not later from NextCommand.
    TZEBLexer lexer(text, params);
    std::string out;
    // Empty statements produce nothing: "a;;b" yields two statements, and text holding only ";"
    // and comments yields an empty string.
    while (lexer.NextCommand()) {
        // The separator goes only between statements, so one statement has none.
        if (!out.empty()) out += " ; ";
        TToken token;
        bool first = true;
        // GetTokenAt returns false once the index passes the last token, which ends the loop.
        for (std::int32_t i = 0; lexer.GetTokenAt(i, token); ++i) {
            if (!first) out += " ";
            first = false;
            out += KindName(token.Kind);
            // Only reserved words show their id, e.g. "Word[179]:SELECT@1:1".
            if (token.Kind == K::tktReservedWord)
                out += "[" + std::to_string(token.KeywordId) + "]";
            // Text is the decoded text, with quotes removed and doubled quotes collapsed
            // ("'it''s'" gives it's). Line and Column are the 1-based start of the token.
            out += ":" + token.Text + "@" + std::to_string(token.Line) + ":" +
                   std::to_string(token.Column);
        }
    }
    return out;
}

// One input text and the exact string Tokens() must return for it.
struct TokenCase {
    const char* text;
    const char* expected;
};

// Columns trace plainly: in "SELECT 1.5e-3", SELECT fills columns 1 to 6 and the blank column 7,
// so the float starts at 8. A tab counts as one column ("\tb" puts b at 2:2), and a block comment
// spanning a newline still advances the line (b at 2:8).
TEST(SQLLexer, TokenizesTheKindsWithTheirPositions) {
    const TokenCase cases[] = {
        {"SELECT 1.5e-3, .5, 12",
         "Word[179]:SELECT@1:1 Float:1.5e-3@1:8 Comma:,@1:14 Float:.5@1:16 Comma:,@1:18 "
         "Int:12@1:20"},
        {"'it''s' \"a\"\"b\"", "Quoted:it's@1:1 Quoted:a\"b@1:9"},
        {"[my col] [a]]b]", "Bracketed:my col@1:1 Bracketed:a]b@1:10"},
        {"a--x\nb", "Str:a@1:1 Str:b@2:1"},
        {"a/* one\n two */b", "Str:a@1:1 Str:b@2:8"},
        {"a\r\n\tb", "Str:a@1:1 Str:b@2:2"},
        {"a<=b<>c>=d||e<f>g",
         "Str:a@1:1 Str:<=@1:2 Str:b@1:4 Str:<>@1:5 Str:c@1:7 Str:>=@1:8 "
         "Str:d@1:10 Str:||@1:11 Str:e@1:13 Str:<@1:14 Str:f@1:15 "
         "Str:>@1:16 Str:g@1:17"},
        // "!" continues an open word; "!=" is two tokens.
        {"x!=1 x != 1", "Str:x!@1:1 Str:=@1:3 Int:1@1:4 Str:x@1:6 Str:!@1:8 Str:=@1:9 Int:1@1:11"},
        {"a#b a'b'", "Str:a#b@1:1 Str:a'b'@1:5"},
        {"-5+a-b", "Str:-@1:1 Int:5@1:2 Str:+@1:3 Str:a@1:4 Str:-@1:5 Str:b@1:6"},
        {"1E-5+2 3e+1", "Float:1E-5@1:1 Str:+@1:5 Int:2@1:6 Float:3e+1@1:8"},
        {"t.f t.5", "Str:t@1:1 Dot:.@1:2 Str:f@1:3 Str:t@1:5 Float:.5@1:6"},
        {"(a, b)", "LParen:(@1:1 Str:a@1:2 Comma:,@1:3 Str:b@1:5 RParen:)@1:6"},
        {"`select` `a\\`b`", "Word[292]:select@1:1 Str:a`b@1:10"},
        {"a) (", "Str:a@1:1 RParen:)@1:2 LParen:(@1:4"},
        {"a;;b", "Str:a@1:1 ; Str:b@1:4"},
        {";; -- only a comment\n/* and another */", ""},
        {"delete from WerteStat where MainID=12",
         "Word[62]:delete@1:1 Word[90]:from@1:8 Str:WerteStat@1:13 Word[224]:where@1:23 "
         "Str:MainID@1:29 Str:=@1:35 Int:12@1:36"},
    };
    for (const auto& c : cases) {
        // Tags any failure with the input, so a failing row of the table can be told apart from
        // the others.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Tokens(c.text), c.expected);
    }
}

// Filter texts as the application builds them; in "'M'and" the closing quote ends the string, so
// "and" starts its own token at column 11 without a blank.
TEST(SQLLexer, TokenizesTheApplicationsFilters) {
    const TokenCase cases[] = {
        // The device filter is joined without a blank before "and" and "or".
        {"Type = 'M'and ParityCode = 'S'or Type = 'X'",
         "Str:Type@1:1 Str:=@1:6 Quoted:M@1:8 Word[6]:and@1:11 Str:ParityCode@1:15 Str:=@1:26 "
         "Quoted:S@1:28 Word[150]:or@1:31 Str:Type@1:34 Str:=@1:39 Quoted:X@1:41"},
        {"UseThisStep = 'True'", "Str:UseThisStep@1:1 Str:=@1:13 Quoted:True@1:15"},
        {"SkalaID >= 0", "Str:SkalaID@1:1 Str:>=@1:9 Int:0@1:12"},
        {"Lnr >=3 and Lnr <=7",
         "Str:Lnr@1:1 Str:>=@1:5 Int:3@1:7 Word[6]:and@1:9 Str:Lnr@1:13 "
         "Str:<=@1:17 Int:7@1:19"},
        {"Name = 'O''Brien'", "Str:Name@1:1 Str:=@1:6 Quoted:O'Brien@1:8"},
        {"(Datum >= '24.12.2004')",
         "LParen:(@1:1 Str:Datum@1:2 Str:>=@1:8 Quoted:24.12.2004@1:11 RParen:)@1:23"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Tokens(c.text), c.expected);
    }
}

TEST(SQLLexer, EveryReservedWordGivesItsOwnId) {
    // The vocabulary in id order, as the statement parsers number it.
    const char* const kWords =
        "ABSOLUTE ACTION ADD ALL ALLOCATE ALTER AND ANY ARE AS "
        "ASC ASSERTION AT AUTHORIZATION AVG BEGIN BETWEEN BIT BIT_LENGTH BOTH "
        "BY CASCADE CASCADED CASE CAST CATALOG CHAR CHARACTER CHAR_LENGTH CHARACTER_LENGTH "
        "CHECK CLOSE COALESCE COLLATE COLLATION COLUMN COMMIT CONNECT CONNECTION CONSTRAINT "
        "CONSTRAINTS CONTINUE CONVERT CORRESPONDING COUNT CREATE CROSS CURRENT CURRENT_DATE "
        "CURRENT_TIME "
        "CURRENT_TIMESTAMP CURRENT_USER CURSOR DATE DAY DEALLOCATE DEC DECIMAL DECLARE DEFAULT "
        "DEFERRABLE DEFERRED DELETE DESC DESCRIBE DESCRIPTOR DIAGNOSTICS DISCONNECT DISTINCT "
        "DOMAIN "
        "DOUBLE DROP ELSE END END-EXEC ESCAPE EXCEPT EXCEPTION EXEC EXECUTE "
        "EXISTS EXTERNAL EXTRACT FALSE FETCH FIRST FLOAT FOR FOREIGN FOUND "
        "FROM FULL GET GLOBAL GO GOTO GRANT GROUP HAVING HOUR "
        "IDENTITY IMMEDIATE IN INDICATOR INITIALLY INNER INPUT INSENSITIVE INSERT INT "
        "INTEGER INTERSECT INTERVAL INTO IS ISOLATION JOIN KEY LANGUAGE LAST "
        "LEADING LEFT LEVEL LIKE LOCAL LOWER MATCH MAX MEMORY MIN "
        "MINUS MINUTE MODULE MONTH NAMES NATIONAL NATURAL NCHAR NEXT NO "
        "NOT NULL NULLIF NUMERIC OCTET_LENGTH OF ON ONLY OPEN OPTION "
        "OR ORDER OUTER OUTPUT OVERLAPS PAD PARTIAL POSITION PRECISION PREPARE "
        "PRESERVE PRIMARY PRIOR PRIVILEGES PROCEDURE PUBLIC READ REAL REFERENCES RELATIVE "
        "RESTRICT REVOKE RIGHT ROLLBACK ROWS SCHEMA SCROLL SECOND SECTION SELECT "
        "SESSION SESSION_USER SET SIZE SMALLINT SOME SPACE SQL SQLCODE SQLERROR "
        "SQLSTATE SUBSTRING SUM SYSTEM_USER TABLE TEMPORARY THEN TIME TIMESTAMP TIMEZONE_HOUR "
        "TIMEZONE_MINUTE TO TOP TRAILING TRANSACTION TRANSLATE TRANSLATION TRIM TRUE UNION "
        "UNIQUE UNKNOWN UPDATE UPPER USAGE USER USING VALUE VALUES VARCHAR "
        "VARYING VIEW WHEN WHENEVER WHERE WITH WORK WRITE YEAR ZONE "
        "PASSWORD BLOBBLOCKSIZE BLOBCOMPRESSIONMODE BLOBCOMPRESSIONALGORITHM LASTAUTOINC MODIFY "
        "NEW INDEX NOCASE LTRIM "
        "RTRIM POS LENGTH SYSDATE NOW TODATE TOSTRING AUTOINDEXES NOAUTOINDEXES INCREMENT "
        "LASTVALUE MAXVALUE MINVALUE CYCLED NOMAXVALUE NOMINVALUE NOCYCLED INITIALVALUE STARTVALUE "
        "RENAME "
        "START FLUSH AUTOINC MIMETOBIN ROWNUM IF TRUNCATE ABS ACOS ASIN "
        "ATAN CEIL COS EXP FLOOR LOG POWER RAND ROUND SIGN "
        "SIN SQR SQRT HALFEVEN HALFPOS HALFNEG HALFDOWN HALFUP RNDNEG RNDPOS "
        "RNDDOWN RNDUP";
    // The whole vocabulary is lexed as one statement, so each word's token sits at its id, shifted
    // only after END-EXEC.
    TZEBLexer lexer(kWords, nullptr);
    ASSERT_TRUE(lexer.NextCommand());
    // END-EXEC is lexed as END, "-" and EXEC (a "-" ends a word), so the
    // statement has two tokens more than the table has words.
    ASSERT_EQ(lexer.TokenCount(), kReservedWordCount + 2);
    TToken token;
    std::int32_t position = 0;
    // id walks the table while position walks the tokens; after END-EXEC position runs two ahead.
    for (int id = 0; id < kReservedWordCount; ++id, ++position) {
        ASSERT_TRUE(lexer.GetTokenAt(position, token));
        SCOPED_TRACE(token.Text);
        // The id of END-EXEC is reachable only through FindReservedWord on its text, since the
        // lexer splits the word.
        if (id == kwEND_EXEC) {
            EXPECT_EQ(token.KeywordId, kwEND);
            ASSERT_TRUE(lexer.GetTokenAt(position + 1, token));
            EXPECT_EQ(token.Text, "-");
            ASSERT_TRUE(lexer.GetTokenAt(position + 2, token));
            EXPECT_EQ(token.KeywordId, kwEXEC);
            EXPECT_EQ(FindReservedWord("end-exec"), kwEND_EXEC);
            // Skips the "-" and EXEC tokens so the next token lines up with the next id.
            position += 2;
            continue;
        }
        EXPECT_EQ(token.Kind, K::tktReservedWord);
        EXPECT_EQ(token.KeywordId, id);
        // The token keeps the spelling of the input, which here is the table's upper case.
        EXPECT_EQ(SQLReservedWords[id], token.Text);
        EXPECT_EQ(FindReservedWord(token.Text), id);
    }
    // Letter case plays no part; the named ids the parsers test are the table's.
    EXPECT_EQ(FindReservedWord("select"), kwSELECT);
    // 179 is the id the expected strings above show for SELECT.
    EXPECT_EQ(FindReservedWord("Select"), 179);
    // Pinning these numbers makes any reordering of the table fail here.
    EXPECT_EQ(kwALTER, 5);
    EXPECT_EQ(kwCREATE, 45);
    EXPECT_EQ(kwTABLE, 194);
    EXPECT_EQ(kwINDEX, 237);
    EXPECT_EQ(kwTRUNCATE, 266);
    // A word that merely starts with a reserved word, an empty text and an overlong text all
    // answer -1 rather than raising an error.
    EXPECT_EQ(FindReservedWord("SELECTS"), -1);
    EXPECT_EQ(FindReservedWord(""), -1);
    EXPECT_EQ(FindReservedWord(std::string(100, 'A')), -1);
}

// An input, the native error it must raise and the full message text.
struct ErrorCase {
    const char* text;
    std::int32_t code;
    const char* message;
};

// The lookup groups the words by length and first character; every text
// near a word (one character changed, cut, lengthened, in another case, with
// a zero byte or an 8-bit character) must answer as a search of the whole
// table does.
TEST(SQLLexer, ReservedWordLookupAnswersAsASearchOfTheWholeTable) {
    // Reference answer: upper-cases ASCII letters only and scans every entry, so "\xE4" stays as
    // it is and a text with a zero byte matches no word.
    const auto whole_table = [](std::string_view text) {
        std::string upper(text);
        for (char& c : upper)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        for (int id = 0; id < kReservedWordCount; ++id)
            if (SQLReservedWords[id] == upper) return id;
        return -1;
    };
    // Edge texts: empty, single characters, the underscore spelling of END-EXEC, and runs of 24
    // and 33 letters.
    std::vector<std::string> texts = {"",
                                      "A",
                                      "_",
                                      "-",
                                      "1",
                                      "\xE4",
                                      "END_EXEC",
                                      "end-exec",
                                      std::string(24, 'Z'),
                                      std::string(33, 'A')};
    for (const std::string_view word : SQLReservedWords) {
        const std::string text(word);
        texts.push_back(text);
        // Each word yields its tail, its head, a lengthened form, a prefixed form, one with a
        // trailing zero byte and its lower case.
        texts.push_back(text.substr(1));
        texts.push_back(text.substr(0, text.size() - 1));
        texts.push_back(text + "S");
        texts.push_back("X" + text);
        texts.push_back(text + std::string(1, '\0'));
        std::string lower = text;
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        texts.push_back(lower);
        for (std::size_t i = 0; i < text.size(); ++i) {
            // Each position is also replaced by a letter, an underscore and an 8-bit byte.
            for (const char other : {'A', 'Q', '_', '\xC4'}) {
                std::string changed = text;
                changed[i] = other;
                texts.push_back(changed);
            }
        }
    }
    // Counts the texts that are real words; the unchanged words alone supply kReservedWordCount of
    // them.
    int found = 0;
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const int expected = whole_table(text);
        ASSERT_EQ(FindReservedWord(text), expected);
        if (expected >= 0) ++found;
    }
    EXPECT_GE(found, kReservedWordCount);
}

TEST(SQLLexer, ReportsErrorsWithLineAndColumn) {
    // A list with one unnamed integer: the first "?" resolves and the second, named Param2, does
    // not; ":x" finds no parameter named x.
    TZEBSQLParams one;
    one.AddParam().SetAsInteger(1);
    // Positions trace to the fault: in "12abc" the 'a' is column 3; in "SELECT (a" the unmatched
    // "(" is column 8; in "x = 'abc;\ny" the opening quote is column 5, and the ";" inside the
    // string does not end the statement.
    const ErrorCase cases[] = {
        {"12abc", 30062, "Invalid numeric symbol 'a' at line 1, column 3 - Native error: 30062"},
        {"x = 1\n  + 2x", 30062,
         "Invalid numeric symbol 'x' at line 2, column 6 - Native error: 30062"},
        {"SELECT (a", 30059, "Missing symbol ')' at line 1, column 8 - Native error: 30059"},
        {"a)", 30060, "Unexpected symbol ')' found at line 1, column 2 - Native error: 30060"},
        {"a;\n (b", 30059, "Missing symbol ')' at line 2, column 2 - Native error: 30059"},
        {"x = 'abc;\ny", 30061, "Unterminated string at line 1, column 5 - Native error: 30061"},
        {"a = [b", 30061, "Unterminated string at line 1, column 5 - Native error: 30061"},
        {"? , ?", 30358, "Value for parameter 'Param2' not found - Native error: 30358"},
        {":x", 30358, "Value for parameter 'x' not found - Native error: 30358"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            // Construction alone must throw, so reaching the next line is a failure.
            TZEBLexer lexer(c.text, &one);
            ADD_FAILURE() << "no error";
        } catch (const EZEBException& e) {
            EXPECT_EQ(e.NativeError(), c.code);
            EXPECT_EQ(e.Message(), c.message);
        }
    }
    // Without a parameter list every parameter is missing.
    EXPECT_THROW(TZEBLexer("?", nullptr), EZEBException);
}

TEST(SQLLexer, GivesParametersTheirValues) {
    TZEBSQLParams params;
    TZEBSQLParam& id = params.AddParam();
    id.Name = "Id";
    id.SetAsInteger(42);
    TZEBSQLParam& name = params.AddParam();
    name.Name = "my name";
    name.SetAsString("Meier");

    // ":ID" finds the parameter named "Id" despite the case, and a quoted name after ":" may
    // contain a blank.
    TZEBLexer lexer("a = :ID and b = :'my name' or c in (?, ?)", &params);
    ASSERT_TRUE(lexer.NextCommand());
    std::vector<TToken> parameters;
    TToken token;
    for (std::int32_t i = 0; lexer.GetTokenAt(i, token); ++i) {
        if (token.Kind == K::tktParameter) parameters.push_back(token);
    }
    // a, b, c and the keywords are not parameters, leaving exactly the four marked ones.
    ASSERT_EQ(parameters.size(), 4u);
    EXPECT_EQ(parameters[0].Text, "ID");
    EXPECT_EQ(parameters[0].Value->GetAsInteger(), 42);
    EXPECT_EQ(parameters[1].Text, "my name");
    EXPECT_EQ(parameters[1].Value->GetAsString(), "Meier");
    // Positional parameters take the list in order, named Param1, Param2.
    EXPECT_EQ(parameters[2].Text, "Param1");
    EXPECT_EQ(parameters[2].Value->GetAsInteger(), 42);
    EXPECT_EQ(parameters[3].Text, "Param2");
    EXPECT_EQ(parameters[3].Value->GetAsString(), "Meier");
    // The token owns a copy: changing the parameter afterwards changes nothing.
    id.SetAsInteger(7);
    EXPECT_EQ(parameters[0].Value->GetAsInteger(), 42);
    // FindParam ignores case, returns a pointer to the list's own item and nullptr when no name
    // matches.
    EXPECT_EQ(params.FindParam("id"), &params.Items(0));
    EXPECT_EQ(params.FindParam("nobody"), nullptr);
}

TEST(SQLLexer, TokenCopiesOutliveTheLexer) {
    TZEBSQLParams params;
    params.AddParam().SetAsString("kept");
    TToken kept;
    {
        TZEBLexer lexer("x = ?", &params);
        lexer.NextCommand();
        // Index 2 is the "?" after "x" and "=".
        ASSERT_TRUE(lexer.GetTokenAt(2, kept));
    }
    ASSERT_TRUE(kept.Value);
    EXPECT_EQ(kept.Value->GetAsString(), "kept");
}

// "select a from t" gives four tokens; "drop table t" is the second statement.
TEST(SQLLexer, WalksTheTokensOfAStatement) {
    TZEBLexer lexer("select a from t; drop table t", nullptr);
    TToken token;
    EXPECT_FALSE(lexer.GetCurrentToken(token));  // before the first statement
    ASSERT_TRUE(lexer.NextCommand());
    EXPECT_EQ(lexer.TokenCount(), 4);
    ASSERT_TRUE(lexer.GetCurrentToken(token));
    EXPECT_TRUE(TZEBLexer::IsReservedWordToken(token, kwSELECT));
    EXPECT_TRUE(TZEBLexer::IsReservedWordToken(token, kAnyReservedWord));
    EXPECT_FALSE(TZEBLexer::IsReservedWordToken(token, kwFROM));

    // LookAheadToken returns the token after the current one without moving the position.
    ASSERT_TRUE(lexer.LookAheadToken(token));
    EXPECT_EQ(token.Text, "a");
    EXPECT_EQ(lexer.GetTokenPosition(), 0);
    // GetNextToken moves the position on by one and returns the token there.
    ASSERT_TRUE(lexer.GetNextToken(token));
    EXPECT_EQ(token.Text, "a");
    EXPECT_EQ(lexer.GetTokenPosition(), 1);

    // Index 3 is "t", the last token of the statement.
    EXPECT_TRUE(lexer.SetTokenPosition(3));
    EXPECT_FALSE(lexer.GetNextToken(token));  // nothing after "t"
    EXPECT_EQ(token.Kind, K::tktNone);
    EXPECT_EQ(lexer.GetTokenPosition(), 4);  // moved on all the same
    EXPECT_FALSE(lexer.GetCurrentToken(token));
    std::int32_t line = 0;
    std::int32_t column = 0;
    // Reports where the statement ends: "select a from t" is 15 characters, so the ";" is at
    // column 16.
    lexer.GetEndPosition(line, column);
    EXPECT_EQ(line, 1);
    EXPECT_EQ(column, 16);  // the ";"

    ASSERT_TRUE(lexer.NextCommand());
    ASSERT_TRUE(lexer.GetCurrentToken(token));
    EXPECT_TRUE(TZEBLexer::IsReservedWordToken(token, kwDROP));
    // Once the statements are used up, NextCommand keeps answering false.
    EXPECT_FALSE(lexer.NextCommand());
    EXPECT_FALSE(lexer.NextCommand());

    // A statement built by a parser.
    lexer.AddCommand();
    TToken made;
    made.Kind = K::tktString;
    made.Text = "x";
    lexer.AddToken(made);
    lexer.AddToken(made);
    // Two lexed statements plus the added one.
    EXPECT_EQ(lexer.CommandCount(), 3);
    EXPECT_EQ(lexer.TokenCount(), 2);
    // The position rests on the last token added, index 1.
    EXPECT_EQ(lexer.GetTokenPosition(), 1);
}

}  // namespace
}  // namespace zeb
