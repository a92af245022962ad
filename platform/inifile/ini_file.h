#pragma once
// Settings files of sections and key=value lines, as the classic profile
// routines read and write them.
//
// - Section and key names are kept byte for byte and in file order: blanks,
//   "/" and umlauts are ordinary characters of a name. Names match without
//   regard to letter case (ASCII and the Windows-1252 letters), as the
//   profile routines match them; the spelling in the file stays.
// - Lines the object does not change (comments, blank lines, unknown keys,
//   lines outside a section) are written back as they were.
// - Texts in and out are UTF-8. The file is read as UTF-8; bytes that are not
//   valid UTF-8 are taken as Windows-1252 characters, so a file saved by an
//   older editor reads back. Writing always produces UTF-8.
// - Reading a value drops the blanks around it and one pair of matching
//   quotes around the whole value.
// - A missing or unreadable file reads as empty: every read gives its
//   default.
//
// TMemIniFile keeps changes in memory until UpdateFile (changes not written
// by then are dropped with the object); TIniFile writes every change through
// at once. Writing replaces the file through a new file in the
// same folder that is synced and renamed over it, so a crash leaves the old
// file or the new one, never half of one. A file that exists but could not be
// read is never replaced (its contents would be lost): writing raises.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/string_list.h"

namespace ini {

RTL_DECLARE_EXCEPTION(EIniFileError, rtl::Exception);

class TMemIniFile {
  public:
    // Reads the file (a UTF-8 path) now.
    explicit TMemIniFile(std::string file_name);
    virtual ~TMemIniFile() = default;
    TMemIniFile(const TMemIniFile&) = delete;
    TMemIniFile& operator=(const TMemIniFile&) = delete;

    const std::string& FileName() const { return file_name_; }

    std::string ReadString(std::string_view section, std::string_view ident,
                           std::string_view default_value) const;
    // Decimal (or "$"/"0x" hexadecimal); a value that is not a number gives
    // the default.
    std::int32_t ReadInteger(std::string_view section, std::string_view ident,
                             std::int32_t default_value) const;
    // Any integer other than 0 is true; the default as 1 or 0.
    bool ReadBool(std::string_view section, std::string_view ident, bool default_value) const;
    // With the decimal separator of the process's format settings; an empty
    // or broken value gives the default.
    double ReadFloat(std::string_view section, std::string_view ident, double default_value) const;
    // A float that reads the same whatever the locale: a point or a comma as
    // its decimal separator (a file written on a station with a decimal
    // comma); an empty or broken value gives the default.
    double ReadPortableFloat(std::string_view section, std::string_view ident,
                             double default_value) const;

    // Names may not hold line breaks (nor "]" in a section, "=" in a key, or
    // be blank), values may not hold line breaks: such a line would change
    // what the rest of the file says. They raise EIniFileError.
    void WriteString(std::string_view section, std::string_view ident, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view ident, std::int32_t value);
    // 1 or 0.
    void WriteBool(std::string_view section, std::string_view ident, bool value);
    // FloatToStr with the process's decimal separator.
    void WriteFloat(std::string_view section, std::string_view ident, double value);
    // FloatToStr with a point, whatever the process's separator: the file
    // then means the same under every locale.
    void WritePortableFloat(std::string_view section, std::string_view ident, double value);

    bool SectionExists(std::string_view section) const;
    bool ValueExists(std::string_view section, std::string_view ident) const;
    // Section names in file order.
    void ReadSections(rtl::TStringList& strings) const;
    // Key names of the section in file order.
    void ReadSection(std::string_view section, rtl::TStringList& strings) const;
    // "key=value" lines of the section in file order.
    void ReadSectionValues(std::string_view section, rtl::TStringList& strings) const;
    void EraseSection(std::string_view section);
    void DeleteKey(std::string_view section, std::string_view ident);

    // Writes pending changes; raises EIniFileError when the file cannot be
    // written (the old file is then untouched).
    void UpdateFile();
    bool Modified() const { return modified_; }

  protected:
    virtual void Changed() { modified_ = true; }

  private:
    struct Line {
        std::string text;  // as in the file, without its line break
        enum Kind { kOther, kSection, kKey } kind = kOther;
        std::string name;   // section or key name, blanks around a key removed
        std::string value;  // key lines: the value as read (see above)
    };

    void Parse(const std::string& content);
    // First line of the section header; -1 when absent.
    int FindSection(std::string_view section) const;
    // End of the section's lines (next header or end of file).
    int SectionEnd(int header) const;
    int FindKey(int header, std::string_view ident) const;

    std::string file_name_;
    std::vector<Line> lines_;
    std::string line_break_ = "\n";
    bool unreadable_ = false;
    bool modified_ = false;
};

// Every change goes to the disk before the call returns.
class TIniFile : public TMemIniFile {
  public:
    using TMemIniFile::TMemIniFile;

  protected:
    void Changed() override;
};

}  // namespace ini
