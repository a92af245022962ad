#pragma once
// The exception family of the runtime layer. Every error the engine and the
// application raise derives from rtl::Exception, which carries the message
// text shown to the user.

#include <exception>
#include <string>
#include <utility>

namespace rtl {

class Exception : public std::exception {
  public:
    explicit Exception(std::string message) : message_(std::move(message)) {}

    const std::string& Message() const noexcept { return message_; }
    void SetMessage(std::string message) { message_ = std::move(message); }
    const char* what() const noexcept override { return message_.c_str(); }

  private:
    std::string message_;
};

// Declares an exception class that takes its base's constructors. Works with a
// qualified base name (rtl::Exception) from other namespaces too.
#define RTL_DECLARE_EXCEPTION(Name, Base)                                    \
    class Name : public Base {                                               \
      public:                                                                \
        template <typename... Args>                                          \
        explicit Name(Args&&... args) : Base(std::forward<Args>(args)...) {} \
    }

// Conversions of texts to numbers, dates and GUIDs, and Format failures.
RTL_DECLARE_EXCEPTION(EConvertError, Exception);
// Variant type casts and invalid variant operations.
RTL_DECLARE_EXCEPTION(EVariantError, Exception);
RTL_DECLARE_EXCEPTION(EVariantTypeCastError, EVariantError);
// Floating-point errors that C++ would otherwise turn into inf or NaN.
RTL_DECLARE_EXCEPTION(EMathError, Exception);
RTL_DECLARE_EXCEPTION(EZeroDivide, EMathError);
RTL_DECLARE_EXCEPTION(EOverflow, EMathError);
RTL_DECLARE_EXCEPTION(EUnderflow, EMathError);
RTL_DECLARE_EXCEPTION(EInvalidOp, EMathError);
// Integer errors.
RTL_DECLARE_EXCEPTION(EIntError, Exception);
RTL_DECLARE_EXCEPTION(EDivByZero, EIntError);
RTL_DECLARE_EXCEPTION(EIntOverflow, EIntError);
RTL_DECLARE_EXCEPTION(ERangeError, EIntError);
// Streams and lists.
RTL_DECLARE_EXCEPTION(EStreamError, Exception);
RTL_DECLARE_EXCEPTION(EReadError, EStreamError);
RTL_DECLARE_EXCEPTION(EWriteError, EStreamError);
// A file stream could not create or open its file; the message carries the
// operating system's text.
RTL_DECLARE_EXCEPTION(EFCreateError, EStreamError);
RTL_DECLARE_EXCEPTION(EFOpenError, EStreamError);
RTL_DECLARE_EXCEPTION(EListError, Exception);
RTL_DECLARE_EXCEPTION(EStringListError, Exception);
RTL_DECLARE_EXCEPTION(EOutOfMemory, Exception);
// Silent exception: aborts an operation without a message to the user.
RTL_DECLARE_EXCEPTION(EAbort, Exception);

// An operating-system call failed; ErrorCode is the errno value.
class EOSError : public Exception {
  public:
    EOSError(std::string message, int error_code)
        : Exception(std::move(message)), error_code_(error_code) {}
    int ErrorCode() const noexcept { return error_code_; }

  private:
    int error_code_;
};

// The text of a failure for its user (8-bit): an Exception's message, the
// text of another standard exception (the library's own, UTF-8, converted),
// "Unknown error" for anything else.
std::string ExceptionMessage(std::exception_ptr error);

// Raises EOSError for the current errno with the operating system's text,
// prefixed by what was being done ("Cannot open file \"x\"").
[[noreturn]] void RaiseLastOSError(const std::string& what);

}  // namespace rtl
