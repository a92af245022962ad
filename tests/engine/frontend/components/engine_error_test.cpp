/*
 * Checks that an engine error builds its message from its code: a fixed text for codes -1 to -13
 * except -8, the caller's text for -8, and nothing after the prefix for any other code. It also
 * checks that CheckEngineError raises only for a non-zero code, as a dataset error that still
 * carries the caller's text.
 */
#include "engine/frontend/components/engine_error.h"

#include <gtest/gtest.h>

#include <string>

namespace engine_error_test {

TEST(EngineError, MessageTableOfTheCursorCodes) {
    struct Case {
        std::int32_t code;
        const char* given;
        const char* message;
    };
    // Each message is the engine prefix, the code and one blank, then the text. The given text
    // appears only for -8; for -9 the fixed text replaces "ignored", and outside the table even
    // "x" is dropped.
    const Case cases[] = {
        {-1, "", "Quendril Engine Error # -1 Error adding record"},
        {-2, "", "Quendril Engine Error # -2 Error updating record"},
        {-3, "", "Quendril Engine Error # -3 Error deleting record"},
        {-4, "",
         "Quendril Engine Error # -4 Error updating record - record was modified by other process"},
        {-5, "",
         "Quendril Engine Error # -5 Error deleting record - record was modified by other process"},
        {-6, "",
         "Quendril Engine Error # -6 Error updating record - record was deleted by other process"},
        {-7, "",
         "Quendril Engine Error # -7 Error deleting record - record was deleted by other process"},
        {-8, "Key violation", "Quendril Engine Error # -8 Key violation"},
        {-9, "ignored", "Quendril Engine Error # -9 Cannot update record in temporary mode"},
        {-10, "", "Quendril Engine Error # -10 Cannot delete record in temporary mode"},
        {-11, "", "Quendril Engine Error # -11 Cannot cancel operation in temporary mode"},
        {-12, "", "Quendril Engine Error # -12 Record is locked"},
        {-13, "", "Quendril Engine Error # -13 Table is locked"},
        // Outside the table: no text, the message ends with the blank.
        {0, "x", "Quendril Engine Error # 0 "},
        {5, "", "Quendril Engine Error # 5 "},
        {-14, "", "Quendril Engine Error # -14 "},
    };
    for (const Case& c : cases) {
        const zeb::EZEBEngineError error(c.code, c.given);
        // Streaming the code names the failing case, since many expected messages differ only by a
        // few words.
        EXPECT_EQ(error.Message(), c.message) << c.code;
        EXPECT_EQ(error.ErrorCode(), c.code);
    }
}

TEST(EngineError, CheckEngineErrorRaisesForEveryCodeButZero) {
    EXPECT_NO_THROW(zeb::CheckEngineError(0, "anything"));
    try {
        zeb::CheckEngineError(-8, "Field 'A' must have a value");
        FAIL() << "no error";
    } catch (const db::EDatabaseError& error) {
        // Caught as the dataset model's error, as the application catches it.
        EXPECT_EQ(std::string(error.what()),
                  "Quendril Engine Error # -8 Field 'A' must have a value");
        // A dynamic_cast to a reference throws if the caught error is not an EZEBEngineError, so
        // this line also proves the thrown type.
        EXPECT_EQ(dynamic_cast<const zeb::EZEBEngineError&>(error).ErrorText(),
                  "Field 'A' must have a value");
    }
}

}  // namespace engine_error_test
