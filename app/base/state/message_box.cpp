/*
 * Builds message records and hands each one to the single service from rtl::Messages(), reading
 * its answer where the box asks a choice. It also writes text to standard error and turns the
 * exception being handled, or a failed store, into the text of a box.
 */
#include "app/base/state/message_box.h"

#include <cstdio>
#include <exception>

#include "app/base/state/app_state.h"
#include "app/base/state/file_faults.h"
#include "platform/rtl/codec.h"
#include "platform/rtl/message_service.h"

namespace app {

namespace {

// The captions the program's boxes have always had.
rtl::TMessage Box(rtl::TMessageKind kind, const char* caption, std::string_view text) {
    // Only kind, caption and text are set here. Callers that need buttons set them on the returned
    // copy, as WarningNotDeclined does.
    rtl::TMessage message;
    message.Kind = kind;
    message.Caption = caption;
    message.Text = text;
    return message;
}

}  // namespace

void ShowInfoMessage(std::string_view text) {
    rtl::Messages().Show(Box(rtl::TMessageKind::Information, "Information", text));
}

void ShowWarningMessage(std::string_view text) {
    rtl::Messages().Show(Box(rtl::TMessageKind::Warning, "Warning", text));
}

void ShowErrorMessage(std::string_view text) {
    rtl::Messages().Show(Box(rtl::TMessageKind::Error, "Error", text));
}

bool WarningNotDeclined(std::string_view text) {
    rtl::TMessage message = Box(rtl::TMessageKind::Warning, "Warning", text);
    message.Buttons = rtl::TMessageButtons::YesNo;
    // Any answer other than No counts as not declined.
    return rtl::Messages().Show(message) != rtl::TMessageAnswer::No;
}

void ShowGeneralMessage(std::string_view text) {
    rtl::TMessage message;
    message.Text = text;
    // Neither kind nor caption is set, so the box rests on the ProgramDialog look alone.
    message.Look = rtl::TMessageLook::ProgramDialog;
    rtl::Messages().Show(message);
}

bool AskGeneralYesNo(std::string_view question) {
    rtl::TMessage message;
    message.Kind = rtl::TMessageKind::Question;
    message.Text = question;
    message.Buttons = rtl::TMessageButtons::YesNo;
    message.Look = rtl::TMessageLook::ProgramDialog;
    // Only an explicit Yes gives true; every other answer gives false.
    return rtl::Messages().Show(message) == rtl::TMessageAnswer::Yes;
}

void WriteToErrorOutput(std::string_view text) {
    // The 8-bit text is converted to UTF-8, and the flush sends it out at once even when the
    // program ends right after.
    std::fprintf(stderr, "%s\n", rtl::AnsiToUtf8(text).c_str());
    std::fflush(stderr);
}

std::string CurrentExceptionText(std::int32_t language_code) {
    // Meaningful only inside a catch block, where std::current_exception holds the exception being
    // handled.
    return FailureText(std::current_exception(), language_code);
}

void ShowCurrentException(std::int32_t language_code) {
    ShowErrorMessage(CurrentExceptionText(language_code));
}

std::string NotStoredText(const AppState& state, int text, const std::string& data_file,
                          const std::string& why) {
    // The path is converted from UTF-8 to the 8-bit form of the other texts. The why text is
    // appended unchanged.
    return UiText(state, text) + "\n\n" + rtl::Utf8ToAnsi(data_file) + "\n\n" + why;
}

}  // namespace app
