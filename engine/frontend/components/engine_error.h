#pragma once
// EZEBEngineError: the error of a failed record operation of an engine
// dataset. The cursor reports Edit, Cancel, Post and Delete failures as codes
// -1 .. -13 in LastErrorCode (-8 with its own text in LastErrorText); the
// dataset turns them into this error with CheckEngineError.
//
// Message: "Quendril Engine Error # " + code + " " + text. A code outside the
// table has no text, so its message ends with the blank after the number.
//
// It is a db::EDatabaseError, so a handler for the dataset model's errors
// takes it too; engine failures outside record operations (SQL, files,
// values) are EZEBException (engine/core/zeb_exception.h says which to catch).

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dataset/database_error.h"

namespace zeb {

class EZEBEngineError : public db::EDatabaseError {
  public:
    // text is used for code -8 only; every other code takes the table's text.
    EZEBEngineError(std::int32_t error_code, std::string_view text = {});

    std::int32_t ErrorCode() const noexcept { return error_code_; }
    const std::string& ErrorText() const noexcept { return error_text_; }

  private:
    std::int32_t error_code_;
    std::string error_text_;
};

// The table's text for a code; text for -8; empty for a code outside the table.
std::string EngineErrorText(std::int32_t error_code, std::string_view text = {});

// Nothing for 0; otherwise raises EZEBEngineError(error_code, text).
void CheckEngineError(std::int32_t error_code, std::string_view text = {});

}  // namespace zeb
