/*
 * Holds a settings file in memory as a vector of Line records, each keeping its text as in the
 * file beside its kind, name and value. The constructor reads the bytes, turns them into UTF-8 and
 * has Parse split them into lines. Lookups chain FindSection, SectionEnd and FindKey, all matching
 * names with letters folded. Writes check their names, rebuild or insert one Line and call
 * Changed. UpdateFile joins every line's text with the line break found in the file and replaces
 * the file; TIniFile's Changed calls it after each change.
 */
#include "platform/inifile/ini_file.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

#include "platform/rtl/codec.h"
#include "platform/rtl/file_replace.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/number_text.h"
#include "platform/rtl/text_case.h"

namespace ini {

namespace {

// Valid UTF-8 sequences stay; every other byte is the Windows-1252 character
// of that byte.
std::string ToUtf8(std::string_view bytes) {
    // Each lead byte gives the length of its UTF-8 sequence: below 0x80 one byte, 110xxxxx two,
    // 1110xxxx three, 11110xxx four. Any other byte (a continuation byte or 0xF8 and up) gives 0.
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        std::size_t length = lead < 0x80           ? 1
                             : (lead >> 5) == 0x6  ? 2
                             : (lead >> 4) == 0xE  ? 3
                             : (lead >> 3) == 0x1E ? 4
                                                   : 0;
        // The whole sequence must fit in the input and be valid UTF-8. A lead byte 0xE4 followed
        // by a plain letter fails, so only that one byte is taken as Windows-1252 and the letter
        // is read again on its own.
        if (length > 0 && i + length <= bytes.size() && rtl::IsValidUtf8(bytes.substr(i, length))) {
            out.append(bytes.substr(i, length));
            i += length;
            continue;
        }
        out += rtl::AnsiToUtf8(bytes.substr(i, 1));
        ++i;
    }
    return out;
}

std::string_view TrimBlanks(std::string_view text) {
    // Only spaces and tabs count as blanks; a stray "\r" inside a line is kept.
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Names compare with the letters folded; characters outside Windows-1252
// compare as they are.
std::u16string Folded(std::string_view name) {
    // Names are compared as UTF-16 so each character can be mapped to its single Windows-1252
    // byte.
    std::u16string wide = rtl::Utf8ToWide(name);
    for (char16_t& c : wide) {
        const char ansi = rtl::WideCharToAnsi(c);
        // A '?' from WideCharToAnsi for a character other than '?' itself means the character has
        // no Windows-1252 byte; it is then compared unchanged.
        if (ansi != '?' || c == u'?') c = rtl::AnsiCharToWide(rtl::AnsiUpperChar(ansi));
    }
    return wide;
}

bool SameName(std::string_view a, std::string_view b) {
    // Equal bytes match at once, without converting either name.
    return a == b || Folded(a) == Folded(b);
}

bool HasLineBreak(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

void CheckSectionName(std::string_view section) {
    // A "]" would end the header early when Parse looks for it, and a blank name could not be told
    // apart from others.
    if (HasLineBreak(section) || section.find(']') != std::string_view::npos ||
        TrimBlanks(section).empty())
        throw EIniFileError("Invalid section name \"" + std::string(section) + "\"");
}

void CheckKeyName(std::string_view ident) {
    // Parse would take a line starting with "[" as a section and one starting with ";" as a
    // comment. It trims the blanks around a key, so a name with blanks at its ends would not read
    // back as written.
    if (HasLineBreak(ident) || ident.find('=') != std::string_view::npos ||
        TrimBlanks(ident).empty() || TrimBlanks(ident) != ident || ident.front() == '[' ||
        ident.front() == ';')
        throw EIniFileError("Invalid key name \"" + std::string(ident) + "\"");
}

std::string Unquoted(std::string_view value) {
    value = TrimBlanks(value);
    // Example: '  "a b"  ' gives 'a b'; '"a\'' keeps its quotes since they do not match, and a
    // lone '"' is too short to strip.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return std::string(value);
}

}  // namespace

TMemIniFile::TMemIniFile(std::string file_name) : file_name_(std::move(file_name)) {
    std::ifstream in(file_name_, std::ios::binary);
    if (!in) {
        std::error_code error;
        // A file that exists but cannot be read must not be replaced later.
        unreadable_ = std::filesystem::exists(file_name_, error) || error;
        return;
    }
    std::ostringstream content;
    content << in.rdbuf();
    // A read error part way through marks the file unreadable, and Parse is not run.
    if (in.bad()) {
        unreadable_ = true;
        return;
    }
    Parse(ToUtf8(content.str()));
}

void TMemIniFile::Parse(const std::string& content) {
    // The line break is taken from the first line only; UpdateFile writes every line with it.
    const std::size_t first_break = content.find('\n');
    if (first_break != std::string::npos && first_break > 0 && content[first_break - 1] == '\r')
        line_break_ = "\r\n";
    std::size_t start = 0;
    // A file ending in "\n" gives no extra empty line, because the loop stops when start reaches
    // the end.
    while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        if (end == std::string::npos) end = content.size();
        std::string_view text(content.data() + start, end - start);
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
        Line line;
        line.text = std::string(text);
        const std::string_view trimmed = TrimBlanks(text);
        // Example: "[Geräte] ; Kommentar" gives the section "Geräte". The name inside the brackets
        // is not trimmed, and a "[" line without "]" stays a plain line.
        if (!trimmed.empty() && trimmed.front() == '[') {
            const std::size_t close = trimmed.find(']');
            if (close != std::string_view::npos) {
                line.kind = Line::kSection;
                line.name = std::string(trimmed.substr(1, close - 1));
            }
        } else if (!trimmed.empty() && trimmed.front() != ';') {
            const std::size_t equals = trimmed.find('=');
            if (equals != std::string_view::npos) {
                line.kind = Line::kKey;
                // Example: "  Port = \"4711\" " gives the name "Port" and the value "4711".
                line.name = std::string(TrimBlanks(trimmed.substr(0, equals)));
                line.value = Unquoted(trimmed.substr(equals + 1));
            }
        }
        lines_.push_back(std::move(line));
        start = end + 1;
    }
}

int TMemIniFile::FindSection(std::string_view section) const {
    // The first matching header wins; a later header of the same name is never found.
    for (std::size_t i = 0; i < lines_.size(); ++i)
        if (lines_[i].kind == Line::kSection && SameName(lines_[i].name, section))
            return static_cast<int>(i);
    return -1;
}

int TMemIniFile::SectionEnd(int header) const {
    // For the file's last section this gives lines_.size().
    std::size_t i = static_cast<std::size_t>(header) + 1;
    while (i < lines_.size() && lines_[i].kind != Line::kSection) ++i;
    return static_cast<int>(i);
}

int TMemIniFile::FindKey(int header, std::string_view ident) const {
    // -1 from FindSection passes through, so callers can nest FindKey(FindSection(...)).
    if (header < 0) return -1;
    const int end = SectionEnd(header);
    for (int i = header + 1; i < end; ++i)
        if (lines_[i].kind == Line::kKey && SameName(lines_[i].name, TrimBlanks(ident))) return i;
    return -1;
}

std::string TMemIniFile::ReadString(std::string_view section, std::string_view ident,
                                    std::string_view default_value) const {
    const int key = FindKey(FindSection(section), ident);
    return key < 0 ? std::string(default_value) : lines_[key].value;
}

std::int32_t TMemIniFile::ReadInteger(std::string_view section, std::string_view ident,
                                      std::int32_t default_value) const {
    const std::string text = ReadString(section, ident, "");
    std::int32_t value = 0;
    // A text TryStrToInt rejects, or a missing key (read as ""), gives the default.
    return rtl::TryStrToInt(text, value) ? value : default_value;
}

bool TMemIniFile::ReadBool(std::string_view section, std::string_view ident,
                           bool default_value) const {
    // The default goes in as 1 or 0, so a missing or non-numeric value gives it back unchanged.
    return ReadInteger(section, ident, default_value ? 1 : 0) != 0;
}

double TMemIniFile::ReadFloat(std::string_view section, std::string_view ident,
                              double default_value) const {
    const std::string text = ReadString(section, ident, "");
    double value = 0;
    if (text.empty() ||
        !rtl::TryStrToFloat(rtl::Utf8ToAnsi(text), value, rtl::GlobalFormatSettings()))
        return default_value;
    return value;
}

namespace {

rtl::FormatSettings WithDecimalSeparator(char separator) {
    rtl::FormatSettings settings = rtl::GlobalFormatSettings();
    settings.DecimalSeparator = separator;
    return settings;
}

}  // namespace

double TMemIniFile::ReadPortableFloat(std::string_view section, std::string_view ident,
                                      double default_value) const {
    const std::string text = rtl::Utf8ToAnsi(ReadString(section, ident, ""));
    double value = 0;
    // A point is tried first, then a comma; the first separator that parses wins.
    for (const char separator : {'.', ','})
        if (!text.empty() && rtl::TryStrToFloat(text, value, WithDecimalSeparator(separator)))
            return value;
    return default_value;
}

void TMemIniFile::WriteString(std::string_view section, std::string_view ident,
                              std::string_view value) {
    // Everything is checked before lines_ changes, so a refused write leaves the object as it was.
    CheckSectionName(section);
    CheckKeyName(ident);
    if (HasLineBreak(value))
        throw EIniFileError("Invalid value of key \"" + std::string(ident) + "\"");
    Line line;
    line.kind = Line::kKey;
    line.name = std::string(ident);
    // The value is kept as a reread of the file would give it, quotes and blanks dropped, while
    // the text keeps the value as given.
    line.value = Unquoted(value);
    line.text = std::string(ident) + "=" + std::string(value);

    const int header = FindSection(section);
    // A new section goes at the end of the file, its header followed by the key.
    if (header < 0) {
        Line head;
        head.kind = Line::kSection;
        head.name = std::string(section);
        head.text = "[" + std::string(section) + "]";
        lines_.push_back(std::move(head));
        lines_.push_back(std::move(line));
    } else if (const int key = FindKey(header, ident); key >= 0) {
        // The key keeps the spelling it has in the file.
        line.name = lines_[key].name;
        line.text = line.name + "=" + std::string(value);
        lines_[key] = std::move(line);
    } else {
        // After the section's last non-blank line, so blank lines that part
        // it from the next section stay between them.
        int at = SectionEnd(header);
        while (at > header + 1 && TrimBlanks(lines_[at - 1].text).empty()) --at;
        lines_.insert(lines_.begin() + at, std::move(line));
    }
    Changed();
}

void TMemIniFile::WriteInteger(std::string_view section, std::string_view ident,
                               std::int32_t value) {
    WriteString(section, ident, rtl::IntToStr(value));
}

void TMemIniFile::WriteBool(std::string_view section, std::string_view ident, bool value) {
    WriteString(section, ident, value ? "1" : "0");
}

void TMemIniFile::WriteFloat(std::string_view section, std::string_view ident, double value) {
    WriteString(section, ident,
                rtl::AnsiToUtf8(rtl::FloatToStr(value, rtl::GlobalFormatSettings())));
}

void TMemIniFile::WritePortableFloat(std::string_view section, std::string_view ident,
                                     double value) {
    WriteString(section, ident, rtl::AnsiToUtf8(rtl::FloatToStr(value, WithDecimalSeparator('.'))));
}

bool TMemIniFile::SectionExists(std::string_view section) const {
    return FindSection(section) >= 0;
}

bool TMemIniFile::ValueExists(std::string_view section, std::string_view ident) const {
    return FindKey(FindSection(section), ident) >= 0;
}

void TMemIniFile::ReadSections(rtl::TStringList& strings) const {
    strings.Clear();
    // Sections named twice are listed twice.
    for (const Line& line : lines_)
        if (line.kind == Line::kSection) strings.Add(line.name);
}

void TMemIniFile::ReadSection(std::string_view section, rtl::TStringList& strings) const {
    strings.Clear();
    const int header = FindSection(section);
    if (header < 0) return;
    const int end = SectionEnd(header);
    for (int i = header + 1; i < end; ++i)
        if (lines_[i].kind == Line::kKey) strings.Add(lines_[i].name);
}

void TMemIniFile::ReadSectionValues(std::string_view section, rtl::TStringList& strings) const {
    strings.Clear();
    const int header = FindSection(section);
    if (header < 0) return;
    const int end = SectionEnd(header);
    for (int i = header + 1; i < end; ++i)
        if (lines_[i].kind == Line::kKey) strings.Add(lines_[i].name + "=" + lines_[i].value);
}

void TMemIniFile::EraseSection(std::string_view section) {
    const int header = FindSection(section);
    if (header < 0) return;
    // Only the first section of that name goes, with every line up to the next header, comments
    // and blank lines included.
    lines_.erase(lines_.begin() + header, lines_.begin() + SectionEnd(header));
    Changed();
}

void TMemIniFile::DeleteKey(std::string_view section, std::string_view ident) {
    const int key = FindKey(FindSection(section), ident);
    if (key < 0) return;
    // Only the first matching key line in the section is removed.
    lines_.erase(lines_.begin() + key);
    Changed();
}

void TMemIniFile::UpdateFile() {
    if (!modified_) return;
    // The check comes after the modified test, so an unreadable file raises only when a change is
    // to be written.
    if (unreadable_)
        throw EIniFileError("Cannot write file \"" + file_name_ +
                            "\": it exists but could not be read");
    std::string content;
    // Each line gets a line break, the last one too.
    for (const Line& line : lines_) content += line.text + line_break_;
    if (const int error = rtl::TryReplaceFileContents(file_name_, content); error != 0)
        throw EIniFileError("Cannot create file \"" + file_name_ + "\". " + std::strerror(error));
    // modified_ is cleared only after a successful write, so a failed write can be tried again.
    modified_ = false;
}

void TIniFile::Changed() {
    // The base sets modified_ first; otherwise UpdateFile would return without writing.
    TMemIniFile::Changed();
    UpdateFile();
}

}  // namespace ini
