/*
 * Builds a name by appending a newly created GUID's text form to the prefix.
 */
#include "engine/core/unique_name.h"

#include "platform/rtl/guid.h"

namespace zeb {

std::string GenerateUniqueName(std::string_view prefix) {
    std::string name(prefix);
    name += rtl::GUIDToString(rtl::CreateGUID());
    return name;
}

}  // namespace zeb
