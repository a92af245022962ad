#pragma once
// The authored data's text form: tab-separated values in UTF-8, one table row
// per line under a header line of field names. Lines that begin with "#" are
// comments and blank lines are skipped. An empty cell is a null value; in a
// cell, \t, \n, \r and \\ stand for a tab, a line feed, a carriage return
// and a backslash.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace app::data {

// A fault in an authored source: the message names the file and line.
class AuthoredDataError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct TsvRow {
    std::size_t Line = 0;  // 1-based line in the file
    std::vector<std::optional<std::string>> Cells;
};

struct TsvTable {
    std::string Source;  // the file, for messages
    std::vector<std::string> Header;
    std::vector<TsvRow> Rows;

    // Column of a header name; -1 when there is none.
    int Column(std::string_view name) const;
    // "file:line: " for messages about a row.
    std::string Where(const TsvRow& row) const;
};

// Every row has as many cells as the header; duplicate header names, a bad
// escape or a row of another width raise AuthoredDataError.
TsvTable ParseTsv(std::string_view text, std::string source);
TsvTable ReadTsvFile(const std::filesystem::path& file);

}  // namespace app::data
