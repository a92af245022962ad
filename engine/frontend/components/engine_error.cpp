/*
 * Turns the negative codes of failed record operations into texts and raises them as
 * EZEBEngineError. Codes -1 to -13 index kEngineErrorTexts at -code - 1, so -4 reads entry 3. Code
 * -8 takes the caller's text instead, and any other code gets empty text. The constructor works
 * the text out twice, once for the message and once for ErrorText, and both give the same result.
 */
#include "engine/frontend/components/engine_error.h"

#include <array>

namespace zeb {

namespace {

// Index: -code - 1. Entry 7 (code -8) is the raiser's own text.
constexpr std::array<std::string_view, 13> kEngineErrorTexts = {
    "Error adding record",
    "Error updating record",
    "Error deleting record",
    "Error updating record - record was modified by other process",
    "Error deleting record - record was modified by other process",
    "Error updating record - record was deleted by other process",
    "Error deleting record - record was deleted by other process",
    "",
    "Cannot update record in temporary mode",
    "Cannot delete record in temporary mode",
    "Cannot cancel operation in temporary mode",
    "Record is locked",
    "Table is locked",
};

constexpr std::int32_t kRaiserTextCode = -8;

std::string EngineErrorMessage(std::int32_t error_code, const std::string& error_text) {
    std::string message = "Quendril Engine Error # ";
    message += std::to_string(error_code);
    message += ' ';
    message += error_text;
    return message;
}

}  // namespace

std::string EngineErrorText(std::int32_t error_code, std::string_view text) {
    if (error_code == kRaiserTextCode) return std::string(text);
    // The range check keeps the index inside the 13 entries. -13 maps to entry 12, and -14 or any
    // positive code falls through to empty text.
    if (error_code >= -13 && error_code <= -1)
        return std::string(kEngineErrorTexts[static_cast<std::size_t>(-error_code - 1)]);
    return {};
}

EZEBEngineError::EZEBEngineError(std::int32_t error_code, std::string_view text)
    : db::EDatabaseError(EngineErrorMessage(error_code, EngineErrorText(error_code, text))),
      error_code_(error_code),
      error_text_(EngineErrorText(error_code, text)) {}

void CheckEngineError(std::int32_t error_code, std::string_view text) {
    // Zero is success, and every other value raises, including codes outside the table.
    if (error_code != 0) throw EZEBEngineError(error_code, text);
}

}  // namespace zeb
