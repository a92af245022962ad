/*
 * Defines the core's error codes as named constants, grouped by area, and holds no code that runs.
 * Each TZEBErrorCode pairs a number with a message text; each plain std::int32_t gives only a
 * number, and the raise site builds the text for it. A raise site picks a constant and passes one
 * argument for each %d or %s in the message, in the order the placeholders appear. Numbers and
 * texts are both reused across constants: a few numbers carry two or three texts, and texts such
 * as "Invalid pointer" or "Nil pointer occured" recur under many numbers. So a log is read by its
 * number and text together.
 */
#pragma once
// The engine core's error codes by name (memory, values, streams, definitions,
// the cursor, SQL text and expressions), each with the message it raises, as
// the storage layer's list (error_codes.h) holds its own. A code leads from a
// log back to its raise site; a message holding a Format pattern is raised
// with its arguments. A code whose message is built at the raise site is a
// plain number here.

#include <cstdint>

#include "engine/core/error_code.h"

namespace zeb::core_error {

// ---- Memory -------------------------------------------------------------------------------------
inline constexpr TZEBErrorCode kFreedPointerInvalid{30001, "Invalid pointer"};
// Has the same text as kFreedPointerInvalid above and kSizedPointerInvalid below; only the numbers
// 30001, 30002 and 30005 tell these three constants apart in a log.
inline constexpr TZEBErrorCode kReallocatedPointerInvalid{30002, "Invalid pointer"};
// The single %d takes the limit in bytes: passing 1048576 gives "Memory limit exceeded (Limit =
// 1048576 bytes)".
inline constexpr TZEBErrorCode kMemoryLimitExceeded{30004,
                                                    "Memory limit exceeded (Limit = %d bytes)"};
inline constexpr TZEBErrorCode kSizedPointerInvalid{30005, "Invalid pointer"};
// The %s takes a reason text supplied at the raise site. 30014 and 30015 keep this constant and
// kGetMemFailed apart, since their patterns differ only in the leading word.
inline constexpr TZEBErrorCode kReallocFailed{30014, "ReallocMem error: %s"};
inline constexpr TZEBErrorCode kGetMemFailed{30015, "GetMem error: %s"};
inline constexpr TZEBErrorCode kMemoryOverrun{30137, "Memory overrun detected"};
// The %d is a byte count, so a request for 500 bytes reads "Cannot allocate 500 bytes".
inline constexpr TZEBErrorCode kAllocationSizeInvalid{30286, "Cannot allocate %d bytes"};

// ---- Values and types ---------------------------------------------------------------------------
inline constexpr TZEBErrorCode kValueTypeInvalidInStream{
    10183, "Invalid value type %d in stream. Position = %d"};
// Shares 10185 with kValueSizeInvalidForType below and with the plain kValueSizeNotRead further
// down. The arguments go Size, Position, Stream size: 40, 12 and 32 give "Size = 40, Position =
// 12, Stream size = 32".
inline constexpr TZEBErrorCode kValueSizeBeyondStream{
    10185, "Invalid value size in stream. Size = %d, Position = %d, Stream size = %d"};
// Arguments follow the placeholders from left to right: first the size as %d, then a type name as
// %s. A size of 3 and a type name T give "Size = 3, Type = 'T'".
inline constexpr TZEBErrorCode kValueSizeInvalidForType{
    10185, "Invalid value size in stream. Size = %d, Type = '%s'"};
inline constexpr TZEBErrorCode kValueTextInvalidInStream{
    10186, "Invalid text value in stream. Position = %d"};
inline constexpr TZEBErrorCode kValueBufferTooSmall{20056, "Buffer size exceeded"};
// "Value is Null" is also the text of 30140, 30110 and 30202, so among these four constants only
// the number shows which one was raised.
inline constexpr TZEBErrorCode kValueIsNull{30016, "Value is Null"};
// Both %s take data type names, and each appears quoted in the text.
inline constexpr TZEBErrorCode kCompareTypesIncompatible{
    30044, "Cannot compare Incompatible DataTypes: '%s' and '%s'"};
// Shares 30047 with kCompareWithoutLength, and 30050 below is shared in the same way. Within each
// pair, the text shows whether the type was unknown or a length or size was wrong.
inline constexpr TZEBErrorCode kCompareDataTypeUnknown{30047, "Unknown DataType: '%s'"};
inline constexpr TZEBErrorCode kCompareWithoutLength{
    30047, "Cannot compare values of DataType '%s' without their length"};
inline constexpr TZEBErrorCode kBufferSizeDataTypeUnknown{30050, "Unknown DataType: '%s'"};
inline constexpr TZEBErrorCode kBufferSizeInvalidForType{30050,
                                                         "Invalid size %d of DataType: '%s'"};
// Has the same text and the same two type-name arguments as kConversionNotPossible. Only 30051
// versus 30052 tells the two apart.
inline constexpr TZEBErrorCode kConversionFailed{30051, "Cannot cast from '%s' to '%s'"};
inline constexpr TZEBErrorCode kConversionNotPossible{30052, "Cannot cast from '%s' to '%s'"};
inline constexpr TZEBErrorCode kValueNotCopied{30054, "Cannot copy data into new memory"};
// Has the same text as kVariantTypeNotLoaded. 30113 and 30114 are the only difference between
// them.
inline constexpr TZEBErrorCode kVariantTypeNotStored{30113, "Unsupported Variant Type %s"};
inline constexpr TZEBErrorCode kVariantTypeNotLoaded{30114, "Unsupported Variant Type %s"};
// The %s takes the type name of the operand that could not be inverted.
inline constexpr TZEBErrorCode kNegateNotNumeric{30123,
                                                 "Cannot invert value with not numeric type '%s'"};
// 30124 to 30127: the operator's place in "+ - * /" is added to the code.
inline constexpr TZEBErrorCode kArithmeticOperandNotNumeric{
    30124, "Not numeric argument in numeric operator '%s'"};
// The arithmetic code above is a base number. '*' sits at place 2 in "+ - * /", so it is raised as
// 30126, and '/' as 30127. The '-' case therefore carries 30125, the same number as this constant,
// and only the text tells the two apart.
inline constexpr TZEBErrorCode kIntegerOverflow{30125, "Integer overflow"};
// The %s carries a reason text chosen by the raise site.
inline constexpr TZEBErrorCode kDivisionError{30128, "Division error: %s"};
inline constexpr TZEBErrorCode kCompareValueIsNull{30140, "Value is Null"};
inline constexpr std::int32_t kFloatResultNotFinite = 30157;
// "Unknown DataType: '%s'" also appears under 30047 and 30050. Here 30289 identifies this third
// use.
inline constexpr TZEBErrorCode kPlatformFieldTypeUnknown{30289, "Unknown DataType: '%s'"};

// ---- Streams and stored BLOBs -------------------------------------------------------------------
inline constexpr TZEBErrorCode kBlobStreamPositionNotSet{
    10080, "Cannot set stream position to %d. Position = %d, Size = %d"};
// Has the same text as kBlobStreamTooSmallForIndex, whose number 10082 is also used by the plain
// kBlobIndexHeaderNotRead below. The actual size comes first, then the minimum: "Stream size = 8
// too small. Should be at least = 16".
inline constexpr TZEBErrorCode kBlobStreamTooSmallOnOpen{
    10081, "Stream size = %d too small. Should be at least = %d"};
inline constexpr TZEBErrorCode kBlobStreamTooSmallForIndex{
    10082, "Stream size = %d too small. Should be at least = %d"};
// Takes four numbers in the order the labels show: CompAlg, CompMode, InSize, OutSize.
inline constexpr TZEBErrorCode kBlobBlockNotCompressed{
    10085, "Compress buffer failed. CompAlg = %d, CompMode = %d, InSize = %d, OutSize = %d"};
inline constexpr std::int32_t kBlobBlockNotRead = 10086;
inline constexpr TZEBErrorCode kBlobBlockNotDecompressed{
    10087, "Decompress buffer failed. CompAlg = %d, InSize = %d, OutSize = %d"};
// Prints two sizes labelled in the text itself, UncompSize first and Header.UncompSize second.
// 10089 below follows the same layout for a checksum and Header.Crc32.
inline constexpr TZEBErrorCode kBlobBlockSizeMismatch{
    10088, "Decompress buffer failed. UncompSize = %d, Header.UncompSize = %d"};
inline constexpr TZEBErrorCode kBlobBlockChecksumFailed{
    10089, "Decompress buffer failed. CheckSum = %d, Header.Crc32 = %d"};
inline constexpr TZEBErrorCode kBlobReadBeyondSize{10090, "Cannot read from stream. ReadSize = %d"};
// Shares its text with kBlobStreamSizeInvalidOnResize. 10092 and 10093 separate the two, and each
// takes the size found first and the size expected second.
inline constexpr TZEBErrorCode kBlobStreamSizeInvalidOnWrite{
    10092, "Invalid stream size = %d. Should be = %d"};
inline constexpr TZEBErrorCode kBlobStreamSizeInvalidOnResize{
    10093, "Invalid stream size = %d. Should be = %d"};
inline constexpr std::int32_t kBlobBlockNotWritten = 10097;
// Takes three numbers in label order: NewSize, UncompressedSize and ExtensionSize.
inline constexpr TZEBErrorCode kBlobExtensionSizeInvalid{
    10098, "Invalid extension size. NewSize = %d, UncompressedSize = %d, ExtensionSize = %d"};
// The %s takes the file name. The open variant on 10105 adds the mode as a number after the name.
inline constexpr TZEBErrorCode kFileStreamNotCreated{10104, "Cannot create file. FileName = %s"};
inline constexpr TZEBErrorCode kFileStreamNotOpened{10105,
                                                    "Cannot open file. FileName = %s, Mode = %d"};
inline constexpr std::int32_t kStreamSaveReadShort = 10146;
inline constexpr std::int32_t kStreamSaveWriteShort = 10147;
inline constexpr std::int32_t kStreamLoadReadShort = 10148;
inline constexpr std::int32_t kStreamLoadWriteShort = 10149;
// Takes the block size found first and the largest allowed second.
inline constexpr TZEBErrorCode kBlobBlockSizeTooLarge{
    10196, "Invalid BLOB block size = %d. Should be at most %d"};
// Shares its text with kStreamLoadBlockSizeZero. Only 10418 versus 10419 tells which of the two
// refused a block size of zero.
inline constexpr TZEBErrorCode kStreamSaveBlockSizeZero{10418,
                                                        "Stream block size = 0 is not allowed"};
inline constexpr TZEBErrorCode kStreamLoadBlockSizeZero{10419,
                                                        "Stream block size = 0 is not allowed"};

// ---- Definitions, containers and the cursor -----------------------------------------------------
inline constexpr TZEBErrorCode kFieldDefsRecordSizeInvalid{
    10159, "Invalid field definitions in stream - record size = %d"};
// Takes three arguments in order: a size, a type name and the upper bound. The values 300, T and
// 255 give "Invalid size 300 of field type 'T'. Should be 0 to 255".
inline constexpr TZEBErrorCode kFieldSizeOutOfRange{
    10172, "Invalid size %d of field type '%s'. Should be 0 to %d"};
inline constexpr TZEBErrorCode kFieldBlobBlockSizeOutOfRange{
    10177, "Invalid BLOB block size %d. Should be 0 to %d"};
// 10189 carries two patterns. This one takes a free text; kFieldDefTypesInvalidInStream takes
// StorageType, DataType and Size as numbers.
inline constexpr TZEBErrorCode kFieldDefInvalidInStream{10189,
                                                        "Invalid field definition in stream - %s"};
inline constexpr TZEBErrorCode kFieldDefTypesInvalidInStream{
    10189, "Invalid field definition in stream - StorageType = %d, DataType = %d, Size = %d"};
inline constexpr TZEBErrorCode kFieldBlobBlockSizeInvalidInStream{
    10194, "Invalid BLOB block size in stream: %d"};
// Takes the record size first and the largest allowed size second.
inline constexpr TZEBErrorCode kRecordTooLarge{
    10195, "Record size = %d is too large. Should be at most %d"};
// "Nil pointer occured" is the text of nine constants (10317, 10389 to 10391, 10399, 10414 and
// 20191 to 20193). None of them takes an argument, so the number is all a log offers to locate the
// check.
inline constexpr TZEBErrorCode kFieldReadWithoutRecord{10317, "Nil pointer occured"};
// Prints the two list lengths as L1 and L2, in that order.
inline constexpr TZEBErrorCode kProjectionListsDiffer{
    10321, "Error - different list lengths. L1 = %d, L2 = %d"};
inline constexpr TZEBErrorCode kProjectionWithoutFields{
    10322, "No fields were specified while setting projection"};
inline constexpr TZEBErrorCode kProjectionFieldNotFound{10323, "Cannot find field %s"};
// Takes the count read and then the bytes left. It has the same text as
// kUniqueConstraintItemCountInvalid under 30309.
inline constexpr TZEBErrorCode kIndexDefItemCountInvalid{
    10352, "Invalid item count read from stream - Count = %d, Bytes left = %d"};
// Takes the index ID first and then the count.
inline constexpr TZEBErrorCode kScanConditionInvalid{
    10388, "Invalid scan condition - indexID = %d, count = %d"};
inline constexpr TZEBErrorCode kIndexLookupWithoutFieldNames{10389, "Nil pointer occured"};
inline constexpr TZEBErrorCode kIndexLookupWithoutDirections{10390, "Nil pointer occured"};
inline constexpr TZEBErrorCode kIndexLookupWithoutCases{10391, "Nil pointer occured"};
inline constexpr TZEBErrorCode kBitArraySavedWithoutBuffer{10399, "Nil pointer occured"};
// 10401 is also the number of the plain kBitCountNotRead below.
inline constexpr TZEBErrorCode kBitCountInvalidInStream{
    10401, "Invalid bit count read from stream - Bits = %d, Bytes left = %d"};
// Takes ItemNo first, then ItemCount: "ItemNo = 5, ItemCount = 5".
inline constexpr TZEBErrorCode kItemNumberInvalid{
    10413, "Invalid item number - ItemNo = %d, ItemCount = %d"};
inline constexpr TZEBErrorCode kListItemMissing{10414, "Nil pointer occured"};
// 10424 is the number the constraint list's Assign raises when it meets a constraint name twice;
// the %s then takes that name.
inline constexpr TZEBErrorCode kDuplicateFieldName{10424, "Duplicate field name %s"};
// The %d takes the depth limit that was exceeded.
inline constexpr TZEBErrorCode kKeyPathTooDeep{20036,
                                               "Index error: key path deeper than %d levels"};
inline constexpr TZEBErrorCode kKeyPathLevelOutOfRange{20040, "Index key path number out of range"};
inline constexpr TZEBErrorCode kKeyPathFirstInvalid{20051, "Invalid index key path"};
inline constexpr TZEBErrorCode kKeyPathSecondInvalid{20052, "Invalid index key path"};
inline constexpr TZEBErrorCode kPhysicalFieldReadWithoutRecord{20191, "Nil pointer occured"};
inline constexpr TZEBErrorCode kPhysicalFieldWriteWithoutRecord{20192, "Nil pointer occured"};
inline constexpr TZEBErrorCode kFieldWriteWithoutRecord{20193, "Nil pointer occured"};
// Has the same text as kCastTypeUnsupported under 30466; the %s takes the type name.
inline constexpr TZEBErrorCode kFieldDataTypeUnsupported{30007, "Unsupported data type '%s'"};
// Raised by the constraint list's Assign for a constraint type other than 0, 2, 3 or 4. It takes
// no arguments.
inline constexpr TZEBErrorCode kNotImplemented{30035, "Not implemented yet"};
// 30309 is also one of the column count codes listed for the UNIQUE constraint form. The arguments
// are the count read, then the bytes left.
inline constexpr TZEBErrorCode kUniqueConstraintItemCountInvalid{
    30309, "Invalid item count read from stream - Count = %d, Bytes left = %d"};
// The constraint list's LoadFromStream raises this with the type byte it read. A byte of 1, which
// TZEBConstraintType does not name, gives "Unknown Constraint Type: '1'".
inline constexpr TZEBErrorCode kConstraintTypeUnknown{30316, "Unknown Constraint Type: '%d'"};
// The first %s takes the method name and the second the class name. The constraint list's
// InternalAddCreated raises this because no single constraint class fits.
inline constexpr TZEBErrorCode kMethodNotOverridden{30339,
                                                    "The method '%s' not overrided in class '%s'"};
inline constexpr TZEBErrorCode kRenameFieldNotFound{30345, "Field '%s' not found"};
// Takes the field being renamed first, then the name that already exists.
inline constexpr TZEBErrorCode kRenameFieldExists{
    30346, "Cannot rename field '%s'. Field '%s' already exists"};

// ---- SQL text, expressions and their functions --------------------------------------------------
inline constexpr TZEBErrorCode kIndexConditionWithoutCursor{20054, "Pointer is nil"};
// "Pointer is nil" is shared by 20054, 20055 and 20254, so the number marks the site.
inline constexpr TZEBErrorCode kIndexConditionWithoutKeyBuffer{20055, "Pointer is nil"};
// Has the same text as kNullTestIndexInvalid under 20255.
inline constexpr TZEBErrorCode kIndexConditionIndexInvalid{20057, "Invalid index for search"};
inline constexpr TZEBErrorCode kBlobValueNotRead{20162, "Cannot read BLOB field value"};
inline constexpr TZEBErrorCode kNullTestWithoutColumn{20254, "Pointer is nil"};
inline constexpr TZEBErrorCode kNullTestIndexInvalid{20255, "Invalid index for search"};
inline constexpr TZEBErrorCode kLexerMissingClose{30059,
                                                  "Missing symbol ')' at line %d, column %d"};
inline constexpr TZEBErrorCode kLexerUnexpectedClose{
    30060, "Unexpected symbol ')' found at line %d, column %d"};
inline constexpr TZEBErrorCode kLexerUnterminatedString{
    30061, "Unterminated string at line %d, column %d"};
// Takes the symbol text first, then the line and the column.
inline constexpr TZEBErrorCode kLexerInvalidNumber{
    30062, "Invalid numeric symbol '%s' at line %d, column %d"};
inline constexpr TZEBErrorCode kCastTypeInvalid{
    30077, "Cannot convert an expression to specified type: '%s'"};
inline constexpr TZEBErrorCode kConditionValueIsNull{30110, "Value is Null"};
// Takes the count of field names first, then the count of key values: 2 and 3 give "(2) not equal
// counts of KeyValues (3)".
inline constexpr TZEBErrorCode kLocateNamesAndValuesDiffer{
    30112, "Count of FieldNames (%d) not equal counts of KeyValues (%d)"};
inline constexpr TZEBErrorCode kFieldNotFoundOnCursorBind{30115, "Field '%s' not found"};
// "Unknown operator: '%s'" is also the text of 30121 and 30130, and RaiseUnknownOperator builds it
// for the five plain numbers at the end.
inline constexpr TZEBErrorCode kComparisonOperatorUnknown{30117, "Unknown operator: '%s'"};
// Has no argument. The text is fixed whatever command was given.
inline constexpr TZEBErrorCode kFilterBlank{30119, "Blank SQL command"};
inline constexpr TZEBErrorCode kLikeArgumentNotString{30120,
                                                      "Not string argument in function '%s'"};
inline constexpr TZEBErrorCode kNumericFunctionUnknown{30121, "Unknown operator: '%s'"};
// "Integer overflow" appears under 30125, 30122, 30139 and 30143, so only the number places the
// overflow.
inline constexpr TZEBErrorCode kAbsIntegerOverflow{30122, "Integer overflow"};
// The %s shows the word that was found where AM or PM was expected.
inline constexpr TZEBErrorCode kAmPmWordExpected{30129, "AM/PM word expected, but '%s' found"};
inline constexpr TZEBErrorCode kDateTimeFunctionUnknown{30130, "Unknown operator: '%s'"};
inline constexpr TZEBErrorCode kAggregateSumNotNumeric{
    30132, "Not numeric argument in numeric operator '%s'"};
inline constexpr TZEBErrorCode kAggregateAverageNotNumeric{
    30133, "Not numeric argument in numeric operator '%s'"};
// The %s takes the name of the outer aggregate function.
inline constexpr TZEBErrorCode kAggregateNested{
    30135, "Aggregate function inside aggregate function '%s'"};
inline constexpr TZEBErrorCode kAggregateIntegerOverflow{30139, "Integer overflow"};
inline constexpr TZEBErrorCode kSystemValueIntegerOverflow{30143, "Integer overflow"};
// 30163 carries three fixed texts. The text shows whether a floating-point call divided by zero,
// hit an invalid operation or overflowed.
inline constexpr TZEBErrorCode kFloatFunctionDivisionByZero{30163,
                                                            "Floating point division by zero"};
inline constexpr TZEBErrorCode kFloatFunctionInvalid{30163, "Invalid floating point operation"};
inline constexpr TZEBErrorCode kFloatFunctionOverflow{30163, "Floating point overflow"};
inline constexpr TZEBErrorCode kFieldWithoutDataset{30196, "Dataset and AO not assigned"};
inline constexpr TZEBErrorCode kFieldNotFoundOnOperatorBind{30197, "Field '%s' not found"};
inline constexpr TZEBErrorCode kNodeNotField{30198, "Node is not a field"};
inline constexpr TZEBErrorCode kFieldBindValueIsNull{30202, "Value is Null"};
// Has the same text as kFieldExpressionTypeUnknown; 30283 and 30284 tell the two sites apart.
inline constexpr TZEBErrorCode kExpressionTypeUnknown{30283, "Cannot determine expression type"};
inline constexpr TZEBErrorCode kFieldExpressionTypeUnknown{30284,
                                                           "Cannot determine expression type"};
inline constexpr TZEBErrorCode kAutoincFieldNotFound{30337, "Field '%s' not found"};
// The %s takes the parameter name that had no value.
inline constexpr TZEBErrorCode kParameterValueNotFound{30358, "Value for parameter '%s' not found"};
inline constexpr TZEBErrorCode kCastTypeUnsupported{30466, "Unsupported data type '%s'"};

// ---- Codes given to raise helpers that build the message themselves -----------------------------
// Bit arrays: "Invalid bit no = %d, number of bits = %d".
inline constexpr std::int32_t kBitNumberOutOfRange = 10394;
// Every constant in this group yields the bit message given above: bit 9 of an 8-bit array gives
// "Invalid bit no = 9, number of bits = 8".
inline constexpr std::int32_t kBitWriteOutOfRange = 10395;
inline constexpr std::int32_t kSetBitOrdinalOutOfRange = 10428;
inline constexpr std::int32_t kOrdinalBitOutOfRange = 10429;
// The cursor's field access: "Invalid field number - FieldNo = %d, FieldCount = %d".
inline constexpr std::int32_t kFieldReadNumberInvalid = 10005;
// Field access follows the same pattern, so reading field 7 of 5 gives "FieldNo = 7, FieldCount =
// 5".
inline constexpr std::int32_t kFieldWriteNumberInvalid = 10006;

// Streams of values, bit arrays and BLOBs: ReadStreamBuffer, WriteStreamBuffer and
// SetStreamPosition give their own "Cannot read from stream ..." style messages.
// A short read of a stored item whose later check raises the same code with its own message.
inline constexpr std::int32_t kBlobIndexHeaderNotRead = 10082;
// 10183, 10185, 10186 and 10401 repeat the numbers of kValueTypeInvalidInStream,
// kValueSizeBeyondStream, kValueTextInvalidInStream and kBitCountInvalidInStream above.
inline constexpr std::int32_t kValueTypeNotRead = 10183;
inline constexpr std::int32_t kValueSizeNotRead = 10185;
inline constexpr std::int32_t kValueTextNotRead = 10186;
inline constexpr std::int32_t kBitCountNotRead = 10401;
// 10083 falls between the BLOB index codes 10082 and 10085 and has no fixed text.
inline constexpr std::int32_t kBlobIndexNextBlockNotReached = 10083;
inline constexpr std::int32_t kBlobEndNotReachedOnResize = 10094;
inline constexpr std::int32_t kBlobBlockPositionNotSet = 10099;
inline constexpr std::int32_t kBlobNextPositionNotSet = 10102;
inline constexpr std::int32_t kBlobStartPositionNotSet = 10103;
// The value codes 10179 to 10182 run consecutively, and the read counterpart kValueNullFlagNotRead
// uses 10184.
inline constexpr std::int32_t kValueTypeNotWritten = 10179;
inline constexpr std::int32_t kValueNullFlagNotWritten = 10180;
inline constexpr std::int32_t kValueSizeNotWritten = 10181;
inline constexpr std::int32_t kValueDataNotWritten = 10182;
inline constexpr std::int32_t kValueNullFlagNotRead = 10184;
inline constexpr std::int32_t kBitCountNotWritten = 10398;
inline constexpr std::int32_t kBitsNotWritten = 10400;
inline constexpr std::int32_t kBitsNotRead = 10402;
inline constexpr std::int32_t kSetBitCountNotRead = 10426;
inline constexpr std::int32_t kSetBitCountNotWritten = 10427;
// The expression compiler and its functions: RaiseAt, RaiseFound, RaiseTokenExpected,
// RaiseArgumentExpected, ExpectOpen, ExpectClose and Required give the token's place.
inline constexpr std::int32_t kMathFunctionOpenExpected = 20261;
// The codes sit in blocks, one per function. ROUND, for example, runs from 30502 to 30506 across
// its five constants.
inline constexpr std::int32_t kMathFunctionArgumentExpected = 20262;
inline constexpr std::int32_t kMathFunctionCloseExpected = 20263;
inline constexpr std::int32_t kPowerOpenExpected = 20264;
inline constexpr std::int32_t kPowerBaseExpected = 20265;
inline constexpr std::int32_t kPowerCloseExpected = 20266;
inline constexpr std::int32_t kPowerCommaExpected = 20267;
inline constexpr std::int32_t kPowerExponentExpected = 20268;
inline constexpr std::int32_t kCoalesceOpenExpected = 20275;
inline constexpr std::int32_t kCoalesceArgumentsMissing = 20276;
inline constexpr std::int32_t kExtractOpenExpected = 20277;
inline constexpr std::int32_t kExtractPartExpected = 20278;
inline constexpr std::int32_t kExtractPartUnknown = 20279;
inline constexpr std::int32_t kExtractFromExpected = 20280;
inline constexpr std::int32_t kExtractArgumentExpected = 20281;
inline constexpr std::int32_t kExtractCloseExpected = 20282;
inline constexpr std::int32_t kDateStringExpected = 20283;
inline constexpr std::int32_t kDateFormatExpected = 20284;
inline constexpr std::int32_t kTimeStringExpected = 20285;
inline constexpr std::int32_t kTimeFormatExpected = 20286;
inline constexpr std::int32_t kTimestampStringExpected = 20287;
inline constexpr std::int32_t kTimestampFormatExpected = 20288;
inline constexpr std::int32_t kLikeEscapeLengthInvalid = 20294;
inline constexpr std::int32_t kFilterUnexpectedToken = 30063;
inline constexpr std::int32_t kExpressionNestedTooDeeply = 30064;
inline constexpr std::int32_t kExpressionFormNotAllowed = 30065;
inline constexpr std::int32_t kConditionExpected = 30066;
inline constexpr std::int32_t kTruthValueExpected = 30067;
inline constexpr std::int32_t kExpressionTooComplex = 30068;
inline constexpr std::int32_t kConjunctionOperandExpected = 30069;
inline constexpr std::int32_t kConditionRightOperandExpected = 30070;
inline constexpr std::int32_t kCountStarCloseExpected = 30073;
inline constexpr std::int32_t kAggregateOpenExpected = 30074;
inline constexpr std::int32_t kAggregateCloseExpected = 30075;
inline constexpr std::int32_t kCastCloseExpected = 30076;
inline constexpr std::int32_t kPositionOpenExpected = 30078;
inline constexpr std::int32_t kPositionNeedleExpected = 30079;
inline constexpr std::int32_t kPositionInExpected = 30080;
inline constexpr std::int32_t kPositionTextExpected = 30081;
inline constexpr std::int32_t kPositionCloseExpected = 30082;
inline constexpr std::int32_t kLengthOpenExpected = 30083;
inline constexpr std::int32_t kLengthCloseExpected = 30084;
inline constexpr std::int32_t kLengthArgumentExpected = 30085;
inline constexpr std::int32_t kLastAutoincOpenExpected = 30086;
inline constexpr std::int32_t kLastAutoincFieldExpected = 30089;
inline constexpr std::int32_t kStringFunctionOpenExpected = 30090;
inline constexpr std::int32_t kStringFunctionCloseExpected = 30091;
inline constexpr std::int32_t kStringFunctionArgumentExpected = 30092;
inline constexpr std::int32_t kToStringOpenExpected = 30093;
inline constexpr std::int32_t kToStringArgumentExpected = 30094;
inline constexpr std::int32_t kToStringCommaExpected = 30095;
inline constexpr std::int32_t kToStringCloseExpected = 30097;
inline constexpr std::int32_t kSubstringOpenExpected = 30098;
inline constexpr std::int32_t kSubstringTextExpected = 30099;
inline constexpr std::int32_t kSubstringFromExpected = 30100;
inline constexpr std::int32_t kSubstringBoundExpected = 30101;
// 30102 lies inside the SUBSTRING block from 30098 to 30104, so searching by a number range does
// not isolate one function's codes.
inline constexpr std::int32_t kAggregateArgumentExpected = 30102;
inline constexpr std::int32_t kSubstringForExpected = 30103;
inline constexpr std::int32_t kSubstringCloseExpected = 30104;
inline constexpr std::int32_t kDateValueOpenExpected = 30105;
inline constexpr std::int32_t kDateValueCloseExpected = 30106;
inline constexpr std::int32_t kDateValueTextExpected = 30107;
inline constexpr std::int32_t kDateValueCommaExpected = 30108;
inline constexpr std::int32_t kConditionEndedEarly = 30118;
inline constexpr std::int32_t kValueEndedEarly = 30136;
inline constexpr std::int32_t kLastAutoincTableExpected = 30334;
inline constexpr std::int32_t kCastSizeCloseExpected = 30465;
inline constexpr std::int32_t kCaseInputExpected = 30467;
inline constexpr std::int32_t kCaseWhenExpected = 30468;
inline constexpr std::int32_t kCaseWhenPartExpected = 30469;
inline constexpr std::int32_t kCaseThenExpected = 30470;
inline constexpr std::int32_t kCaseElseExpected = 30471;
inline constexpr std::int32_t kCaseEndExpected = 30472;
inline constexpr std::int32_t kCaseSearchConditionExpected = 30474;
inline constexpr std::int32_t kSearchedCaseThenExpected = 30475;
inline constexpr std::int32_t kSearchedCaseResultExpected = 30476;
inline constexpr std::int32_t kSearchedCaseElseExpected = 30477;
inline constexpr std::int32_t kSearchedCaseEndExpected = 30478;
inline constexpr std::int32_t kMimeToBinOpenExpected = 30479;
inline constexpr std::int32_t kMimeToBinArgumentExpected = 30480;
inline constexpr std::int32_t kMimeToBinCloseExpected = 30481;
inline constexpr std::int32_t kSubSelectCloseExpected = 30492;
inline constexpr std::int32_t kSubqueryEndedEarly = 30497;
inline constexpr std::int32_t kRoundOpenExpected = 30502;
inline constexpr std::int32_t kRoundValueExpected = 30503;
inline constexpr std::int32_t kRoundDigitsExpected = 30504;
inline constexpr std::int32_t kRoundArgumentsExpected = 30505;
inline constexpr std::int32_t kRoundCloseExpected = 30506;
// The expression nodes' RaiseUnknownOperator: "Unknown operator: '%s'".
inline constexpr std::int32_t kOtherOperatorUnknown = 30116;
// RaiseUnknownOperator fills the one pattern above with the operator text whichever of these five
// numbers it is given. An operator text X with 30131 gives "Unknown operator: 'X'".
inline constexpr std::int32_t kConcatOperatorUnknown = 30131;
inline constexpr std::int32_t kAggregateOperatorUnknown = 30134;
inline constexpr std::int32_t kFunctionTypeOperatorUnknown = 30287;
inline constexpr std::int32_t kFunctionOperatorUnknown = 30338;

}  // namespace zeb::core_error
