#pragma once
// The field class for each field type, used when a dataset creates its
// default fields from its field definitions.

#include <memory>

#include "platform/dataset/field.h"

namespace db {

// Raises EDatabaseError "Field '%s' is of an unknown type" (with the name
// given) for a type that has no field class (ftBCD, ftCursor, ftADT, ...).
std::unique_ptr<TField> CreateFieldOfType(TFieldType type, std::string_view name);

}  // namespace db
