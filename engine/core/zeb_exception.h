#pragma once
// EZEBException: the one exception of the engine's lower layers. It carries the
// native error code of the place that raised it; the message ends with
// " - Native error: " and the code, so a code found in a log leads back to one
// raise site.
//
// Which exception a caller of the engine catches:
// - EZEBException (this one): anything the engine's own layers refuse: SQL
//   that does not parse or run, a damaged file, a value that does not fit, a
//   table that is locked. TZEBQuery, TZEBDatabase and the table structure
//   operations let it through as it is.
// - EZEBEngineError (engine/frontend/components/engine_error.h, derived from
//   db::EDatabaseError): a record operation of a dataset (Edit, Post, Delete,
//   Cancel) that the cursor refused, with the codes -1 .. -13.
// - db::EDatabaseError: wrong use of a dataset, field or definition (a closed
//   dataset, an unknown field name, a required field left empty).
// All three derive from rtl::Exception; catching rtl::Exception takes them
// all, catching db::EDatabaseError takes the last two.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "engine/core/error_code.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"

namespace zeb {

class EZEBException : public rtl::Exception {
  public:
    // Message, then the code with at least five digits, zero-padded ("%.5d").
    EZEBException(std::int32_t native_error, std::string_view message);
    // Message formatted from fmt and args, then the code right-aligned in five
    // characters ("%5d"). A format that does not fit its arguments is kept as it
    // stands, followed by " Arguments are invalid!". Never raises.
    EZEBException(std::int32_t native_error, std::string_view fmt, rtl::FormatArgs args);
    // The same for a code of the list by name: its text as the message, or as
    // the format of the arguments.
    explicit EZEBException(const TZEBErrorCode& error) : EZEBException(error.Code, error.Text) {}
    EZEBException(const TZEBErrorCode& error, rtl::FormatArgs args)
        : EZEBException(error.Code, error.Text, args) {}

    std::int32_t NativeError() const noexcept { return native_error_; }

    // The file the failure concerns and the system's error number (errno)
    // behind it, where the code that raised it or a layer it passed knew
    // them: empty and 0 otherwise. A program names the file to its user from
    // these, whatever the message's wording.
    const std::string& FileName() const noexcept { return file_name_; }
    int OsError() const noexcept { return os_error_; }
    void SetFile(std::string file_name, int os_error = 0) {
        file_name_ = std::move(file_name);
        os_error_ = os_error;
    }

    // What exactly raised the error, for diagnostics and tests, beside the
    // message (which stays as users and logs know it); empty when not given.
    const std::string& Detail() const noexcept { return detail_; }
    EZEBException& WithDetail(std::string detail) {
        detail_ = std::move(detail);
        return *this;
    }

  private:
    std::int32_t native_error_;
    std::string detail_;
    std::string file_name_;
    int os_error_ = 0;
};

// The file itself failed: the system refused a read, a write, a sync, the
// size or a lock of a database file (code and message as any engine error).
// It says nothing about the stored contents, so code that decides from an
// error whether stored data is damaged lets this one through.
class EZEBFileError : public EZEBException {
  public:
    using EZEBException::EZEBException;

    // The file and the errno the system answered for it, in a throw
    // expression: throw EZEBFileError(code, {...}).OfFile(name, error).
    EZEBFileError&& OfFile(std::string file_name, int os_error) && {
        SetFile(std::move(file_name), os_error);
        return std::move(*this);
    }
};

}  // namespace zeb
