/*
 * Each constant is an inline constexpr pair of code and text, so every file that includes this
 * header sees one object per name. The codes are neither unique nor in order within a group: a few
 * numbers carry two different messages, and many messages recur under different numbers. A log
 * line therefore needs both the code and the text to point at one raise site. A pattern's
 * arguments must match its conversions in count, order and kind; for example %d takes an integer
 * and %s a string.
 */
#pragma once
// The engine's error codes by name, each with the message it raises: the
// throw sites and the tests name them here instead of writing the number
// and the text again. A code leads from a log back to its raise site; a
// message holding a Format pattern is raised with its arguments.
//
// The storage layer's codes are listed here; the core's are in
// core_error_codes.h and the front end's in frontend_error_codes.h.

#include "engine/core/error_code.h"

namespace zeb::storage_error {

// ---- Pages and B-trees --------------------------------------------------------------------------
inline constexpr TZEBErrorCode kIndexEntryExists{20023, "Index error: entry already exists"};
inline constexpr TZEBErrorCode kIndexInternalError{20024, "Internal index error"};
// Same text as kPageIndexPageEmpty (20112), so in a log only the code, 20025 or 20112, separates
// the two raise sites.
inline constexpr TZEBErrorCode kIndexPageEmpty{20025, "Index error: page is empty"};
// Takes two integers, the page number and then the entry number: with 12 and 3 the text reads
// "Index integrity error. PageNo=12 EntryNo=3".
inline constexpr TZEBErrorCode kIndexEntryDamaged{20026,
                                                  "Index integrity error. PageNo=%d EntryNo=%d"};
// Same two integers as kIndexEntryDamaged under its own code, with "Circular links" added to the
// text.
inline constexpr TZEBErrorCode kIndexCircularLinks{
    20032, "Index integrity error. Circular links. PageNo=%d EntryNo=%d"};
// kIndexKeyTooLarge and kIndexKeyTooLargeForPage share 20035, so only the text tells which limit
// was hit; both take the key size first and a second size after it.
inline constexpr TZEBErrorCode kIndexKeyTooLarge{
    20035, "Index key too large: key size %d, full key size %d"};
inline constexpr TZEBErrorCode kIndexKeyTooLargeForPage{
    20035, "Index key too large: key size %d, largest key size for this page size is %d"};
inline constexpr TZEBErrorCode kPageWithoutBuffer{20038, "Invalid page buffer. Buffer is Nil"};
inline constexpr TZEBErrorCode kPageModificationInvalid{20039, "Invalid page modification"};
inline constexpr TZEBErrorCode kIndexFieldNotFound{20043, "Cannot find index field '%s'"};
// "Pointer is nil" is also the text of 20076, 20077, 20129, 20130, 20131, 20161 and 20176; only
// the code tells them apart.
inline constexpr TZEBErrorCode kIndexKeyWithoutDefinition{20045, "Pointer is nil"};
inline constexpr TZEBErrorCode kPageNumberMissing{20064, "Invalid page number"};
inline constexpr TZEBErrorCode kDiscardPageInvalid{20087, "Invalid index page"};
inline constexpr TZEBErrorCode kDiscardPageInUse{20088, "Cannot remove used page"};
// One integer, the page number: with 7 the message reads "Cannot read page 7".
inline constexpr TZEBErrorCode kPageNotRead{20089, "Cannot read page %d"};
inline constexpr TZEBErrorCode kPageUsedByOtherSession{20090, "Page is used by other session"};
inline constexpr TZEBErrorCode kPageReleasedTooOften{20091,
                                                     "Page %d released more often than used"};
inline constexpr TZEBErrorCode kUncommittedPagesLeft{20097, "Cannot free non-commited pages"};
inline constexpr TZEBErrorCode kPageIndexPageFull{20106,
                                                  "Cannot add data item to page. Page is full"};
// Three integers in this order: page number, amount, subtracted value.
inline constexpr TZEBErrorCode kPageIndexAmountDamaged{
    20109, "Index integrity error. PageNo=%d Amount=%d Subtracted=%d"};
inline constexpr TZEBErrorCode kPageIndexPageEmpty{20112, "Index error: page is empty"};
// Same text as kIndexRecNoBeyondCount (20075); the code 20113 marks this raise site.
inline constexpr TZEBErrorCode kPageIndexRecNoBeyondCount{
    20113, "Cannot set RecNo greater than RecordCount"};
inline constexpr TZEBErrorCode kRecordPageFull{20141, "Cannot add record to page. Page is full"};
// Two integers: the page number, then that page's record count.
inline constexpr TZEBErrorCode kRecordPageRecordMissing{
    20143, "Record not found. PageNo=%d, PageRecordCount=%d"};
// Takes the expected type first and the found type second, so expecting 3 and finding 5 gives
// "Expecting type 3, but found 5". kInternalFilePageTypeUnexpected below takes them the other way
// round.
inline constexpr TZEBErrorCode kPageTypeUnexpected{
    20153, "Invalid page type. Possible data corruption. Expecting type %d, but found %d"};
inline constexpr TZEBErrorCode kPageListedTwice{20163, "Page %d is already in the page list"};
// No arguments; the method name is part of the fixed text.
inline constexpr TZEBErrorCode kPageListEmpty{20165,
                                              "TSortedPageList.Delete - no elements in array!"};
// Two integers, the key looked for and then the item count.
inline constexpr TZEBErrorCode kPageListEntryMissing{
    20166, "TSortedPageList.Delete - element not found, key = %d, itemCount = %d"};
inline constexpr TZEBErrorCode kPageListPageMissing{20167, "Page not found"};
inline constexpr TZEBErrorCode kIndexRecordNotRead{20170, "Cannot retrieve record for index"};
inline constexpr TZEBErrorCode kBlobIdInvalid{20172, "Invalid blob field ID"};
// Five integers in the order of the text: blob count, blob offset, blob size, page data size and
// the size in the blob page index.
inline constexpr TZEBErrorCode kBlobPageFull{
    20290,
    "Cannot add blob. Page is full: BlobCount=%d, BlobOffset=%d, BlobSize=%d, PageDataSize=%d, "
    "SizeInBlobPageIndex=%d"};
// Two integers, the record count from RecordPageIndex first and the one from MostUpdated second.
inline constexpr TZEBErrorCode kRecordCountsDisagree{
    20292,
    "Invalid table RecordPageIndex or MostUpdated. RecordPageIndex.RecordCount=%d, "
    "MostUpdated.RecordCount=%d"};
// One string, the field name; the text itself tells the user to index CAST(blob_field, string)
// instead.
inline constexpr TZEBErrorCode kBlobFieldIndexed{
    20295,
    "Cannot index BLOB field '%s'. Direct indexing of BLOB fields is not supported yet, please use "
    "CAST(blob_field, string) function to convert BLOB field to a string expression before "
    "indexing."};
// One string in quotes, the data type name; kPageTypeUnknown below takes an integer inside
// parentheses.
inline constexpr TZEBErrorCode kKeyDataTypeUnknown{30047, "Unknown DataType: '%s'"};
inline constexpr TZEBErrorCode kPageTypeUnknown{30382, "Unknown Page Type: (%d)"};

// ---- Table data, indexes and managers -----------------------------------------------------------
inline constexpr TZEBErrorCode kFieldOutsideRecordBuffer{
    10002, "Error getting field data - FieldNo = %d, MemoryOffset = %d, MemoryDataSize = %d"};
// "Nil pointer occured" recurs under many codes in this group and in the disk and memory groups;
// in a log only the code identifies the raise site.
inline constexpr TZEBErrorCode kNoRecordBufferForField{10003, "Nil pointer occured"};
inline constexpr TZEBErrorCode kNavigateWithoutRecordManager{10015, "Nil pointer occured"};
inline constexpr TZEBErrorCode kNavigateWithoutRecordBuffer{10016, "Nil pointer occured"};
inline constexpr TZEBErrorCode kCompareFirstBufferMissing{10122, "Nil pointer occured"};
inline constexpr TZEBErrorCode kCompareSecondBufferMissing{10123, "Nil pointer occured"};
// The same text is raised under 20128 and 20142 in the disk engine group.
inline constexpr TZEBErrorCode kTableWithoutFields{
    10131, "Error creating table - no fields were specified"};
inline constexpr TZEBErrorCode kRenameTableOpenElsewhere{
    10150, "Cannot rename table '%s'. Table is open by another dataset"};
inline constexpr TZEBErrorCode kLocateWithoutCondition{10272, "Nil pointer occured"};
inline constexpr TZEBErrorCode kTemporaryIndexVanished{10324, "Cannot find index by ID = %d"};
inline constexpr TZEBErrorCode kNavigateWithoutIndexManager{10380, "Nil pointer occured"};
// Two integers, the condition number that was asked for and then the number of conditions.
inline constexpr TZEBErrorCode kPlanConditionOutOfList{10382,
                                                       "Invalid condition number = %d, count = %d"};
inline constexpr TZEBErrorCode kCompareFirstKeyPathMissing{10384, "Nil pointer occured"};
inline constexpr TZEBErrorCode kCompareSecondKeyPathMissing{10385, "Nil pointer occured"};
// 10386, 10387, 10415 and 10432 share this pattern: three integers, the index number and then two
// numbers printed one after the other for RecordID.
inline constexpr TZEBErrorCode kOtherIndexCurrentNotInOrder{
    10386, "Cannot find record position in index %d, RecordID = %d %d"};
inline constexpr TZEBErrorCode kOtherIndexCurrentGone{
    10387, "Cannot find record position in index %d, RecordID = %d %d"};
// Two integers, the bit number and then the number of bits.
inline constexpr TZEBErrorCode kRecordBitOutOfRange{10395,
                                                    "Invalid bit no = %d, number of bits = %d"};
inline constexpr TZEBErrorCode kOtherIndexCurrentMoved{
    10415, "Cannot find record position in index %d, RecordID = %d %d"};
// One string, the field name; kMemoryBlobBlockSizeZero and kDiskBlobBlockSizeZero carry the same
// rule with no argument.
inline constexpr TZEBErrorCode kBlobFieldBlockSizeZero{
    10421, "BLOB block size should be > 0 for field %s"};
inline constexpr TZEBErrorCode kRecordBitmapWithoutTable{10425, "Nil pointer occured"};
inline constexpr TZEBErrorCode kOtherIndexCandidateNotInOrder{
    10432, "Cannot find record position in index %d, RecordID = %d %d"};
inline constexpr TZEBErrorCode kDeleteTableOpenElsewhere{
    20017, "Cannot delete table '%s'. Table is open by another dataset"};
inline constexpr TZEBErrorCode kIndexNotFound{20018, "Index not found"};
inline constexpr TZEBErrorCode kIndexStepModeCurrent{
    20053, "Invalid 'get record' mode for index: grmCurrent"};
// kIndexRecNoBelowOne and kIndexRecNoBeyondCount below share 20075; only the text tells the lower
// bound from the upper.
inline constexpr TZEBErrorCode kIndexEmptyForRecNo{20074,
                                                   "Cannot retrieve record from empty index"};
inline constexpr TZEBErrorCode kIndexRecNoBelowOne{20075, "Cannot set RecNo lower than 1"};
inline constexpr TZEBErrorCode kIndexRecNoBeyondCount{20075,
                                                      "Cannot set RecNo greater than RecordCount"};
inline constexpr TZEBErrorCode kFilterDistinctWithoutBitmap{20076, "Pointer is nil"};
inline constexpr TZEBErrorCode kScanWithoutState{20077, "Pointer is nil"};
inline constexpr TZEBErrorCode kScanParamsInvalid{20078, "Index error: invalid params"};
inline constexpr TZEBErrorCode kAutoincExhausted{20160,
                                                 "Autoinc max value exceeded for field '%s'"};
inline constexpr TZEBErrorCode kBitmapRecordNotInIndex{20253, "Cannot retrieve record for index"};
inline constexpr TZEBErrorCode kKeySearchWithoutIndex{
    20258,
    "No active index is set for Key search. Set Table.IndexName to the index on search fields."};
inline constexpr TZEBErrorCode kSequenceWithoutLastValue{
    30012, "No SequenceLastValue in session for sequence '%s'. Call GetNextVal first"};
// "Field #%d not found" is raised under 30024, 30028, 30329, 30402 and 30403 with an integer field
// number; 30027 and 30343 use '%s' with a field name instead.
inline constexpr TZEBErrorCode kNotNullFieldMissing{30024, "Field #%d not found"};
inline constexpr TZEBErrorCode kConstraintFieldNotFound{30027, "Field '%s' not found"};
inline constexpr TZEBErrorCode kCheckFieldMissing{30028, "Field #%d not found"};
// "Not implemented yet" recurs under 30036, 30037, 30038, 30040 and 30058, each marking its own
// raise site.
inline constexpr TZEBErrorCode kConstraintCheckNotImplemented{30036, "Not implemented yet"};
inline constexpr TZEBErrorCode kConstraintBindNotImplemented{30037, "Not implemented yet"};
inline constexpr TZEBErrorCode kConstraintNameNotImplemented{30038, "Not implemented yet"};
inline constexpr TZEBErrorCode kBlobsNotImplemented{30040, "Not implemented yet"};
// Two strings, the source type name and then the target type name.
inline constexpr TZEBErrorCode kFieldValueOutOfRange{30051, "Cannot cast from '%s' to '%s'"};
inline constexpr TZEBErrorCode kConstraintTypeNotImplemented{30058, "Not implemented yet"};
inline constexpr TZEBErrorCode kUniqueFieldMissing{30329, "Field #%d not found"};
inline constexpr TZEBErrorCode kRenameFieldNotFound{30343, "Field '%s' not found"};
// Two strings: the field being renamed, then the name that is already taken.
inline constexpr TZEBErrorCode kRenameFieldExists{
    30344, "Cannot rename field '%s'. Field '%s' already exists"};
inline constexpr TZEBErrorCode kAutoincFieldNotFound{30402, "Field #%d not found"};
inline constexpr TZEBErrorCode kAutoincFieldWithoutCounter{30403, "Field #%d not found"};

// ---- The disk engine ----------------------------------------------------------------------------
inline constexpr TZEBErrorCode kTemporaryIndexPageInvalid{10392, "Invalid page number %d"};
// Same text under 10459, 10460, 30399, 30436, 30437, 30441 and 30443; the code tells which
// operation found the file closed.
inline constexpr TZEBErrorCode kDatabaseFileNotOpen{10459, "Error - database file is not opened."};
inline constexpr TZEBErrorCode kHeaderWrittenNotOpen{10460, "Error - database file is not opened."};
// kCreateDatabaseInUse and kOpenDatabaseInUse share the text and take the file name as their one
// string.
inline constexpr TZEBErrorCode kCreateDatabaseInUse{10461, "Error - database file %s is in use."};
inline constexpr TZEBErrorCode kOpenDatabaseInUse{10462, "Error - database file %s is in use."};
inline constexpr TZEBErrorCode kPageNotEncrypted{10469, "Cannot encrypt page %d"};
// Two strings, the signature found first and the one expected second.
inline constexpr TZEBErrorCode kFileSignatureInvalid{
    10470, "Invalid file format. Found signature: '%s', expected: '%s'"};
inline constexpr TZEBErrorCode kPageNumberInvalid{10471, "Invalid PageNo = %d"};
inline constexpr TZEBErrorCode kPageIndexOfLargeTableUnrepairable{
    10512, "Cannot repair page index for large table. Table name: \"%s\""};
inline constexpr TZEBErrorCode kApplyPageInvalid{20085, "Invalid page"};
inline constexpr TZEBErrorCode kApplyPageInUse{20086, "Cannot write used page"};
// "Cannot unlock sessions file" is raised under 20093, 20096, 20240 and 20241, each for a
// different session operation.
inline constexpr TZEBErrorCode kSessionsFileNotUnlockedOnConnect{20093,
                                                                 "Cannot unlock sessions file"};
inline constexpr TZEBErrorCode kSessionSlotsExhausted{
    20094,
    "Cannot connect session. Maximum connections quantity exceeded or database is open in "
    "single-user mode"};
inline constexpr TZEBErrorCode kSessionNotDisconnected{20095, "Cannot disconnect session"};
inline constexpr TZEBErrorCode kSessionsFileNotUnlockedOnDisconnect{20096,
                                                                    "Cannot unlock sessions file"};
inline constexpr TZEBErrorCode kCreateDiskTableWithoutFields{
    20128, "Error creating table - no fields were specified"};
inline constexpr TZEBErrorCode kTableListMissing{20129, "Pointer is nil"};
inline constexpr TZEBErrorCode kTableListMissingOnDelete{20130, "Pointer is nil"};
inline constexpr TZEBErrorCode kTableListMissingOnRename{20131, "Pointer is nil"};
inline constexpr TZEBErrorCode kInsertWithoutRecordManager{20135, "Nil pointer occured"};
inline constexpr TZEBErrorCode kInsertWithoutRecordBuffer{20136, "Nil pointer occured"};
inline constexpr TZEBErrorCode kDeleteWithoutCursor{20137, "Nil pointer occured"};
inline constexpr TZEBErrorCode kUpdateWithoutRecordManager{20138, "Nil pointer occured"};
inline constexpr TZEBErrorCode kUpdateWithoutRecordBuffer{20139, "Nil pointer occured"};
inline constexpr TZEBErrorCode kRecordPageCountInvalid{20140, "Invalid number of records on page"};
inline constexpr TZEBErrorCode kStoredRecordWithoutFields{
    20142, "Error creating table - no fields were specified"};
// "Record not found" appears under 20144, 20146 and 20148 with no arguments;
// kRecordPageRecordMissing (20143) adds page number and record count.
inline constexpr TZEBErrorCode kRecordChangeRefused{20144, "Record not found"};
inline constexpr TZEBErrorCode kRecordNotFound{20146, "Record not found"};
inline constexpr TZEBErrorCode kRecordPageNotFound{20148, "Record not found"};
inline constexpr TZEBErrorCode kDiskBlobBlockSizeZero{20149,
                                                      "Stream block size = 0 is not allowed"};
inline constexpr TZEBErrorCode kBlobCacheNotReleased{20150, "Blob cache not released"};
inline constexpr TZEBErrorCode kSessionPagesNotReleased{20152, "Some session pages not released"};
// Takes the found type first and the expected type second, the reverse of kPageTypeUnexpected.
inline constexpr TZEBErrorCode kInternalFilePageTypeUnexpected{
    20155, "Invalid PageType found: %d but expecting: %d"};
inline constexpr TZEBErrorCode kInternalFileClosed{
    20156, "Cannot perform this operation (%s) on closed internal file"};
// Same text and one integer as kTransactedFileExists (30383); only the code separates them.
inline constexpr TZEBErrorCode kInternalFileExists{
    20157, "Cannot create Internal file. File already exists. StartPageNo=%d"};
// Three integers: file size, position and count; kInternalFileSeekBeyondEnd takes only the file
// size and position.
inline constexpr TZEBErrorCode kInternalFileWriteBeyondEnd{
    20158, "Cannot write after end of file. FileSize=%d. Position=%d, Count=%d"};
inline constexpr TZEBErrorCode kInternalFileSeekBeyondEnd{
    20159, "Seek position bigger then file size. FileSize=%d. Position=%d"};
inline constexpr TZEBErrorCode kBlobManagerMissing{20161, "Pointer is nil"};
inline constexpr TZEBErrorCode kBlobValueNotRead{20162, "Cannot read BLOB field value"};
inline constexpr TZEBErrorCode kTableStateInvalid{20164, "Invalid table header data"};
inline constexpr TZEBErrorCode kBlobFieldNotFound{20171, "Cannot find blob field"};
inline constexpr TZEBErrorCode kRecordTooLargeForPage{
    20174,
    "Cannot create table. Record is too large to fit in current database page. Please increase "
    "page size of database file or decrease record size"};
inline constexpr TZEBErrorCode kTableStateFileMissing{20176, "Pointer is nil"};
inline constexpr TZEBErrorCode kSessionIdInvalid{20186, "Invalid Session ID"};
inline constexpr TZEBErrorCode kTableFileNotCompressed{20187, "Table file compression error"};
inline constexpr TZEBErrorCode kTableFileNotDecompressed{
    20189, "Table file decompression error. Possible table corruption"};
inline constexpr TZEBErrorCode kTableLockSlotInvalid{
    20200,
    "Cannot set table lock. Try to repair database or to increase number of allowed connections"};
// The same text is raised under 20201 and 20234.
inline constexpr TZEBErrorCode kTableLocksLeft{20201, "Some table locks still exist"};
inline constexpr TZEBErrorCode kTableLockNotHeld{20202, "Cannot remove table lock. Lock not found"};
inline constexpr TZEBErrorCode kTableLockByteNotSet{20203, "Cannot set table lock"};
inline constexpr TZEBErrorCode kTableLockByteNotCleared{20204, "Cannot unlock table"};
inline constexpr TZEBErrorCode kRecordLockNotSet{20205, "Cannot lock record"};
inline constexpr TZEBErrorCode kRecordLockNotCleared{20206, "Cannot unlock record"};
// 20208 says "another user" and 20242 says "another cursors"; both take the table name.
inline constexpr TZEBErrorCode kExclusiveTableOpenElsewhere{
    20208, "Cannot access table '%s' in exclusive mode. Table is open by another user"};
inline constexpr TZEBErrorCode kOpenTableLocked{20209, "Cannot open table '%s'. Table is locked"};
inline constexpr TZEBErrorCode kDatabaseTablesLocked{20210, "Database tables are locked"};
inline constexpr TZEBErrorCode kDatabaseTablesNotUnlocked{20211, "Cannot unlock database tables"};
// kCommitLocksFailed and kCommitLocksNotSettled share 20233; only the second takes a string,
// appended after a colon.
inline constexpr TZEBErrorCode kCommitLocksFailed{
    20233, "Cannot commit changes. Locks of modified tables failed"};
inline constexpr TZEBErrorCode kCommitLocksNotSettled{
    20233, "Cannot commit changes. Locks of modified tables failed: %s"};
inline constexpr TZEBErrorCode kCommitLocksLeft{20234, "Some table locks still exist"};
inline constexpr TZEBErrorCode kMultiAndSingleUserMixed{
    20235, "Cannot open database in multi-user and signle-user mode at the same time"};
inline constexpr TZEBErrorCode kDatabaseFormatInvalid{20237, "Invalid database format"};
// One string, the database name; the text tells the user to close and reopen it.
inline constexpr TZEBErrorCode kFailedCommitNotUndone{
    20239,
    "Cannot change database '%s': a failed commit could not be undone. Close the database and open "
    "it again"};
inline constexpr TZEBErrorCode kSessionsFileNotUnlockedOnLockAll{20240,
                                                                 "Cannot unlock sessions file"};
inline constexpr TZEBErrorCode kSessionsFileNotUnlockedOnUnlockAll{20241,
                                                                   "Cannot unlock sessions file"};
inline constexpr TZEBErrorCode kExclusiveOpenRefused{
    20242, "Cannot access table '%s' in exclusive mode. Table is open by another cursors"};
inline constexpr TZEBErrorCode kBlobFieldSizeInvalid{20248, "Invalid blob field size"};
// kCommitAfterOtherRolledBack and kCommitRolledBack share 20251; the text tells whether another
// connection's commit or this one's was undone.
inline constexpr TZEBErrorCode kCommitAfterOtherRolledBack{
    20251,
    "Cannot commit changes. Another connection's interrupted commit was rolled back: the "
    "transaction must be repeated"};
inline constexpr TZEBErrorCode kCommitRolledBack{
    20251,
    "Cannot commit changes. The commit of this transaction failed and was undone: roll it back"};
// Shares 20252 with kJournalNotCreated. The first %s fills the verb: ("open", "db.jrn", 5, "Access
// denied") gives "Cannot open the rollback journal 'db.jrn'. ErrorCode:5. ErrorMessage: Access
// denied".
inline constexpr TZEBErrorCode kJournalFileFailed{
    20252, "Cannot %s the rollback journal '%s'. ErrorCode:%d. ErrorMessage: %s"};
inline constexpr TZEBErrorCode kJournalNotCreated{
    20252, "Cannot create the rollback journal '%s'. ErrorCode:%d. ErrorMessage: %s"};
inline constexpr TZEBErrorCode kSharedFileReadOnly{
    20273, "Cannot change database '%s': another connection holds it, this one may only read it"};
// Three strings in order, the database name, the name after "from", and a message.
inline constexpr TZEBErrorCode kInterruptedCommitNotRolledBack{
    20271, "Cannot roll back the interrupted commit of '%s' from '%s': %s"};
inline constexpr TZEBErrorCode kBlobDataNotRead{20291, "Cannot read BLOB field value"};
// kFileNotCreated, kFileNotOpened and kFileNotClosed take the file name, an integer error code and
// the error message.
inline constexpr TZEBErrorCode kFileNotCreated{
    30361, "Cannot create file: '%s' Error code: %d. ErrorMessage: %s"};
inline constexpr TZEBErrorCode kFileNotOpened{
    30364, "Cannot open file:'%s' Error code: %d. ErrorMessage: %s"};
inline constexpr TZEBErrorCode kFileNotClosed{
    30365, "Cannot close file:'%s' Error code: %d. ErrorMessage: %s"};
inline constexpr TZEBErrorCode kFileAccessModeUnknown{30366, "Unknown Access mode: '%d'"};
inline constexpr TZEBErrorCode kFileShareModeUnknown{30367, "Unknown Share mode: '%d'"};
inline constexpr TZEBErrorCode kFileNotTruncated{
    30370, "Cannot Truncate File '%s' to %d bytes. ErrorCode:%d. ErrorMessage: %s"};
inline constexpr TZEBErrorCode kFileSizeNotRead{
    30371, "Cannot Get File Size for file: '%s'. ErrorCode:%d. ErrorMessage: %s"};
inline constexpr TZEBErrorCode kFileNameBlank{30374, "Cannot create file with blank FileName"};
inline constexpr TZEBErrorCode kFileClosed{30376,
                                           "Cannot perform this operation (%s) on a closed file"};
inline constexpr TZEBErrorCode kFileOpen{30377,
                                         "Cannot perform this operation (%s) on a opened file"};
// Five arguments: file name, lock position, lock count, integer error code and error message.
inline constexpr TZEBErrorCode kFileConnectionLost{
    30378,
    "Lost connection to file: '%s' while locking Position = %d, Count = %d. ErrorCode:%d. "
    "ErrorMessage: %s"};
inline constexpr TZEBErrorCode kFileNotFlushed{
    30379, "Cannot flush file buffers for file: '%s'. ErrorCode:%d. ErrorMessage: %s"};
inline constexpr TZEBErrorCode kTransactedFileExists{
    30383, "Cannot create Internal file. File already exists. StartPageNo=%d"};
inline constexpr TZEBErrorCode kTransactedFileReadBeyondEnd{
    30387, "Cannot Read internal file. FileSize=%d. ReadSize=%d"};
// %% prints as a single literal percent sign and takes no argument, so this pattern takes three
// integers: file size, read size and count.
inline constexpr TZEBErrorCode kTransactedFileReadBeyondSize{
    30388, "Cannot Read %% bytes from internal file. FileSize=%d. ReadSize=%d, Count=%d"};
inline constexpr TZEBErrorCode kTransactedFileClosed{
    30389, "Cannot perform this operation (%s) on closed internal file"};
inline constexpr TZEBErrorCode kSystemDirectoryMisplaced{
    30392, "Error Creating SystemDirectory. SystemDirectoryPageNo=%d. Real PageNo=%d."};
inline constexpr TZEBErrorCode kTableListOpenTwice{30393, "Table list file already opened."};
inline constexpr TZEBErrorCode kTableExists{30395,
                                            "Cannot create table. Table '%s' already exists"};
inline constexpr TZEBErrorCode kTableNotInList{30396, "Table '%s' not exists."};
inline constexpr TZEBErrorCode kRenamedTableNotInList{30397, "Table '%s' not exists."};
inline constexpr TZEBErrorCode kObjectIdReadNotOpen{30399, "Error - database file is not opened."};
inline constexpr TZEBErrorCode kObjectIdAreaLocked{30401,
                                                   "Cannot get NextObjectID. File area is Locked."};
inline constexpr TZEBErrorCode kDeletedTableNotInList{30405, "Table '%s' not exists."};
inline constexpr TZEBErrorCode kPageAlreadyUsed{30425, "Page: %d already used"};
inline constexpr TZEBErrorCode kPageAlreadyFree{30427, "Page: %d already free"};
// Two integers, the page number and then the total page count.
inline constexpr TZEBErrorCode kPageNotAddressable{
    30430, "Page: %d cannot be addressed. TotalPageCount=%d"};
inline constexpr TZEBErrorCode kMapPageFreed{30434, "Cannot delete PFS or EAM page. PageNo=%d"};
inline constexpr TZEBErrorCode kEncryptionBlockReadNotOpen{30436,
                                                           "Error - database file is not opened."};
inline constexpr TZEBErrorCode kEncryptionBlockWrittenNotOpen{
    30437, "Error - database file is not opened."};
inline constexpr TZEBErrorCode kEncryptionAlgorithmUnknown{30438,
                                                           "Cannot encrypt with algorithm %d"};
inline constexpr TZEBErrorCode kLockAreaReadNotOpen{30441, "Error - database file is not opened."};
inline constexpr TZEBErrorCode kLockAreaWrittenNotOpen{30443,
                                                       "Error - database file is not opened."};
inline constexpr TZEBErrorCode kPasswordIncorrect{30445,
                                                  "Cannot open database - incorrect password"};
inline constexpr TZEBErrorCode kPageChecksumFailed{
    30446, "Decrypt page error. Check CRC failed. PageNo: %d"};

// ---- The memory and temporary engines -----------------------------------------------------------
inline constexpr TZEBErrorCode kMemoryRecordSizeInvalid{10011, "Invalid record size = %d"};
inline constexpr TZEBErrorCode kMemoryRecordsTooMany{10011, "Too many records"};
inline constexpr TZEBErrorCode kMemoryBlobHandleUnknown{10112, "Nil pointer occured"};
// kMemoryBlobStreamShort and kTemporaryRecordStreamShort share this pattern: four integers,
// position, stream size, block size and bytes read.
inline constexpr TZEBErrorCode kMemoryBlobStreamShort{
    10117,
    "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d"};
inline constexpr TZEBErrorCode kTemporaryRecordSizeInvalid{10124, "Invalid record size = %d"};
inline constexpr TZEBErrorCode kTemporaryRecordsNotWritten{10125, "Error writing to stream"};
// Two integers, the record count and then the limit.
inline constexpr TZEBErrorCode kTemporaryRecordCountInvalid{
    10126, "Invalid record count = %d. Limit is %d"};
inline constexpr TZEBErrorCode kTemporaryRecordNotRead{10127, "Error retrieving record"};
inline constexpr TZEBErrorCode kTemporaryRecordStreamShort{
    10130,
    "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d"};
inline constexpr TZEBErrorCode kTemporaryBlobStoreMissingOnOpen{10140, "Nil pointer occured"};
inline constexpr TZEBErrorCode kTemporaryBlobStoreMissingOnAssign{10144, "Nil pointer occured"};
// kMemoryPageStreamInvalid and kMemoryPagesLoadedTwice share 10369, and the text tells them apart.
inline constexpr TZEBErrorCode kMemoryPageStreamInvalid{10369, "Invalid memory page stream"};
inline constexpr TZEBErrorCode kMemoryPagesLoadedTwice{
    10369, "Pages can only be loaded into a new page manager"};
// "Page allocation not released" is raised under 10392, 10393, 10396, 10397 and 20037.
inline constexpr TZEBErrorCode kMemoryPageNotAllocated{10392, "Page allocation not released"};
inline constexpr TZEBErrorCode kMemoryPageNotAllocatedOnWrite{10393,
                                                              "Page allocation not released"};
inline constexpr TZEBErrorCode kTemporaryPageNotAllocated{10396, "Page allocation not released"};
inline constexpr TZEBErrorCode kTemporaryPageNotAllocatedOnWrite{10397,
                                                                 "Page allocation not released"};
inline constexpr TZEBErrorCode kMemoryBlobBlockSizeZero{10420,
                                                        "Stream block size = 0 is not allowed"};
inline constexpr TZEBErrorCode kTemporaryBlobStoreMissingOnWrite{10506, "Nil pointer occured"};
inline constexpr TZEBErrorCode kTemporaryBlobStoreMissingOnRead{10509, "Nil pointer occured"};
inline constexpr TZEBErrorCode kMemoryBlobHandleUnknownOnRead{10511, "Nil pointer occured"};
inline constexpr TZEBErrorCode kMemoryPageNumberTaken{20037, "Page allocation not released"};
inline constexpr TZEBErrorCode kTemporaryPageFileMissing{30482, "Invalid pointer"};

}  // namespace zeb::storage_error
