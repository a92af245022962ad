#pragma once
// EDatabaseError: the error of the dataset model for wrong use of datasets,
// fields, data sources and definitions. The engine's own record-operation
// error derives from it (EZEBEngineError); the engine's other failures are
// its own EZEBException, which is an rtl::Exception but no EDatabaseError.

#include <exception>
#include <functional>
#include <string>
#include <string_view>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"

namespace db {

class EDatabaseError : public rtl::Exception {
  public:
    using rtl::Exception::Exception;
};

// Raises EDatabaseError with the message; a non-empty component name is put
// in front of it ("Table1: Field 'X' not found"), so the user sees which
// component failed.
[[noreturn]] void DatabaseError(std::string_view message, std::string_view component_name = {});
[[noreturn]] void DatabaseErrorFmt(std::string_view fmt, rtl::FormatArgs args,
                                   std::string_view component_name = {});

// Where exceptions go that must not escape (a filter handler, the close of a
// BLOB stream): the application installs its message box here. Without a
// handler they are dropped.
using ApplicationExceptionHandler = std::function<void(std::exception_ptr)>;
void SetApplicationExceptionHandler(ApplicationExceptionHandler handler);
// Hands the exception being handled to the installed handler; call it only
// inside a catch block. Never throws.
void HandleApplicationException() noexcept;

}  // namespace db
