/*
 * Gives each front-end failure a named constant: a TZEBErrorCode that pairs the number with its
 * message format, or a bare std::int32_t whose text is produced where it is raised. Because every
 * name is inline constexpr, each has one definition however many units include the header. Names
 * and numbers are not one to one: 20050, 30499, 10115 and 20225 each carry two messages, and
 * 10108, 20001 and 20151 appear both as a TZEBErrorCode and as a bare number, so a handler that
 * tells failures apart by number alone cannot separate these. The %s and %d placeholders are
 * filled at the raise site in the order they stand.
 */
#pragma once
// The front end's error codes by name (dataset components, the local engine,
// SQL statements and query operators), each with the message it raises. The
// list sits beside the others in the core so that every layer of the front
// end, the local cursor as well as the statements, can name its codes. Codes
// the front end shares with the core are named in core_error_codes.h. A code
// whose message is built at the raise site is a plain number here.

#include <cstdint>

#include "engine/core/error_code.h"

namespace zeb::frontend_error {

// ---- Dataset components -------------------------------------------------------------------------
inline constexpr TZEBErrorCode kSetFieldNotEditing{10007, "Dataset not in edit or insert mode"};
// Post has one number for each of three failed checks, 10029, 10030 and 10032; the not-opened text
// recurs under 10068 and 10075 and the read-only text under 10077, 10106, 10107 and 10069, so the
// number, not the text, tells which operation failed.
inline constexpr TZEBErrorCode kPostNotOpen{10029, "Dataset is not opened"};
inline constexpr TZEBErrorCode kPostNotEditing{10030, "Dataset is not in insert or edit mode"};
inline constexpr TZEBErrorCode kPostReadOnly{10032, "Dataset is in read only mode"};
// Delete's fixed-text codes sit apart: 10068 here and 10069 among the SQL statement codes, while
// its cursor and buffer checks use the bare 10070 and 10071 further down.
inline constexpr TZEBErrorCode kDeleteNotOpen{10068, "Dataset is not opened"};
// 10075 to 10077 repeat Post's three texts for AddRecord; its missing-cursor case is the bare
// 10078 among the helper codes.
inline constexpr TZEBErrorCode kAddRecordNotOpen{10075, "Dataset is not opened"};
inline constexpr TZEBErrorCode kAddRecordNotEditing{10076, "Dataset is not in insert or edit mode"};
inline constexpr TZEBErrorCode kAddRecordReadOnly{10077, "Dataset is in read only mode"};
// 10106 and 10107 share the read-only text with their own numbers.
inline constexpr TZEBErrorCode kBlobStreamReadOnlyDataset{10106, "Dataset is in read only mode"};
inline constexpr TZEBErrorCode kCreateBlobStreamReadOnly{10107, "Dataset is in read only mode"};
// 10108 is also kBlobWithoutCursor, a bare number whose message its raise helper builds, so a
// caller sees the same number from both.
inline constexpr TZEBErrorCode kBlobStreamWithoutDataset{10108, "Nil pointer occured"};
// One %s: the name of the BLOB field being written.
inline constexpr TZEBErrorCode kBlobStreamMissing{
    10109, "Cannot write BLOB field %s: the record has no BLOB stream"};
inline constexpr TZEBErrorCode kOpenBlobNotEditing{10111, "Dataset not in edit or insert mode"};
inline constexpr TZEBErrorCode kImportWithoutSource{10259, "Nil pointer occured"};
// The single %s takes the index name unquoted, unlike the quoted names of 20046 and 20048.
inline constexpr TZEBErrorCode kIndexForKeyListNotFound{10325, "Cannot find index %s"};
inline constexpr std::int32_t kCopyRecordsFailed = 10499;
inline constexpr std::int32_t kRestructureToMemoryCopyFailed = 10515;
// 20001 is shared with the bare kOpenWithoutCursor among the helper codes.
inline constexpr TZEBErrorCode kCursorNotCreated{20001, "Error creating table handle"};
// The session name goes inside single quotes.
inline constexpr TZEBErrorCode kSessionNameInvalid{20002, "Invalid session name '%s'"};
inline constexpr TZEBErrorCode kSetFieldNotInIndex{20019, "Field %s is not in the current index"};
// 20046 and 20048 share the invalid-name text, and 20047, 20049 and 20050 the missing-field text;
// each caller has its own number for the same message.
inline constexpr TZEBErrorCode kAddIndexNameInvalid{20046, "Invalid index name '%s'"};
inline constexpr TZEBErrorCode kAddIndexWithoutFields{20047, "Cannot find index field '%s'"};
inline constexpr TZEBErrorCode kIndexDefNameInvalid{20048, "Invalid index name '%s'"};
inline constexpr TZEBErrorCode kIndexDefWithoutFields{20049, "Cannot find index field '%s'"};
inline constexpr TZEBErrorCode kIndexDefFieldNotFound{20050, "Cannot find index field '%s'"};
// Same number as kIndexDefFieldNotFound but a different text with two placeholders: the
// MaxIndexedSize text first, then the index field name; a handler keyed on 20050 receives both
// failures.
inline constexpr TZEBErrorCode kIndexDefMaxIndexedSizeInvalid{
    20050, "Invalid MaxIndexedSize '%s' of index field '%s'"};
// The single %s is the table name; the rest of the text is fixed.
inline constexpr TZEBErrorCode kAddIndexTableOpenElsewhere{
    20228, "Cannot access table '%s' in exclusive mode. Table is open by another user"};
inline constexpr TZEBErrorCode kDatabaseNotConverted{20238,
                                                     "Cannot convert database to the new format."};
// Two %s in the order field, then table, the reverse of most messages here; the 1..9 range is
// written only in the text and nothing in this header checks it.
inline constexpr TZEBErrorCode kBlobCompressionModeInvalid{
    20257,
    "Invalid BlobCompressionMode (must be in 1..9 range) for blob field '%s'. Cannot create table "
    "'%s'"};
// Table first, then field, each inside escaped double quotes.
inline constexpr TZEBErrorCode kRestructureFieldNotCreated{
    20297, "Cannot copy table \"%s\". Field object for field \"%s\" is not created."};
// 30031 and 30032 identify the field by number through %d, not by name.
inline constexpr TZEBErrorCode kCheckConstraintFieldNotFound{30031, "Field #%d not found"};
inline constexpr TZEBErrorCode kNotNullConstraintFieldNotFound{30032, "Field #%d not found"};
// No placeholders; raised as it stands.
inline constexpr TZEBErrorCode kAdvFieldTypeNotImplemented{30039, "Not implemented yet"};
inline constexpr TZEBErrorCode kAdvFieldDefDeleteNotFound{30349, "Field '%s' not found"};
inline constexpr std::int32_t kRestructureCopyFailed = 30447;
inline constexpr std::int32_t kRestructureRecordCopyFailed = 30448;
inline constexpr std::int32_t kRestructureImportFailed = 30450;
// Four arguments in order: the table name, two texts and an integer; for example "T", "NAME",
// "VARCHAR", 40 gives "Cannot create table 'T' with field: NAME VARCHAR(40)".
inline constexpr TZEBErrorCode kCreateTableFieldInvalid{
    30453, "Cannot create table '%s' with field: %s %s(%d)"};
// 30499 is shared with kFieldNameTooLong, and the argument order differs: here FieldNo as %d then
// the table, there the name, FieldNo and table; passing one constant's arguments with the other's
// text misaligns the placeholders.
inline constexpr TZEBErrorCode kFieldNameMissing{30499,
                                                 "Missing field name. FieldNo=%d, table '%s'"};
inline constexpr TZEBErrorCode kFieldNameTooLong{
    30499, "Field name '%s' is too long. FieldNo=%d, table '%s'"};

// ---- The local engine ---------------------------------------------------------------------------
inline constexpr TZEBErrorCode kDeleteTableNotFound{10027, "Table not found, table name = %s"};
// 10027, 10028 and 10073 share this unquoted not-found text; 20132 to 20134 say the same with the
// name in quotes.
inline constexpr TZEBErrorCode kOpenTableNotFound{10028, "Table not found, table name = %s"};
inline constexpr TZEBErrorCode kEmptyTableNotFound{10073, "Table not found, table name = %s"};
// FieldNo then FieldCount, both as %d; 10118, 10501 and 10502 use the same text under their own
// numbers.
inline constexpr TZEBErrorCode kOpenBlobFieldNumberInvalid{
    10110, "Invalid field number - FieldNo = %d, FieldCount = %d"};
// 10113 and 10114 share the nil-pointer text with 10119, 10120, 10260, 10261 and others, so only
// the number points to the check that failed.
inline constexpr TZEBErrorCode kOpenBlobWithoutBlobList{10113, "Nil pointer occured"};
inline constexpr TZEBErrorCode kOpenBlobEntryNotLocal{10114, "Nil pointer occured"};
// 10115 also names kBlobStreamReadOnlyOnWrite, which has no placeholders; this one takes FieldNo
// as %d, then the field name.
inline constexpr TZEBErrorCode kBlobFieldAlreadyOpen{
    10115, "BLOB field already opened. FieldNo = %d, FieldName = %s"};
// Writing to a read-only stream gives 10115, resizing one gives 10116 with the same text.
inline constexpr TZEBErrorCode kBlobStreamReadOnlyOnWrite{10115,
                                                          "Cannot write to read only stream"};
inline constexpr TZEBErrorCode kBlobStreamReadOnlyOnResize{10116,
                                                           "Cannot write to read only stream"};
// Same FieldNo and FieldCount arguments as 10110, under the close operation's own number.
inline constexpr TZEBErrorCode kCloseBlobFieldNumberInvalid{
    10118, "Invalid field number - FieldNo = %d, FieldCount = %d"};
inline constexpr TZEBErrorCode kCloseBlobWithoutBlobList{10119, "Nil pointer occured"};
inline constexpr TZEBErrorCode kCloseBlobEntryNotLocal{10120, "Nil pointer occured"};
// Same unquoted not-found text as 10027, under the rename operation's number.
inline constexpr TZEBErrorCode kRenameTableNotFound{10151, "Table not found, table name = %s"};
// 10260 and 10261 share the nil-pointer text and take no arguments.
inline constexpr TZEBErrorCode kLockWithoutTableData{10260, "Nil pointer occured"};
inline constexpr TZEBErrorCode kUnlockWithoutTableData{10261, "Nil pointer occured"};
inline constexpr TZEBErrorCode kCopyFieldSourceNumberInvalid{
    10501, "Invalid field number - FieldNo = %d, FieldCount = %d"};
inline constexpr TZEBErrorCode kCopyFieldTargetNumberInvalid{
    10502, "Invalid field number - FieldNo = %d, FieldCount = %d"};
// Index name in quotes; 20021 and 20022 differ only in the action and outcome named.
inline constexpr TZEBErrorCode kDeleteIndexNotFound{20021,
                                                    "Cannot delete index '%s'. Index not found"};
inline constexpr TZEBErrorCode kCreateIndexExists{20022,
                                                  "Cannot create index '%s'. Index already exists"};
// Fixed text with no placeholders.
inline constexpr TZEBErrorCode kCreateDatabaseAlreadyOpen{
    20092, "Cannot create database. Database is already open"};
// 20132 to 20134 quote the table name, unlike the 10027-style not-found texts.
inline constexpr TZEBErrorCode kDeleteTableNotInDatabase{20132, "Table '%s' not found"};
inline constexpr TZEBErrorCode kEmptyTableNotInDatabase{20133, "Table '%s' not found"};
inline constexpr TZEBErrorCode kRenameTableNotInDatabase{20134, "Table '%s' not found"};
// 20221 and 20222 use "Pointer is nil" rather than the "Nil pointer occured" wording of the 10xxx
// codes.
inline constexpr TZEBErrorCode kLockTableWithoutSession{20221, "Pointer is nil"};
inline constexpr TZEBErrorCode kUnlockTableWithoutSession{20222, "Pointer is nil"};
// Fixed text with no placeholders.
inline constexpr TZEBErrorCode kNotInTransaction{
    20229, "Database is not within a transaction. Cannot perform operation"};
inline constexpr TZEBErrorCode kDatabasePasswordInvalid{20298, "Database password is invalid."};
// The table name is unquoted here but quoted in 30452.
inline constexpr TZEBErrorCode kRenameTableTargetExists{30451, "Table %s already exists"};
inline constexpr TZEBErrorCode kRenameTableIntoItself{30452,
                                                      "Cannot rename table '%s' into itself"};

// ---- SQL statements -----------------------------------------------------------------------------
inline constexpr TZEBErrorCode kRecordNotRetrieved{10026, "Cannot retrieve record"};
// Listed with the statements, though its number falls between 10068 and 10070 used for Delete
// elsewhere.
inline constexpr TZEBErrorCode kDeleteReadOnly{10069, "Dataset is in read only mode"};
// No placeholders.
inline constexpr TZEBErrorCode kLocateOnClosedDataset{10271,
                                                      "Cannot perform LOCATE on a closed dataset"};
// The failure's own message fills %s, and the text ends in a carriage return and line feed, so the
// formatted message carries its own line break.
inline constexpr TZEBErrorCode kCopySelectedRowsFailed{
    10403, "Error importing table. Cannot copy data due to error: %s\r\n"};
// The expression text goes before the literal "...", then line and column as %d.
inline constexpr TZEBErrorCode kGroupByFieldNameExpected{
    10409, "Field name expected, but expression '%s...' found at line %d, column %d"};
// 20034 and 30142 share this text.
inline constexpr TZEBErrorCode kNoSQLStatementToExecute{20034, "No SQL statement available"};
// 20151 is shared with the bare kAutoincWithoutCursor among the helper codes.
inline constexpr TZEBErrorCode kRequiredObjectMissing{20151, "Pointer is nil"};
// The %d is the column number as written in the ORDER BY clause.
inline constexpr TZEBErrorCode kOrderByFieldNumberInvalid{
    20243, "Invalid field number in ORDER BY clause: %d"};
inline constexpr TZEBErrorCode kHavingNotApplicable{20244, "'Having' condition is not applicable"};
// 20246 has its message built where raised; 20247 and 20249 carry fixed texts without
// placeholders.
inline constexpr std::int32_t kSubqueryNotOneField = 20246;
inline constexpr TZEBErrorCode kSubqueryNotOneRow{20247, "Subquery must have only one row"};
inline constexpr TZEBErrorCode kSubqueryWithoutRows{
    20249, "Subquery must have one row, but it contains 0 rows"};
inline constexpr std::int32_t kInsertSelectMissingClose = 20256;
inline constexpr TZEBErrorCode kInsertValueCountDiffers{
    20259,
    "Number of field names does not equal the number of field values: %d <> %d. Found at line %d, "
    "column %d"};
inline constexpr TZEBErrorCode kJoinConditionNotApplicable{
    20270, "ON condition for JOIN is not applicable"};
inline constexpr TZEBErrorCode kUnionSubselectWithInto{
    20272,
    "UNION subselect cannot contain INTO caluse. Use SELECT * INTO table FROM (select ... union "
    "select ...) instead"};
// Fixed text with no placeholders.
inline constexpr TZEBErrorCode kRowsNotChangeable{
    20296, "Rows cannot be changed: the statement does not read one table directly"};
// 30141 and 30142 take no arguments.
inline constexpr TZEBErrorCode kPrepareOnOpenDataset{
    30141, "Cannot perform this operation on an open dataset"};
inline constexpr TZEBErrorCode kPrepareWithoutStatement{30142, "No SQL statement available"};
inline constexpr TZEBErrorCode kSearchConditionNotApplicable{30144,
                                                             "Search condition is not applicable"};
// Eleven codes carry "Blank SQL command": 30145, 30146, 30155, 30204, 30216, 30249, 30251, 30261,
// 30266, 30354 and 30490, each under its own name.
inline constexpr TZEBErrorCode kStatementBlank{30145, "Blank SQL command"};
inline constexpr TZEBErrorCode kStatementWithoutToken{30146, "Blank SQL command"};
inline constexpr TZEBErrorCode kSelectBlank{30155, "Blank SQL command"};
inline constexpr std::int32_t kJoinUsingOpenExpected = 30167;
inline constexpr std::int32_t kJoinKeywordExpected = 30175;
inline constexpr std::int32_t kSelectFromExpected = 30184;
inline constexpr std::int32_t kGroupByKeywordExpected = 30185;
inline constexpr std::int32_t kOrderByKeywordExpected = 30188;
inline constexpr std::int32_t kCorrespondingOpenExpected = 30193;
inline constexpr std::int32_t kUnionSelectExpected = 30194;
// The column name goes inside single quotes.
inline constexpr TZEBErrorCode kOrderByColumnNotFound{30195,
                                                      "Column '%s' from ORDER BY clause not found"};
inline constexpr TZEBErrorCode kInsertBlank{30204, "Blank SQL command"};
inline constexpr TZEBErrorCode kUpdateBlank{30216, "Blank SQL command"};
// The token found fills %s, then line and column as %d; 30498 has the same shape.
inline constexpr TZEBErrorCode kDmlEndExpected{
    30225, "End of SQL command expected, but '%s' found at line %d, column %d"};
inline constexpr TZEBErrorCode kCreateTableExists{30247,
                                                  "Cannot create table. Table '%s' already exists"};
inline constexpr TZEBErrorCode kCreateTableBlank{30249, "Blank SQL command"};
inline constexpr TZEBErrorCode kDropTableBlank{30251, "Blank SQL command"};
// 30259 and 30349 share the text; both take the field name in quotes.
inline constexpr TZEBErrorCode kAlterTableFieldNotFound{30259, "Field '%s' not found"};
inline constexpr TZEBErrorCode kAlterTableBlank{30261, "Blank SQL command"};
inline constexpr TZEBErrorCode kCreateIndexBlank{30266, "Blank SQL command"};
inline constexpr std::int32_t kColumnDefaultNotParsed = 30297;
// Fixed text taking the column name; 30297 and 30300 beside it are bare numbers.
inline constexpr TZEBErrorCode kColumnDefaultTwice{30299,
                                                   "default value for column '%s' declared twice"};
inline constexpr std::int32_t kColumnBoundNotParsed = 30300;
// The inner failure's text goes inside the quotes.
inline constexpr TZEBErrorCode kAlterTableRestructureFailed{30347, "Restructure table error: '%s'"};
inline constexpr TZEBErrorCode kAlterTableFieldExists{30351, "Field by name '%s' already exists"};
inline constexpr TZEBErrorCode kRenameTableBlank{30354, "Blank SQL command"};
// Field name, then type name, both quoted.
inline constexpr TZEBErrorCode kInsertParameterUndefined{
    30356, "Parameter Value undefined (FieldName='%s', Type='%s')"};
inline constexpr TZEBErrorCode kAssignedValueIsNull{30359, "Value is Null"};
inline constexpr std::int32_t kStartTransactionKeywordExpected = 30460;
inline constexpr TZEBErrorCode kTruncateTableBlank{30490, "Blank SQL command"};
// A TZEBErrorCode with fixed text, while the DROP INDEX codes 30278, 30281 and 30282 are bare
// numbers among the parser-helper codes.
inline constexpr TZEBErrorCode kDropIndexTableNameExpected{
    30498, "Table name expected, but '%s' found at line %d, column %d"};

// ---- Query operators ----------------------------------------------------------------------------
inline constexpr TZEBErrorCode kQueryTableNotOpened{
    10303, "Error on opening table \"%s\" (InMemory = %d) in SQL query: %s"};
// The field name is not quoted.
inline constexpr TZEBErrorCode kOperatorFieldNotFound{10305, "Cannot find field %s"};
inline constexpr TZEBErrorCode kOperatorResultMissing{10308, "Nil pointer occured"};
// Table name as %s, then FieldNo as %d.
inline constexpr TZEBErrorCode kOperatorFieldLinkInvalid{
    10309, "Invalid field link: table name = %s, FieldNo = %d"};
// 10310 and 10312 share the text; four arguments: table, field and display names as %s, then
// FieldNo as %d.
inline constexpr TZEBErrorCode kOperatorHiddenFieldRead{
    10310,
    "Cannot access hidden field: table name = %s, field name = %s, display name = %s, FieldNo = "
    "%d"};
inline constexpr TZEBErrorCode kOperatorHiddenFieldInResult{
    10312,
    "Cannot access hidden field: table name = %s, field name = %s, display name = %s, FieldNo = "
    "%d"};
// 10328, 10335 and 10340 share this text: the two field names, then the comparison's own error
// message.
inline constexpr TZEBErrorCode kJoinKeysNotCompared{
    10328, "Cannot compare values for fields: %s, %s. Error: %s"};
// Two %d, the lengths of the first and second list; 10330, 10332 and 10338 share the text.
inline constexpr TZEBErrorCode kJoinFieldListsDiffer{
    10330, "Error - different list lengths. L1 = %d, L2 = %d"};
inline constexpr TZEBErrorCode kJoinResolvedListsDiffer{
    10332, "Error - different list lengths. L1 = %d, L2 = %d"};
// Both field names as %s first, then both numbers as %d.
inline constexpr TZEBErrorCode kJoinFieldsFromSameTable{
    10334,
    "Both join fields are from the same table. Field1 = '%s', Field2 = '%s', No1 = %d, No2 = %d."};
inline constexpr TZEBErrorCode kUnionRowsNotCompared{
    10335, "Cannot compare values for fields: %s, %s. Error: %s"};
// The union type appears as its integer value.
inline constexpr TZEBErrorCode kUnionTypeInvalid{10336, "Invalid union type = %d"};
// 10337 and 10339 share the text; the %d is the item count.
inline constexpr TZEBErrorCode kUnionFirstFieldListEmpty{10337,
                                                         "Empty field list, item count = %d"};
inline constexpr TZEBErrorCode kUnionFieldListsDiffer{
    10338, "Error - different list lengths. L1 = %d, L2 = %d"};
inline constexpr TZEBErrorCode kUnionSecondFieldListEmpty{10339,
                                                          "Empty field list, item count = %d"};
inline constexpr TZEBErrorCode kGroupKeysNotCompared{
    10340, "Cannot compare values for fields: %s, %s. Error: %s"};
// Field name first, table name second, neither quoted.
inline constexpr TZEBErrorCode kGroupByFieldNotFound{10341, "Cannot find field %s in table %s"};
// Four arguments: table, field, FieldNo as %d, then the found field name.
inline constexpr TZEBErrorCode kFieldNotInGroupBy{
    10342,
    "Field is not included in GROUP BY list. Table name = '%s', Field name = '%s', FieldNo = %d, "
    "Found field name = '%s'"};
inline constexpr TZEBErrorCode kTableExpressionWithoutResult{10513, "Nil pointer occured"};
// 20225 is also kQueryTableLockedBy, which adds a text after a colon; a handler keyed on the
// number sees one code for both.
inline constexpr TZEBErrorCode kQueryTableLocked{20225, "Table is locked"};
inline constexpr TZEBErrorCode kQueryTableLockedBy{20225, "Table is locked: %s"};
// 20226 and 20227 share the text and take no arguments.
inline constexpr TZEBErrorCode kQueryTableNotUnlockedForRetry{20226, "Cannot unlock table"};
inline constexpr TZEBErrorCode kQueryTableNotUnlocked{20227, "Cannot unlock table"};
// Two names as %s, then i and FieldExists as %d, so the flag is passed as an integer.
inline constexpr TZEBErrorCode kGroupByFieldInvalid{
    20245,
    "Invalid field for 'GROUP BY.' Table name = '%s', FieldName = '%s', i = %d, FieldExists = %d"};
// Name and display name go inside escaped double quotes.
inline constexpr TZEBErrorCode kGroupByExpressionInvalid{
    20269,
    "Expression (Name=\"%s\", DisplayName=\"%s\") cannot be used with GROUP BY. Possibly "
    "expression is not aggregate, but it uses fields not included into group fields"};
// Three %s: table name, table alias and tname, in that order.
inline constexpr TZEBErrorCode kTableReferenceInvalid{
    30327, "Invalid table name in reference. Table name = %s, table alias = %s, tname = %s"};

// ---- Codes given to raise helpers that build the message themselves -----------------------------
// The dataset components' CheckCursor and NilPointer: "Nil pointer occured".
inline constexpr std::int32_t kGetBookmarkDataWithoutBuffer = 10034;
// Each check in the dataset components has its own bare number, so a reported number identifies
// the call and the pointer that failed.
inline constexpr std::int32_t kGetBookmarkDataWithoutTarget = 10035;
inline constexpr std::int32_t kGetBookmarkDataWithoutCursor = 10036;
inline constexpr std::int32_t kGotoBookmarkWithoutBookmark = 10037;
inline constexpr std::int32_t kGotoBookmarkWithoutCursor = 10038;
inline constexpr std::int32_t kRecordBufferMissing = 10039;
inline constexpr std::int32_t kClearCalcFieldsWithoutCursor = 10040;
inline constexpr std::int32_t kGetRecordWithoutCursor = 10041;
inline constexpr std::int32_t kSetRecNoWithoutCursor = 10042;
inline constexpr std::int32_t kGetRecNoWithoutCursor = 10043;
inline constexpr std::int32_t kFirstWithoutCursor = 10044;
inline constexpr std::int32_t kLastWithoutCursor = 10045;
inline constexpr std::int32_t kSetToRecordWithoutCursor = 10046;
inline constexpr std::int32_t kSetToRecordWithoutBuffer = 10047;
inline constexpr std::int32_t kPostWithoutCursor = 10048;
inline constexpr std::int32_t kGetFieldDataWithoutCursor = 10050;
inline constexpr std::int32_t kSetFieldDataWithoutTarget = 10051;
inline constexpr std::int32_t kAllocRecordBufferWithoutCursor = 10052;
inline constexpr std::int32_t kFreeRecordBufferWithoutCursor = 10053;
inline constexpr std::int32_t kInitRecordWithoutCursor = 10054;
inline constexpr std::int32_t kRecordSizeWithoutCursor = 10055;
inline constexpr std::int32_t kRecordCountWithoutCursor = 10056;
inline constexpr std::int32_t kSetBookmarkFlagWithoutCursor = 10057;
inline constexpr std::int32_t kSetBookmarkDataWithoutCursor = 10058;
inline constexpr std::int32_t kGetBookmarkFlagWithoutBuffer = 10059;
inline constexpr std::int32_t kGetBookmarkFlagWithoutCursor = 10060;
inline constexpr std::int32_t kSetBookmarkDataWithoutBuffer = 10061;
inline constexpr std::int32_t kCompareBookmarksWithoutCursor = 10063;
inline constexpr std::int32_t kEditWithoutCursor = 10065;
inline constexpr std::int32_t kCancelWithoutCursor = 10066;
inline constexpr std::int32_t kEditWithoutActiveBuffer = 10067;
inline constexpr std::int32_t kDeleteWithoutCursor = 10070;
inline constexpr std::int32_t kDeleteWithoutActiveBuffer = 10071;
inline constexpr std::int32_t kAddRecordWithoutCursor = 10078;
// 10108 doubles as kBlobStreamWithoutDataset, which carries its own fixed text.
inline constexpr std::int32_t kBlobWithoutCursor = 10108;
inline constexpr std::int32_t kApplyFilterWithoutCursor = 10266;
inline constexpr std::int32_t kSetFilteredWithoutCursor = 10267;
inline constexpr std::int32_t kFindRecordWithoutCursor = 10268;
inline constexpr std::int32_t kInstallFiltersWithoutCursor = 10269;
inline constexpr std::int32_t kRemoveFiltersWithoutCursor = 10270;
inline constexpr std::int32_t kSetOnFilterRecordWithoutCursor = 10275;
inline constexpr std::int32_t kInitKeyBufferWithoutCursor = 10280;
inline constexpr std::int32_t kAllocKeyBuffersWithoutCursor = 10281;
inline constexpr std::int32_t kSetKeyWithoutCursor = 10286;
inline constexpr std::int32_t kCancelRangeWithoutCursor = 10287;
inline constexpr std::int32_t kPostKeyWithoutCursor = 10288;
inline constexpr std::int32_t kGotoKeyWithoutCursor = 10289;
inline constexpr std::int32_t kSetRangeWithoutCursor = 10296;
inline constexpr std::int32_t kSetLinkRangesWithoutCursor = 10299;
inline constexpr std::int32_t kSQLFilterWithoutCursor = 10300;
inline constexpr std::int32_t kCreateTemporaryIndexWithoutCursor = 10311;
inline constexpr std::int32_t kReadFieldValueWithoutCursor = 10315;
inline constexpr std::int32_t kWriteFieldValueWithoutCursor = 10316;
inline constexpr std::int32_t kSwitchIndexWithoutCursor = 10319;
inline constexpr std::int32_t kSetProjectionWithoutCursor = 10320;
inline constexpr std::int32_t kIsDistinctWithoutCursor = 10326;
inline constexpr std::int32_t kCopyFieldWithoutCursor = 10500;
inline constexpr std::int32_t kCopyFieldWithoutDestination = 10503;
inline constexpr std::int32_t kCopyFieldDestinationWithoutCursor = 10504;
inline constexpr std::int32_t kFindIndexWithoutCursor = 10514;
// 20001 doubles as kCursorNotCreated, and 20151 below as kRequiredObjectMissing; raised through
// the helper, these numbers come with the helper's text instead.
inline constexpr std::int32_t kOpenWithoutCursor = 20001;
inline constexpr std::int32_t kAutoincWithoutCursor = 20151;
// TZEBTable::RaiseInTransaction: "Cannot perform '%s' operation on a database in transaction".
inline constexpr std::int32_t kAddIndexInTransaction = 20175;
// The operation's name fills the %s, so all seven share one text and differ only by number.
inline constexpr std::int32_t kDeleteIndexInTransaction = 20177;
inline constexpr std::int32_t kRenameFieldInTransaction = 20179;
inline constexpr std::int32_t kRestructureInTransaction = 20180;
inline constexpr std::int32_t kRenameTableInTransaction = 20181;
inline constexpr std::int32_t kCreateTableInTransaction = 20182;
inline constexpr std::int32_t kDeleteTableInTransaction = 20183;
// The query operators' CheckFieldNo: an invalid field number of the operator's result.
inline constexpr std::int32_t kPhysicalFieldNameNumberInvalid = 10306;
// All five are raised for a field number outside the operator's result, one number per accessor.
inline constexpr std::int32_t kOperatorFieldNumberInvalid = 10307;
inline constexpr std::int32_t kFieldDataTypeNumberInvalid = 10376;
inline constexpr std::int32_t kFieldSizeNumberInvalid = 10377;
inline constexpr std::int32_t kFieldPrecisionNumberInvalid = 10378;

// The SQL statements' parser helpers (RaiseEnd, RaiseToken, RaiseTokenExpected, AdvanceAndExpect,
// RaiseWithToken, ReadObjectKeyword, ExpectFirstKeyword, ParseTableReference, ParseIndexColumns,
// Wrapped) give the token and its place, or the failure's own message.
inline constexpr std::int32_t kNotNullKeywordExpected = 2011;
// 2011 and 2156 lie below the 10000s used by every other group in this header.
inline constexpr std::int32_t kInsertColumnNameExpected = 2156;
inline constexpr std::int32_t kFieldNameListTokenUnexpected = 10406;
inline constexpr std::int32_t kFieldNameListNameExpected = 10408;
inline constexpr std::int32_t kGroupByItemExpected = 10410;
inline constexpr std::int32_t kStatementEndExpected = 20260;
inline constexpr std::int32_t kCreateObjectTypeExpected = 30147;
inline constexpr std::int32_t kCreateObjectExpected = 30148;
inline constexpr std::int32_t kDropObjectTypeExpected = 30149;
inline constexpr std::int32_t kDropObjectExpected = 30150;
inline constexpr std::int32_t kAlterObjectTypeExpected = 30151;
inline constexpr std::int32_t kAlterObjectExpected = 30152;
inline constexpr std::int32_t kStatementKeywordUnknown = 30153;
inline constexpr std::int32_t kStatementKeywordExpected = 30154;
inline constexpr std::int32_t kSelectKeywordExpected = 30156;
inline constexpr std::int32_t kTopRowCountExpected = 30158;
inline constexpr std::int32_t kTopStartRowExpected = 30159;
inline constexpr std::int32_t kSelectListExpressionExpected = 30160;
inline constexpr std::int32_t kStatementEndedEarly = 30161;
inline constexpr std::int32_t kSelectFieldAliasExpected = 30162;
inline constexpr std::int32_t kIntoTableNameExpected = 30165;
inline constexpr std::int32_t kIntoTableAliasExpected = 30166;
inline constexpr std::int32_t kOuterJoinWordExpected = 30169;
inline constexpr std::int32_t kJoinAfterWordExpected = 30174;
inline constexpr std::int32_t kJoinedTableExpected = 30176;
inline constexpr std::int32_t kTableAliasExpected = 30177;
inline constexpr std::int32_t kTablePasswordInFromExpected = 30178;
inline constexpr std::int32_t kTableReferenceNameExpected = 30179;
inline constexpr std::int32_t kFromTableExpected = 30180;
inline constexpr std::int32_t kFromNextTableExpected = 30181;
inline constexpr std::int32_t kOrderByQualifierExpected = 30186;
inline constexpr std::int32_t kOrderByColumnExpected = 30187;
inline constexpr std::int32_t kOrderByDirectionExpected = 30189;
inline constexpr std::int32_t kInsertValuesEndedEarly = 30203;
inline constexpr std::int32_t kInsertEndedEarly = 30205;
inline constexpr std::int32_t kInsertIntoExpected = 30206;
inline constexpr std::int32_t kInsertTableNameExpected = 30207;
inline constexpr std::int32_t kInsertQualifiedTableExpected = 30208;
inline constexpr std::int32_t kInsertTableEndedEarly = 30209;
inline constexpr std::int32_t kInsertPasswordExpected = 30210;
inline constexpr std::int32_t kInsertPasswordEndedEarly = 30211;
inline constexpr std::int32_t kInsertCloseOrCommaExpected = 30212;
inline constexpr std::int32_t kInsertSourceExpected = 30213;
inline constexpr std::int32_t kInsertValuesOpenExpected = 30214;
inline constexpr std::int32_t kUpdateTableNameExpected = 30217;
inline constexpr std::int32_t kUpdateValueExpected = 30218;
inline constexpr std::int32_t kUpdateColumnNameExpected = 30219;
inline constexpr std::int32_t kUpdateSetExpected = 30220;
inline constexpr std::int32_t kUpdateEqualsExpected = 30221;
inline constexpr std::int32_t kUpdateCommaExpected = 30222;
inline constexpr std::int32_t kUpdateNextColumnExpected = 30223;
inline constexpr std::int32_t kDeleteEndedEarly = 30224;
inline constexpr std::int32_t kTableElementsOpenExpected = 30226;
inline constexpr std::int32_t kColumnNameExpected = 30227;
inline constexpr std::int32_t kColumnTypeExpected = 30228;
inline constexpr std::int32_t kColumnAttributeEndExpected = 30229;
inline constexpr std::int32_t kTableNameTokenExpected = 30230;
inline constexpr std::int32_t kQualifiedTableNameTokenExpected = 30231;
inline constexpr std::int32_t kColumnTypeUnknown = 30232;
inline constexpr std::int32_t kColumnSizeOpenExpected = 30233;
inline constexpr std::int32_t kColumnSizeExpected = 30235;
inline constexpr std::int32_t kColumnSizeCloseExpected = 30236;
inline constexpr std::int32_t kNullAfterNotExpected = 30237;
inline constexpr std::int32_t kTablePasswordExpected = 30238;
inline constexpr std::int32_t kDdlEndExpected = 30246;
inline constexpr std::int32_t kCreateTableFailed = 30248;
inline constexpr std::int32_t kDropTableFailed = 30250;
inline constexpr std::int32_t kAlterTableEndedEarly = 30252;
inline constexpr std::int32_t kAlterActionExpected = 30253;
inline constexpr std::int32_t kAlterTableFailed = 30265;
inline constexpr std::int32_t kIndexKeywordTokenExpected = 30267;
inline constexpr std::int32_t kIndexKeywordWrong = 30268;
inline constexpr std::int32_t kIndexNameExpected = 30269;
inline constexpr std::int32_t kOnKeywordTokenExpected = 30270;
inline constexpr std::int32_t kOnKeywordWrong = 30271;
inline constexpr std::int32_t kCreateIndexColumnsOpenExpected = 30273;
inline constexpr std::int32_t kIndexColumnNameExpected = 30274;
inline constexpr std::int32_t kIndexPasswordExpected = 30275;
inline constexpr std::int32_t kIndexColumnEndExpected = 30276;
inline constexpr std::int32_t kCreateIndexColumnsEndedEarly = 30277;
inline constexpr std::int32_t kDropIndexEndedEarly = 30278;
inline constexpr std::int32_t kDropIndexTableEndedEarly = 30281;
inline constexpr std::int32_t kDropIndexPasswordExpected = 30282;
inline constexpr std::int32_t kAutoincOptionEndedEarly = 30290;
// 30291 and 30292 sit in the run with the autoincrement option codes 30290, 30294 and 30295.
inline constexpr std::int32_t kIntegerOutOfRange = 30291;
inline constexpr std::int32_t kIntegerTokenExpected = 30292;
inline constexpr std::int32_t kAutoincOptionUnknown = 30294;
inline constexpr std::int32_t kAutoincTypeUnsupported = 30295;
inline constexpr std::int32_t kTableIndexColumnsEndedEarly = 30333;
inline constexpr std::int32_t kAlterRenameToExpected = 30352;
inline constexpr std::int32_t kRenameObjectExpected = 30353;
inline constexpr std::int32_t kRenameTableToExpected = 30355;
inline constexpr std::int32_t kInsertParameterInvalid = 30357;
// START TRANSACTION, COMMIT and ROLLBACK name their blank case as bare numbers here, so their text
// comes from the parser helpers rather than the shared "Blank SQL command".
inline constexpr std::int32_t kStartTransactionBlank = 30457;
inline constexpr std::int32_t kStartKeywordExpected = 30458;
inline constexpr std::int32_t kStartTransactionEndedEarly = 30459;
inline constexpr std::int32_t kCommitBlank = 30461;
inline constexpr std::int32_t kCommitKeywordExpected = 30462;
inline constexpr std::int32_t kRollbackBlank = 30463;
inline constexpr std::int32_t kRollbackKeywordExpected = 30464;
// 30485 to 30489 give separate numbers to the steps of IF EXISTS and IF NOT EXISTS, for DROP,
// CREATE and a column.
inline constexpr std::int32_t kDropIfExistsExpected = 30485;
inline constexpr std::int32_t kCreateIfNotExpected = 30486;
inline constexpr std::int32_t kCreateIfNotExistsExpected = 30487;
inline constexpr std::int32_t kColumnIfNotExpected = 30488;
inline constexpr std::int32_t kColumnIfNotExistsExpected = 30489;
inline constexpr std::int32_t kTruncateTableFailed = 30491;
// Within each group the numbers ascend and shared numbers sit side by side, so a new code goes in
// at its number's place.
inline constexpr std::int32_t kInsertTableAliasExpected = 30493;
inline constexpr std::int32_t kUpdateColumnListEndedEarly = 30494;
inline constexpr std::int32_t kUpdateColumnListEqualsExpected = 30495;

}  // namespace zeb::frontend_error
