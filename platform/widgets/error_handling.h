#pragma once
// Errors inside Qt's event handlers. Qt cannot carry an exception through its
// event loop, so a control runs dataset work through GuardedCall: a failure is
// handed to the application's exception handler (the platform's error box)
// and the control goes on. EAbort stays silent, as everywhere.

#include <exception>
#include <functional>
#include <string>

namespace ui {

// Runs work; answers false when it raised (the error was reported).
bool GuardedCall(const std::function<void()>& work) noexcept;

// Installs the error box as the dataset model's application exception
// handler: the message of the error in an error box of the message service,
// titled with the application's name. Silent for rtl::EAbort.
void InstallErrorMessageBox();

// The text the error box shows for an exception (8-bit).
std::string ExceptionText(std::exception_ptr error);

}  // namespace ui
