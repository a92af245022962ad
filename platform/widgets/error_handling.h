#pragma once
// Errors inside Qt's event handlers. Qt cannot carry an exception through its
// event loop, so a control runs dataset work through GuardedCall: a failure is
// handed to the application's exception handler (the platform's error box)
// and the control goes on. EAbort stays silent, as everywhere.

#include <exception>
#include <functional>
#include <string>

#include "platform/rtl/exceptions.h"

namespace ui {

// Runs work; answers false when it raised (the error was reported).
bool GuardedCall(const std::function<void()>& work) noexcept;

// The text an error box shows for a failure (8-bit).
using ExceptionTextFunction = std::function<std::string(std::exception_ptr)>;

// Installs the error box as the dataset model's application exception
// handler: the failure's text (rtl::ExceptionMessage) in an error box of the
// message service, titled with the application's name. Silent for
// rtl::EAbort.
void InstallErrorMessageBox();
// The same for a program that words some failures its own way: text gives
// the box's text.
void InstallErrorMessageBox(ExceptionTextFunction text);

}  // namespace ui
