/*
 * Checks how EZEBException builds its text from a template, optional arguments and a native code.
 * It also checks that what() and NativeError() agree with Message(), and that the exception can be
 * caught as an rtl::Exception.
 */
#include "engine/core/zeb_exception.h"

#include <gtest/gtest.h>

namespace zeb {
namespace {

struct MessageCase {
    const char* name;
    EZEBException error;
    const char* expected;
    std::int32_t code;
};

TEST(EZEBException, BuildsBothMessageForms) {
    // The plain form zero-pads the code to five digits ('02011'), while the formatted form pads
    // with a space (' 2011'). A missing or mismatched argument leaves the template unformatted and
    // appends ' Arguments are invalid!' before the code.
    const MessageCase cases[] = {
        {"plain", EZEBException(30016, "Value is Null"), "Value is Null - Native error: 30016",
         30016},
        {"plain four digits", EZEBException(2011, "Syntax error"),
         "Syntax error - Native error: 02011", 2011},
        {"formatted", EZEBException(30004, "Memory limit exceeded (Limit = %d bytes)", {1024}),
         "Memory limit exceeded (Limit = 1024 bytes) - Native error: 30004", 30004},
        {"formatted four digits", EZEBException(2011, "Unknown table '%s'", {"T1"}),
         "Unknown table 'T1' - Native error:  2011", 2011},
        {"missing argument", EZEBException(30051, "Cannot cast from '%s' to '%s'", {"STRING"}),
         "Cannot cast from '%s' to '%s' Arguments are invalid! - Native error: 30051", 30051},
        {"wrong argument kind", EZEBException(30113, "Unsupported Variant Type %d", {"x"}),
         "Unsupported Variant Type %d Arguments are invalid! - Native error: 30113", 30113},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.error.Message(), c.expected);
        EXPECT_STREQ(c.error.what(), c.expected);
        EXPECT_EQ(c.error.NativeError(), c.code);
    }
}

// Caught through the base class, the message still carries the native-error suffix; an exception
// of another type would escape and fail the test.
TEST(EZEBException, IsAnRtlException) {
    try {
        throw EZEBException(20056, "Buffer size exceeded");
    } catch (const rtl::Exception& e) {
        EXPECT_EQ(e.Message(), "Buffer size exceeded - Native error: 20056");
    }
}

}  // namespace
}  // namespace zeb
