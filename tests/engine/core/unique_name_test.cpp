/*
 * Checks that GenerateUniqueName returns its prefix followed by a 38-character braced GUID that
 * rtl::StringToGUID accepts, and that two calls with the same prefix return different names.
 */
#include "engine/core/unique_name.h"

#include <gtest/gtest.h>

#include "platform/rtl/guid.h"

namespace zeb {
namespace {

TEST(UniqueName, PrefixFollowedByABracedGuid) {
    const std::string name = GenerateUniqueName("TEMPORARY_INDEX_");
    ASSERT_EQ(name.size(), 16u + 38u);
    EXPECT_EQ(name.substr(0, 16), "TEMPORARY_INDEX_");
    EXPECT_NO_THROW(rtl::StringToGUID(name.substr(16)));
    EXPECT_NE(GenerateUniqueName("X"), GenerateUniqueName("X"));
}

}  // namespace
}  // namespace zeb
