#pragma once
// Text encodings of binary data: plain copy, hexadecimal (upper and lower case),
// MIME Base64, UU and XX coding. Each format is a class with a fixed number; the
// registered formats are found by that number. Decoding skips the separators and
// markers people put between digits ("$1F", "0x1F", "1F 2A").
//
// Bytes and texts are both held in std::string.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/rtl/exceptions.h"

namespace zeb {

// Raised for an unregistered format number or input a format cannot take.
RTL_DECLARE_EXCEPTION(EStringFormat, rtl::Exception);

// The default format number: MIME Base64.
constexpr std::int32_t kDefaultStringFormat = 4196;

// The base class copies bytes unchanged. The formats have no state; each class
// has one shared instance, which stands for the class.
class TStringFormat {
  public:
    virtual ~TStringFormat() = default;

    virtual std::string_view ClassName() const { return "TStringFormat"; }
    // Text to bytes.
    virtual std::string DecodeText(std::string_view value) const;
    // Bytes to text.
    virtual std::string EncodeText(std::string_view value) const;
    // The format's name; a class without one of its own gives its class name
    // after the first underscore.
    virtual std::string FormatName() const;
    virtual std::int32_t FormatNumber() const { return 1; }
    // to_bytes: value is text to be decoded; otherwise bytes to be encoded.
    virtual bool IsValidInput(std::string_view value, bool to_bytes) const;
    // Characters of the encoding followed by those decoding skips; empty for
    // the plain copy.
    virtual std::string_view Alphabet() const { return {}; }

    static const TStringFormat* Class();
};

using TStringFormatClass = const TStringFormat*;

// Two upper-case hex digits per byte. Decoding ignores case, skips separators,
// restarts its output at the first prefix marker ('X' or '$') and takes the 0
// of a later "0x" as part of that prefix.
class TStringFormat_HEX : public TStringFormat {
  public:
    std::string_view ClassName() const override { return "TStringFormat_HEX"; }
    std::string DecodeText(std::string_view value) const override;
    std::string EncodeText(std::string_view value) const override;
    std::string FormatName() const override { return "Hexadecimal"; }
    std::int32_t FormatNumber() const override { return 16; }
    bool IsValidInput(std::string_view value, bool to_bytes) const override;
    std::string_view Alphabet() const override;

    static const TStringFormat* Class();

  protected:
    virtual const char* Digits() const { return "0123456789ABCDEF"; }
};

class TStringFormat_HEXL : public TStringFormat_HEX {
  public:
    std::string_view ClassName() const override { return "TStringFormat_HEXL"; }
    std::string FormatName() const override { return "Hexadecimal lowercase"; }
    std::int32_t FormatNumber() const override { return 1016; }
    std::string_view Alphabet() const override;

    static const TStringFormat* Class();

  protected:
    const char* Digits() const override { return "0123456789abcdef"; }
};

// RFC 2045 Base64 with padding and without line breaks.
class TStringFormat_MIME64 : public TStringFormat {
  public:
    std::string_view ClassName() const override { return "TStringFormat_MIME64"; }
    std::string DecodeText(std::string_view value) const override;
    std::string EncodeText(std::string_view value) const override;
    std::string FormatName() const override { return "MIME Base 64"; }
    std::int32_t FormatNumber() const override { return 4196; }
    bool IsValidInput(std::string_view value, bool to_bytes) const override;
    std::string_view Alphabet() const override;

    static const TStringFormat* Class();
};

// UU coding: lines of up to 45 bytes, each a length character and four
// characters per three bytes, written one after the other without line breaks.
// Decoding a damaged text raises EStringFormat.
class TStringFormat_UU : public TStringFormat {
  public:
    std::string_view ClassName() const override { return "TStringFormat_UU"; }
    std::string DecodeText(std::string_view value) const override;
    std::string EncodeText(std::string_view value) const override;
    std::string FormatName() const override { return "UU Coding"; }
    std::int32_t FormatNumber() const override { return 21845; }
    bool IsValidInput(std::string_view value, bool to_bytes) const override;
    std::string_view Alphabet() const override;

    static const TStringFormat* Class();

  protected:
    // The 64 coding characters, value 0 first.
    virtual std::string_view CodeCharacters() const;
    // Characters decoding skips.
    virtual std::string_view SkippedCharacters() const { return " \t\n\r"; }

  private:
    // Decodes into output (when given); false for a damaged text.
    bool Decode(std::string_view value, std::string* output) const;
};

// XX coding: the lines of UU with the alphabet "+-0-9A-Za-z".
class TStringFormat_XX : public TStringFormat_UU {
  public:
    std::string_view ClassName() const override { return "TStringFormat_XX"; }
    std::string FormatName() const override { return "XX Coding"; }
    std::int32_t FormatNumber() const override { return 22616; }
    std::string_view Alphabet() const override;

    static const TStringFormat* Class();

  protected:
    std::string_view CodeCharacters() const override;
    std::string_view SkippedCharacters() const override { return " \"'()[]\t\n\r"; }
};

// Enters each class in the format list under its number, replacing a class of
// the same number. The six classes above are registered from the start.
void RegisterStringFormatClasses(std::initializer_list<TStringFormatClass> classes);
// Removes a class from the list (for classes whose code goes away).
void UnregisterStringFormatClass(TStringFormatClass format_class);
// The registered class of that number (-1: the default), or nullptr.
TStringFormatClass FindStringFormat(std::int32_t number);

// Bytes to text and text to bytes in the registered format of that number.
// Empty input gives an empty result. Raises EStringFormat
// "String Format "%d" not exists." for an unknown number, and
// "Input can not be convert to %s Format." or "Input is not an valid %s Format."
// for input the format rejects.
std::string PlainToFormat(std::string_view value, std::int32_t number = kDefaultStringFormat);
std::string FormatToPlain(std::string_view value, std::int32_t number = kDefaultStringFormat);
// The same for a buffer; a length below 0 means up to the terminating zero.
std::string PlainToFormat(const char* value, std::int32_t length, std::int32_t number);
std::string FormatToPlain(const char* value, std::int32_t length, std::int32_t number);

}  // namespace zeb
