/*
 * Holds the SQL dialect's keywords as a table and names each entry's index as a keyword id, so
 * parsers compare a token's small integer instead of its text. SQLReservedWords gives the
 * upper-case spellings, and the kw constants below repeat their indexes by hand. kNoKeyword and
 * kAnyReservedWord sit one past the last index. FindReservedWord, defined in
 * sql_reserved_words.cpp, upper-cases the ASCII letters of a word and compares it with just the
 * entries of the same length and first character. The lexer keeps the resulting index in each
 * token's KeywordId, and static_asserts in sql_reserved_words.cpp check the count and the
 * positions of SELECT and END-EXEC at compile time.
 */
#pragma once
// The vocabulary of the SQL dialect. A word's keyword id is its position in
// SQLReservedWords; the statement parsers and the expression compiler dispatch
// on these ids, so the table's order never changes. Ids 0-229 are the SQL-92
// reserved words (with MEMORY, MINUS and TOP in their alphabetical places),
// 230-291 the engine's own words.

#include <array>
#include <cstdint>
#include <string_view>

namespace zeb {

using TKeywordId = std::uint16_t;

// The array's size as well as the word count; sql_reserved_words.cpp asserts it is 292. A word
// added without raising it gives too many initializers and does not compile. A word removed
// without lowering it leaves an empty last entry, which the non-empty static_assert there rejects.
// kNoKeyword and kAnyReservedWord are written as literals rather than derived from this count, so
// they must be changed along with it.
inline constexpr int kReservedWordCount = 292;
// The keyword id of a token that is no particular keyword. Given to
// IsReservedWordToken it stands for any reserved word.
inline constexpr TKeywordId kNoKeyword = 292;
// Both markers equal 292, one past the last id (291), so neither can collide with a real keyword.
// Because they share the value, code holding an id cannot tell them apart, and a switch cannot
// list both as cases. FindReservedWord reports a miss as int -1; converted to TKeywordId that
// becomes 65535, not kNoKeyword.
inline constexpr TKeywordId kAnyReservedWord = 292;

// Every entry must be upper case: FindReservedWord upper-cases the text it is given and compares
// raw bytes with memcmp, so an entry holding a lower-case letter could never be found. Being
// constexpr, the array can be indexed in the static_asserts of sql_reserved_words.cpp. Those
// asserts also require each entry to be non-empty and at most 32 characters. The grouping over
// these entries is built once, on the first lookup, as a function-local static, and later lookups
// only read it.
inline constexpr std::array<std::string_view, kReservedWordCount> SQLReservedWords{
    {"ABSOLUTE",
     "ACTION",
     "ADD",
     "ALL",
     "ALLOCATE",
     "ALTER",
     "AND",
     "ANY",
     "ARE",
     "AS",
     "ASC",
     "ASSERTION",
     "AT",
     "AUTHORIZATION",
     "AVG",
     "BEGIN",
     "BETWEEN",
     "BIT",
     "BIT_LENGTH",
     "BOTH",
     "BY",
     "CASCADE",
     "CASCADED",
     "CASE",
     "CAST",
     "CATALOG",
     "CHAR",
     "CHARACTER",
     "CHAR_LENGTH",
     "CHARACTER_LENGTH",
     "CHECK",
     "CLOSE",
     "COALESCE",
     "COLLATE",
     "COLLATION",
     "COLUMN",
     "COMMIT",
     "CONNECT",
     "CONNECTION",
     "CONSTRAINT",
     "CONSTRAINTS",
     "CONTINUE",
     "CONVERT",
     "CORRESPONDING",
     "COUNT",
     "CREATE",
     "CROSS",
     "CURRENT",
     "CURRENT_DATE",
     "CURRENT_TIME",
     "CURRENT_TIMESTAMP",
     "CURRENT_USER",
     "CURSOR",
     "DATE",
     "DAY",
     "DEALLOCATE",
     "DEC",
     "DECIMAL",
     "DECLARE",
     "DEFAULT",
     "DEFERRABLE",
     "DEFERRED",
     "DELETE",
     "DESC",
     "DESCRIBE",
     "DESCRIPTOR",
     "DIAGNOSTICS",
     "DISCONNECT",
     "DISTINCT",
     "DOMAIN",
     "DOUBLE",
     "DROP",
     "ELSE",
     "END",
     "END-EXEC",
     "ESCAPE",
     "EXCEPT",
     "EXCEPTION",
     "EXEC",
     "EXECUTE",
     "EXISTS",
     "EXTERNAL",
     "EXTRACT",
     "FALSE",
     "FETCH",
     "FIRST",
     "FLOAT",
     "FOR",
     "FOREIGN",
     "FOUND",
     "FROM",
     "FULL",
     "GET",
     "GLOBAL",
     "GO",
     "GOTO",
     "GRANT",
     "GROUP",
     "HAVING",
     "HOUR",
     "IDENTITY",
     "IMMEDIATE",
     "IN",
     "INDICATOR",
     "INITIALLY",
     "INNER",
     "INPUT",
     "INSENSITIVE",
     "INSERT",
     "INT",
     "INTEGER",
     "INTERSECT",
     "INTERVAL",
     "INTO",
     "IS",
     "ISOLATION",
     "JOIN",
     "KEY",
     "LANGUAGE",
     "LAST",
     "LEADING",
     "LEFT",
     "LEVEL",
     "LIKE",
     "LOCAL",
     "LOWER",
     "MATCH",
     "MAX",
     "MEMORY",
     "MIN",
     "MINUS",
     "MINUTE",
     "MODULE",
     "MONTH",
     "NAMES",
     "NATIONAL",
     "NATURAL",
     "NCHAR",
     "NEXT",
     "NO",
     "NOT",
     "NULL",
     "NULLIF",
     "NUMERIC",
     "OCTET_LENGTH",
     "OF",
     "ON",
     "ONLY",
     "OPEN",
     "OPTION",
     "OR",
     "ORDER",
     "OUTER",
     "OUTPUT",
     "OVERLAPS",
     "PAD",
     "PARTIAL",
     "POSITION",
     "PRECISION",
     "PREPARE",
     "PRESERVE",
     "PRIMARY",
     "PRIOR",
     "PRIVILEGES",
     "PROCEDURE",
     "PUBLIC",
     "READ",
     "REAL",
     "REFERENCES",
     "RELATIVE",
     "RESTRICT",
     "REVOKE",
     "RIGHT",
     "ROLLBACK",
     "ROWS",
     "SCHEMA",
     "SCROLL",
     "SECOND",
     "SECTION",
     "SELECT",
     "SESSION",
     "SESSION_USER",
     "SET",
     "SIZE",
     "SMALLINT",
     "SOME",
     "SPACE",
     "SQL",
     "SQLCODE",
     "SQLERROR",
     "SQLSTATE",
     "SUBSTRING",
     "SUM",
     "SYSTEM_USER",
     "TABLE",
     "TEMPORARY",
     "THEN",
     "TIME",
     "TIMESTAMP",
     "TIMEZONE_HOUR",
     "TIMEZONE_MINUTE",
     "TO",
     "TOP",
     "TRAILING",
     "TRANSACTION",
     "TRANSLATE",
     "TRANSLATION",
     "TRIM",
     "TRUE",
     "UNION",
     "UNIQUE",
     "UNKNOWN",
     "UPDATE",
     "UPPER",
     "USAGE",
     "USER",
     "USING",
     "VALUE",
     "VALUES",
     "VARCHAR",
     "VARYING",
     "VIEW",
     "WHEN",
     "WHENEVER",
     "WHERE",
     "WITH",
     "WORK",
     "WRITE",
     "YEAR",
     "ZONE",
     "PASSWORD",
     "BLOBBLOCKSIZE",
     "BLOBCOMPRESSIONMODE",
     "BLOBCOMPRESSIONALGORITHM",
     "LASTAUTOINC",
     "MODIFY",
     "NEW",
     "INDEX",
     "NOCASE",
     "LTRIM",
     "RTRIM",
     "POS",
     "LENGTH",
     "SYSDATE",
     "NOW",
     "TODATE",
     "TOSTRING",
     "AUTOINDEXES",
     "NOAUTOINDEXES",
     "INCREMENT",
     "LASTVALUE",
     "MAXVALUE",
     "MINVALUE",
     "CYCLED",
     "NOMAXVALUE",
     "NOMINVALUE",
     "NOCYCLED",
     "INITIALVALUE",
     "STARTVALUE",
     "RENAME",
     "START",
     "FLUSH",
     "AUTOINC",
     "MIMETOBIN",
     "ROWNUM",
     "IF",
     "TRUNCATE",
     "ABS",
     "ACOS",
     "ASIN",
     "ATAN",
     "CEIL",
     "COS",
     "EXP",
     "FLOOR",
     "LOG",
     "POWER",
     "RAND",
     "ROUND",
     "SIGN",
     "SIN",
     "SQR",
     "SQRT",
     "HALFEVEN",
     "HALFPOS",
     "HALFNEG",
     "HALFDOWN",
     "HALFUP",
     "RNDNEG",
     "RNDPOS",
     "RNDDOWN",
     "RNDUP"}};

// The id of text among the reserved words, compared after upper-casing its
// ASCII letters; -1 when the text is no reserved word.
int FindReservedWord(std::string_view text) noexcept;

// ---- Keyword ids -------------------------------------------------------------

inline constexpr TKeywordId kwABSOLUTE = 0;
// Each constant must equal the index of its word in SQLReservedWords. A word inserted into the
// table without renumbering shifts every later entry by one, so each later name would then denote
// its neighbour's word.
inline constexpr TKeywordId kwACTION = 1;
inline constexpr TKeywordId kwADD = 2;
inline constexpr TKeywordId kwALL = 3;
inline constexpr TKeywordId kwALLOCATE = 4;
inline constexpr TKeywordId kwALTER = 5;
inline constexpr TKeywordId kwAND = 6;
inline constexpr TKeywordId kwANY = 7;
inline constexpr TKeywordId kwARE = 8;
inline constexpr TKeywordId kwAS = 9;
inline constexpr TKeywordId kwASC = 10;
inline constexpr TKeywordId kwASSERTION = 11;
inline constexpr TKeywordId kwAT = 12;
inline constexpr TKeywordId kwAUTHORIZATION = 13;
inline constexpr TKeywordId kwAVG = 14;
inline constexpr TKeywordId kwBEGIN = 15;
inline constexpr TKeywordId kwBETWEEN = 16;
inline constexpr TKeywordId kwBIT = 17;
inline constexpr TKeywordId kwBIT_LENGTH = 18;
inline constexpr TKeywordId kwBOTH = 19;
inline constexpr TKeywordId kwBY = 20;
inline constexpr TKeywordId kwCASCADE = 21;
inline constexpr TKeywordId kwCASCADED = 22;
inline constexpr TKeywordId kwCASE = 23;
inline constexpr TKeywordId kwCAST = 24;
inline constexpr TKeywordId kwCATALOG = 25;
inline constexpr TKeywordId kwCHAR = 26;
inline constexpr TKeywordId kwCHARACTER = 27;
inline constexpr TKeywordId kwCHAR_LENGTH = 28;
// The table need not be in byte order: lookup scans a length-and-letter group rather than
// bisecting the whole table. So CHARACTER_LENGTH may follow CHAR_LENGTH here, although ASCII
// places 'A' before '_'.
inline constexpr TKeywordId kwCHARACTER_LENGTH = 29;
inline constexpr TKeywordId kwCHECK = 30;
inline constexpr TKeywordId kwCLOSE = 31;
inline constexpr TKeywordId kwCOALESCE = 32;
inline constexpr TKeywordId kwCOLLATE = 33;
inline constexpr TKeywordId kwCOLLATION = 34;
inline constexpr TKeywordId kwCOLUMN = 35;
inline constexpr TKeywordId kwCOMMIT = 36;
inline constexpr TKeywordId kwCONNECT = 37;
inline constexpr TKeywordId kwCONNECTION = 38;
inline constexpr TKeywordId kwCONSTRAINT = 39;
inline constexpr TKeywordId kwCONSTRAINTS = 40;
inline constexpr TKeywordId kwCONTINUE = 41;
inline constexpr TKeywordId kwCONVERT = 42;
inline constexpr TKeywordId kwCORRESPONDING = 43;
inline constexpr TKeywordId kwCOUNT = 44;
inline constexpr TKeywordId kwCREATE = 45;
inline constexpr TKeywordId kwCROSS = 46;
inline constexpr TKeywordId kwCURRENT = 47;
inline constexpr TKeywordId kwCURRENT_DATE = 48;
inline constexpr TKeywordId kwCURRENT_TIME = 49;
inline constexpr TKeywordId kwCURRENT_TIMESTAMP = 50;
inline constexpr TKeywordId kwCURRENT_USER = 51;
inline constexpr TKeywordId kwCURSOR = 52;
inline constexpr TKeywordId kwDATE = 53;
inline constexpr TKeywordId kwDAY = 54;
inline constexpr TKeywordId kwDEALLOCATE = 55;
inline constexpr TKeywordId kwDEC = 56;
inline constexpr TKeywordId kwDECIMAL = 57;
inline constexpr TKeywordId kwDECLARE = 58;
inline constexpr TKeywordId kwDEFAULT = 59;
inline constexpr TKeywordId kwDEFERRABLE = 60;
inline constexpr TKeywordId kwDEFERRED = 61;
inline constexpr TKeywordId kwDELETE = 62;
inline constexpr TKeywordId kwDESC = 63;
inline constexpr TKeywordId kwDESCRIBE = 64;
inline constexpr TKeywordId kwDESCRIPTOR = 65;
inline constexpr TKeywordId kwDIAGNOSTICS = 66;
inline constexpr TKeywordId kwDISCONNECT = 67;
inline constexpr TKeywordId kwDISTINCT = 68;
inline constexpr TKeywordId kwDOMAIN = 69;
inline constexpr TKeywordId kwDOUBLE = 70;
inline constexpr TKeywordId kwDROP = 71;
inline constexpr TKeywordId kwELSE = 72;
inline constexpr TKeywordId kwEND = 73;
// The spelling is END-EXEC with a hyphen; the name uses an underscore because a C++ identifier
// cannot hold '-'. A static_assert in sql_reserved_words.cpp checks that this id still indexes
// that spelling.
inline constexpr TKeywordId kwEND_EXEC = 74;
inline constexpr TKeywordId kwESCAPE = 75;
inline constexpr TKeywordId kwEXCEPT = 76;
inline constexpr TKeywordId kwEXCEPTION = 77;
inline constexpr TKeywordId kwEXEC = 78;
inline constexpr TKeywordId kwEXECUTE = 79;
inline constexpr TKeywordId kwEXISTS = 80;
inline constexpr TKeywordId kwEXTERNAL = 81;
inline constexpr TKeywordId kwEXTRACT = 82;
inline constexpr TKeywordId kwFALSE = 83;
inline constexpr TKeywordId kwFETCH = 84;
inline constexpr TKeywordId kwFIRST = 85;
inline constexpr TKeywordId kwFLOAT = 86;
inline constexpr TKeywordId kwFOR = 87;
inline constexpr TKeywordId kwFOREIGN = 88;
inline constexpr TKeywordId kwFOUND = 89;
inline constexpr TKeywordId kwFROM = 90;
inline constexpr TKeywordId kwFULL = 91;
inline constexpr TKeywordId kwGET = 92;
inline constexpr TKeywordId kwGLOBAL = 93;
inline constexpr TKeywordId kwGO = 94;
inline constexpr TKeywordId kwGOTO = 95;
inline constexpr TKeywordId kwGRANT = 96;
inline constexpr TKeywordId kwGROUP = 97;
inline constexpr TKeywordId kwHAVING = 98;
inline constexpr TKeywordId kwHOUR = 99;
inline constexpr TKeywordId kwIDENTITY = 100;
inline constexpr TKeywordId kwIMMEDIATE = 101;
inline constexpr TKeywordId kwIN = 102;
inline constexpr TKeywordId kwINDICATOR = 103;
inline constexpr TKeywordId kwINITIALLY = 104;
inline constexpr TKeywordId kwINNER = 105;
inline constexpr TKeywordId kwINPUT = 106;
inline constexpr TKeywordId kwINSENSITIVE = 107;
inline constexpr TKeywordId kwINSERT = 108;
inline constexpr TKeywordId kwINT = 109;
inline constexpr TKeywordId kwINTEGER = 110;
inline constexpr TKeywordId kwINTERSECT = 111;
inline constexpr TKeywordId kwINTERVAL = 112;
inline constexpr TKeywordId kwINTO = 113;
inline constexpr TKeywordId kwIS = 114;
inline constexpr TKeywordId kwISOLATION = 115;
inline constexpr TKeywordId kwJOIN = 116;
inline constexpr TKeywordId kwKEY = 117;
inline constexpr TKeywordId kwLANGUAGE = 118;
inline constexpr TKeywordId kwLAST = 119;
inline constexpr TKeywordId kwLEADING = 120;
inline constexpr TKeywordId kwLEFT = 121;
inline constexpr TKeywordId kwLEVEL = 122;
inline constexpr TKeywordId kwLIKE = 123;
inline constexpr TKeywordId kwLOCAL = 124;
inline constexpr TKeywordId kwLOWER = 125;
inline constexpr TKeywordId kwMATCH = 126;
inline constexpr TKeywordId kwMAX = 127;
inline constexpr TKeywordId kwMEMORY = 128;
inline constexpr TKeywordId kwMIN = 129;
inline constexpr TKeywordId kwMINUS = 130;
inline constexpr TKeywordId kwMINUTE = 131;
inline constexpr TKeywordId kwMODULE = 132;
inline constexpr TKeywordId kwMONTH = 133;
inline constexpr TKeywordId kwNAMES = 134;
inline constexpr TKeywordId kwNATIONAL = 135;
inline constexpr TKeywordId kwNATURAL = 136;
inline constexpr TKeywordId kwNCHAR = 137;
inline constexpr TKeywordId kwNEXT = 138;
inline constexpr TKeywordId kwNO = 139;
inline constexpr TKeywordId kwNOT = 140;
inline constexpr TKeywordId kwNULL = 141;
inline constexpr TKeywordId kwNULLIF = 142;
inline constexpr TKeywordId kwNUMERIC = 143;
inline constexpr TKeywordId kwOCTET_LENGTH = 144;
inline constexpr TKeywordId kwOF = 145;
inline constexpr TKeywordId kwON = 146;
inline constexpr TKeywordId kwONLY = 147;
inline constexpr TKeywordId kwOPEN = 148;
inline constexpr TKeywordId kwOPTION = 149;
inline constexpr TKeywordId kwOR = 150;
inline constexpr TKeywordId kwORDER = 151;
inline constexpr TKeywordId kwOUTER = 152;
inline constexpr TKeywordId kwOUTPUT = 153;
inline constexpr TKeywordId kwOVERLAPS = 154;
inline constexpr TKeywordId kwPAD = 155;
inline constexpr TKeywordId kwPARTIAL = 156;
inline constexpr TKeywordId kwPOSITION = 157;
inline constexpr TKeywordId kwPRECISION = 158;
inline constexpr TKeywordId kwPREPARE = 159;
inline constexpr TKeywordId kwPRESERVE = 160;
inline constexpr TKeywordId kwPRIMARY = 161;
inline constexpr TKeywordId kwPRIOR = 162;
inline constexpr TKeywordId kwPRIVILEGES = 163;
inline constexpr TKeywordId kwPROCEDURE = 164;
inline constexpr TKeywordId kwPUBLIC = 165;
inline constexpr TKeywordId kwREAD = 166;
inline constexpr TKeywordId kwREAL = 167;
inline constexpr TKeywordId kwREFERENCES = 168;
inline constexpr TKeywordId kwRELATIVE = 169;
inline constexpr TKeywordId kwRESTRICT = 170;
inline constexpr TKeywordId kwREVOKE = 171;
inline constexpr TKeywordId kwRIGHT = 172;
inline constexpr TKeywordId kwROLLBACK = 173;
inline constexpr TKeywordId kwROWS = 174;
inline constexpr TKeywordId kwSCHEMA = 175;
inline constexpr TKeywordId kwSCROLL = 176;
inline constexpr TKeywordId kwSECOND = 177;
inline constexpr TKeywordId kwSECTION = 178;
// Pinned by a static_assert in sql_reserved_words.cpp. Any word inserted or removed before index
// 179 moves SELECT away from this id and stops the build.
inline constexpr TKeywordId kwSELECT = 179;
inline constexpr TKeywordId kwSESSION = 180;
inline constexpr TKeywordId kwSESSION_USER = 181;
inline constexpr TKeywordId kwSET = 182;
inline constexpr TKeywordId kwSIZE = 183;
inline constexpr TKeywordId kwSMALLINT = 184;
inline constexpr TKeywordId kwSOME = 185;
inline constexpr TKeywordId kwSPACE = 186;
inline constexpr TKeywordId kwSQL = 187;
inline constexpr TKeywordId kwSQLCODE = 188;
inline constexpr TKeywordId kwSQLERROR = 189;
inline constexpr TKeywordId kwSQLSTATE = 190;
inline constexpr TKeywordId kwSUBSTRING = 191;
inline constexpr TKeywordId kwSUM = 192;
inline constexpr TKeywordId kwSYSTEM_USER = 193;
inline constexpr TKeywordId kwTABLE = 194;
inline constexpr TKeywordId kwTEMPORARY = 195;
inline constexpr TKeywordId kwTHEN = 196;
inline constexpr TKeywordId kwTIME = 197;
inline constexpr TKeywordId kwTIMESTAMP = 198;
inline constexpr TKeywordId kwTIMEZONE_HOUR = 199;
// Input such as timezone_minute matches this word, because only ASCII a to z are upper-cased; '_',
// '-' and digits are compared as they are, and non-ASCII bytes are never changed.
inline constexpr TKeywordId kwTIMEZONE_MINUTE = 200;
inline constexpr TKeywordId kwTO = 201;
inline constexpr TKeywordId kwTOP = 202;
inline constexpr TKeywordId kwTRAILING = 203;
inline constexpr TKeywordId kwTRANSACTION = 204;
inline constexpr TKeywordId kwTRANSLATE = 205;
inline constexpr TKeywordId kwTRANSLATION = 206;
inline constexpr TKeywordId kwTRIM = 207;
inline constexpr TKeywordId kwTRUE = 208;
inline constexpr TKeywordId kwUNION = 209;
inline constexpr TKeywordId kwUNIQUE = 210;
inline constexpr TKeywordId kwUNKNOWN = 211;
inline constexpr TKeywordId kwUPDATE = 212;
inline constexpr TKeywordId kwUPPER = 213;
inline constexpr TKeywordId kwUSAGE = 214;
inline constexpr TKeywordId kwUSER = 215;
inline constexpr TKeywordId kwUSING = 216;
inline constexpr TKeywordId kwVALUE = 217;
inline constexpr TKeywordId kwVALUES = 218;
inline constexpr TKeywordId kwVARCHAR = 219;
inline constexpr TKeywordId kwVARYING = 220;
inline constexpr TKeywordId kwVIEW = 221;
inline constexpr TKeywordId kwWHEN = 222;
inline constexpr TKeywordId kwWHENEVER = 223;
inline constexpr TKeywordId kwWHERE = 224;
inline constexpr TKeywordId kwWITH = 225;
inline constexpr TKeywordId kwWORK = 226;
inline constexpr TKeywordId kwWRITE = 227;
inline constexpr TKeywordId kwYEAR = 228;
inline constexpr TKeywordId kwZONE = 229;
// From here on the ids follow no alphabetical order. A new word goes after RNDUP with the next id,
// since inserting it earlier would renumber words the parsers already dispatch on.
inline constexpr TKeywordId kwPASSWORD = 230;
inline constexpr TKeywordId kwBLOBBLOCKSIZE = 231;
inline constexpr TKeywordId kwBLOBCOMPRESSIONMODE = 232;
// At 24 characters this is the longest word. FindReservedWord rejects any text over 32 characters
// before copying it into its fixed 32-byte buffer. A word longer than 32 added to the table would
// fail the length static_assert.
inline constexpr TKeywordId kwBLOBCOMPRESSIONALGORITHM = 233;
inline constexpr TKeywordId kwLASTAUTOINC = 234;
inline constexpr TKeywordId kwMODIFY = 235;
inline constexpr TKeywordId kwNEW = 236;
inline constexpr TKeywordId kwINDEX = 237;
inline constexpr TKeywordId kwNOCASE = 238;
inline constexpr TKeywordId kwLTRIM = 239;
inline constexpr TKeywordId kwRTRIM = 240;
inline constexpr TKeywordId kwPOS = 241;
inline constexpr TKeywordId kwLENGTH = 242;
inline constexpr TKeywordId kwSYSDATE = 243;
inline constexpr TKeywordId kwNOW = 244;
inline constexpr TKeywordId kwTODATE = 245;
inline constexpr TKeywordId kwTOSTRING = 246;
inline constexpr TKeywordId kwAUTOINDEXES = 247;
inline constexpr TKeywordId kwNOAUTOINDEXES = 248;
inline constexpr TKeywordId kwINCREMENT = 249;
inline constexpr TKeywordId kwLASTVALUE = 250;
inline constexpr TKeywordId kwMAXVALUE = 251;
inline constexpr TKeywordId kwMINVALUE = 252;
inline constexpr TKeywordId kwCYCLED = 253;
inline constexpr TKeywordId kwNOMAXVALUE = 254;
inline constexpr TKeywordId kwNOMINVALUE = 255;
inline constexpr TKeywordId kwNOCYCLED = 256;
inline constexpr TKeywordId kwINITIALVALUE = 257;
inline constexpr TKeywordId kwSTARTVALUE = 258;
inline constexpr TKeywordId kwRENAME = 259;
inline constexpr TKeywordId kwSTART = 260;
inline constexpr TKeywordId kwFLUSH = 261;
inline constexpr TKeywordId kwAUTOINC = 262;
inline constexpr TKeywordId kwMIMETOBIN = 263;
inline constexpr TKeywordId kwROWNUM = 264;
inline constexpr TKeywordId kwIF = 265;
inline constexpr TKeywordId kwTRUNCATE = 266;
// Worked lookup: "abs" is upper-cased to "ABS", and its group is 3 * 27 + 0 = 81. That group holds
// ADD, ALL, AND, ANY, ARE, ASC, AVG and ABS, in ascending id order because the sort is stable. ABS
// is compared last and 267 is returned.
inline constexpr TKeywordId kwABS = 267;
inline constexpr TKeywordId kwACOS = 268;
inline constexpr TKeywordId kwASIN = 269;
inline constexpr TKeywordId kwATAN = 270;
inline constexpr TKeywordId kwCEIL = 271;
inline constexpr TKeywordId kwCOS = 272;
inline constexpr TKeywordId kwEXP = 273;
inline constexpr TKeywordId kwFLOOR = 274;
inline constexpr TKeywordId kwLOG = 275;
inline constexpr TKeywordId kwPOWER = 276;
inline constexpr TKeywordId kwRAND = 277;
inline constexpr TKeywordId kwROUND = 278;
inline constexpr TKeywordId kwSIGN = 279;
inline constexpr TKeywordId kwSIN = 280;
// SQR and SQRT fall into different groups (length 3 and length 4, both under S). Comparing over
// the text's length therefore never lets "sqr" match the first three letters of SQRT.
inline constexpr TKeywordId kwSQR = 281;
inline constexpr TKeywordId kwSQRT = 282;
inline constexpr TKeywordId kwHALFEVEN = 283;
inline constexpr TKeywordId kwHALFPOS = 284;
inline constexpr TKeywordId kwHALFNEG = 285;
inline constexpr TKeywordId kwHALFDOWN = 286;
inline constexpr TKeywordId kwHALFUP = 287;
inline constexpr TKeywordId kwRNDNEG = 288;
inline constexpr TKeywordId kwRNDPOS = 289;
inline constexpr TKeywordId kwRNDDOWN = 290;
// The last id, equal to kReservedWordCount - 1. kNoKeyword and kAnyReservedWord follow directly
// after it.
inline constexpr TKeywordId kwRNDUP = 291;

}  // namespace zeb
