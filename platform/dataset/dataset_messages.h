#pragma once
// Every message text of the dataset model, in one place. The texts reach the
// user unchanged (the application shows dataset and field errors with them),
// so they are written once here and compared verbatim by tests.

namespace db::msg {

// Datasets.
inline constexpr const char* kDataSetClosed = "Cannot perform this operation on a closed dataset";
inline constexpr const char* kDataSetOpen = "Cannot perform this operation on an open dataset";
inline constexpr const char* kDataSetEmpty = "Cannot perform this operation on an empty dataset";
inline constexpr const char* kDataSetReadOnly = "Cannot modify a read-only dataset";
inline constexpr const char* kNotEditing = "Dataset not in edit or insert mode";
inline constexpr const char* kRecordNotFound = "Record not found";
inline constexpr const char* kCircularDataLink = "Circular datalinks are not allowed";
inline constexpr const char* kDataSourceChange = "DataSource cannot be changed";
inline constexpr const char* kBookmarkInvalid = "Invalid bookmark";
// What an error event's abort answer raises (silently, as EAbort).
inline constexpr const char* kOperationAborted = "Operation aborted";

// Fields.
inline constexpr const char* kFieldNotFound = "Field '%s' not found";
inline constexpr const char* kFieldRequired = "Field '%s' must have a value";
inline constexpr const char* kFieldReadOnly = "Field '%s' cannot be modified";
inline constexpr const char* kFieldIndexError = "Field index out of range";
inline constexpr const char* kFieldTypeMismatch =
    "Type mismatch for field '%s', expecting: %s actual: %s";
inline constexpr const char* kFieldAccessError = "Cannot access field '%s' as type %s";
inline constexpr const char* kFieldRangeError =
    "%s is not a valid value for field '%s'. The allowed range is %s to %s";
inline constexpr const char* kFieldValueError = "Invalid value for field '%s'";
inline constexpr const char* kInvalidIntegerValue =
    "'%s' is not a valid integer value for field '%s'";
inline constexpr const char* kInvalidFloatValue =
    "'%s' is not a valid floating point value for field '%s'";
inline constexpr const char* kInvalidBoolValue = "'%s' is not a valid boolean value for field '%s'";
inline constexpr const char* kInvalidGuidValue = "'%s' is not a valid GUID value for field '%s'";
inline constexpr const char* kDuplicateFieldName = "Duplicate field name '%s'";
inline constexpr const char* kFieldNameMissing = "Field name missing";
inline constexpr const char* kLookupInfoError = "Lookup information for field '%s' is incomplete";
inline constexpr const char* kUnknownFieldType = "Field '%s' is of an unknown type";
inline constexpr const char* kFieldNoDataSet = "Field '%s' has no dataset";
inline constexpr const char* kBlobTooLarge = "Value of field '%s' is too large";

// Stored date and time values that name no valid date or time.
inline constexpr const char* kInvalidStoredTime = "'%d' is not a valid time";
inline constexpr const char* kInvalidStoredTimeStamp = "'%s' is not a valid timestamp";
inline constexpr const char* kInvalidDateEncode = "Invalid argument to date encode";

// Field and index definitions.
inline constexpr const char* kFieldDefNotFound = "Field definition '%s' not found";
inline constexpr const char* kIndexNotFound = "Index '%s' not found";
inline constexpr const char* kNoIndexForFields = "No index for fields '%s'";

// Parameters.
inline constexpr const char* kParameterNotFound = "Parameter '%s' not found";

// Data type names used in the mismatch and access messages.
inline constexpr const char* kTypeNameString = "String";
inline constexpr const char* kTypeNameInteger = "Integer";
inline constexpr const char* kTypeNameLargeint = "Largeint";
inline constexpr const char* kTypeNameFloat = "Float";
inline constexpr const char* kTypeNameCurrency = "Currency";
inline constexpr const char* kTypeNameBoolean = "Boolean";
inline constexpr const char* kTypeNameDateTime = "DateTime";
inline constexpr const char* kTypeNameVariant = "Variant";

// Boolean texts.
inline constexpr const char* kTextTrue = "True";
inline constexpr const char* kTextFalse = "False";

}  // namespace db::msg
