#pragma once
// Key values of Locate, Lookup and lookup fields. A key value is converted to
// the type of the field it is compared with before the comparison, so that a
// text key finds an integer field ("1" finds 1) and a number finds a text
// field; a key that cannot be converted matches nothing.

#include <optional>

#include "platform/dataset/field_types.h"
#include "platform/rtl/variant.h"

namespace db {

// The key in the variant kind of a field of that type; nullopt when the key
// is Null or Empty or cannot be converted (a text that is no number for an
// integer field, a number outside the field's range).
std::optional<rtl::Variant> ConvertToFieldType(const rtl::Variant& key, TFieldType type);

// Does a field value of that type match the (converted) key? Texts compare
// exactly, or without regard to case (loCaseInsensitive) and as a prefix
// (loPartialKey); other values compare by value. A Null (or Empty) key
// matches exactly the Null values, as the engine's Locate finds them; a
// Null value matches no other key.
bool KeyValueMatches(const rtl::Variant& field_value, const rtl::Variant& key, TFieldType type,
                     TLocateOptions options);

}  // namespace db
