/*
 * Turns authored text into a TsvTable. ParseTsv walks the text line by line and takes the first
 * line that is neither blank nor a comment as the header. Each later line becomes a row: it is
 * split at tabs by SplitTabs, and each non-empty cell is unescaped by Unescape. Every error
 * message starts with the same "file:line: " prefix that Where gives for a stored row. ReadTsvFile
 * only reads the whole file and passes its text on.
 */
#include "app/data/tsv_table.h"

#include <fstream>
#include <sstream>

namespace app::data {
namespace {

// Every tab ends a cell, so n tabs give n + 1 cells and empty cells keep their place: "a\t\tb"
// gives "a", "" and "b", and a trailing tab gives an empty last cell.
std::vector<std::string_view> SplitTabs(std::string_view line) {
    std::vector<std::string_view> cells;
    std::size_t start = 0;
    while (true) {
        const std::size_t tab = line.find('\t', start);
        if (tab == std::string_view::npos) {
            cells.push_back(line.substr(start));
            return cells;
        }
        cells.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
}

// Each escape yields exactly one character and every other byte is copied, so a non-empty cell
// never unescapes to an empty string and stays apart from the null of an empty cell.
std::string Unescape(std::string_view cell, const std::string& where) {
    std::string text;
    text.reserve(cell.size());
    for (std::size_t i = 0; i < cell.size(); ++i) {
        if (cell[i] != '\\') {
            text += cell[i];
            continue;
        }
        // A backslash as the last byte has nothing to escape; without this check the switch would
        // read past the cell.
        if (i + 1 == cell.size())
            throw AuthoredDataError(where + "a cell ends in a lone backslash");
        switch (cell[++i]) {
            case 't':
                text += '\t';
                break;
            case 'n':
                text += '\n';
                break;
            case 'r':
                text += '\r';
                break;
            case '\\':
                text += '\\';
                break;
            default:
                throw AuthoredDataError(where + "unknown escape \\" + std::string(1, cell[i]));
        }
    }
    return text;
}

}  // namespace

int TsvTable::Column(std::string_view name) const {
    for (std::size_t i = 0; i < Header.size(); ++i) {
        if (Header[i] == name) return static_cast<int>(i);
    }
    return -1;
}

std::string TsvTable::Where(const TsvRow& row) const {
    return Source + ":" + std::to_string(row.Line) + ": ";
}

TsvTable ParseTsv(std::string_view text, std::string source) {
    TsvTable table;
    table.Source = std::move(source);
    // Skipped lines are counted too, so line_number stays the file's own line number in messages.
    std::size_t line_number = 0;
    std::size_t start = 0;
    bool have_header = false;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        // A last line without a line feed ends at the text's end; a text ending in "\n" stops the
        // loop without an extra empty line.
        start = end + 1;
        ++line_number;
        // Dropping one "\r" lets CR LF lines parse like LF lines; ReadTsvFile reads in binary, so
        // the "\r" reaches this point.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        const std::string where = table.Source + ":" + std::to_string(line_number) + ": ";
        std::vector<std::string_view> cells = SplitTabs(line);
        if (!have_header) {
            for (std::string_view name : cells) {
                if (name.empty()) throw AuthoredDataError(where + "an empty field name");
                if (table.Column(name) >= 0) {
                    throw AuthoredDataError(where + "the field " + std::string(name) +
                                            " is named twice");
                }
                table.Header.emplace_back(name);
            }
            have_header = true;
            continue;
        }
        if (cells.size() != table.Header.size()) {
            throw AuthoredDataError(where + "the row has " + std::to_string(cells.size()) +
                                    " cells, the header " + std::to_string(table.Header.size()));
        }
        TsvRow row;
        row.Line = line_number;
        for (std::string_view cell : cells) {
            if (cell.empty()) {
                row.Cells.emplace_back(std::nullopt);
            } else {
                row.Cells.emplace_back(Unescape(cell, where));
            }
        }
        table.Rows.push_back(std::move(row));
    }
    // A text of only blank and comment lines is refused, while a header with no rows gives an
    // empty table.
    if (!have_header) throw AuthoredDataError(table.Source + ": no header line");
    return table;
}

TsvTable ReadTsvFile(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    if (!stream) throw AuthoredDataError(file.string() + ": cannot be read");
    std::ostringstream text;
    text << stream.rdbuf();
    return ParseTsv(text.str(), file.string());
}

}  // namespace app::data
