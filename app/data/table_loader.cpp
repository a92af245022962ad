/*
 * Loads the rows of one TSV table into an open engine table component. Each header column is
 * matched to a schema field, and each cell is checked and converted by the field's type. Texts are
 * checked as UTF-8 and stored in Windows-1252. Given AutoInc codes must rise strictly and must
 * come back exactly as written. Any fault raises AuthoredDataError carrying the row's location.
 */
#include "app/data/table_loader.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#include "engine/frontend/components/table.h"
#include "platform/dataset/field.h"
#include "platform/rtl/codec.h"
#include "platform/rtl/date_time.h"

namespace app::data {
namespace {

using schema::FieldType;

// std::from_chars rejects a leading '+', so one is skipped first. The whole text must be used and
// must not be empty: "+12" gives 12, while "12 ", "" and "+" fail. A value out of T's range also
// fails.
template <typename T>
bool ParseNumber(std::string_view text, T& value) {
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (first != last && *first == '+') ++first;
    auto [end, error] = std::from_chars(first, last, value);
    return error == std::errc() && end == last && first != last;
}

// A number too large even for 64 bits fails in ParseNumber and is reported as not a whole number.
// A valid number outside [low, high] is reported as not fitting.
std::int64_t ParseInteger(std::string_view text, std::int64_t low, std::int64_t high,
                          const std::string& where) {
    std::int64_t value = 0;
    if (!ParseNumber(text, value)) throw AuthoredDataError(where + "not a whole number");
    if (value < low || value > high) {
        throw AuthoredDataError(where + std::string(text) + " does not fit the field");
    }
    return value;
}

// Fixed-width digits of a date or time at a position.
int Digits(std::string_view text, std::size_t at, std::size_t count, const std::string& where) {
    int value = 0;
    if (at + count > text.size() || !ParseNumber(text.substr(at, count), value)) {
        throw AuthoredDataError(where + "malformed date or time " + std::string(text));
    }
    return value;
}

std::string AnsiText(const std::string& utf8, const schema::Field& field,
                     const std::string& where) {
    if (!rtl::IsValidUtf8(utf8)) throw AuthoredDataError(where + "the text is not UTF-8");
    std::string ansi = rtl::Utf8ToAnsi(utf8);
    // The round trip catches characters that the conversion cannot keep.
    if (rtl::AnsiToUtf8(ansi) != utf8) {
        throw AuthoredDataError(where + "a character of \"" + utf8 + "\" has no Windows-1252 form");
    }
    // The length limit is counted in 8-bit characters after conversion, so "é" counts as one. Memo
    // fields have no limit here.
    if (field.Type == FieldType::String && static_cast<int>(ansi.size()) > field.Size) {
        throw AuthoredDataError(where + "\"" + utf8 + "\" is longer than the " +
                                std::to_string(field.Size) + " characters of " +
                                std::string(field.Name));
    }
    return ansi;
}

void SetCell(db::TField& target, const schema::Field& field, const std::string& text,
             const std::string& where) {
    switch (field.Type) {
        case FieldType::AutoInc:
        // A given AutoInc code is written like an Int32, so the stored row carries that code.
        case FieldType::Int32:
            target.SetAsInteger(static_cast<std::int32_t>(
                ParseInteger(text, std::numeric_limits<std::int32_t>::min(),
                             std::numeric_limits<std::int32_t>::max(), where)));
            return;
        case FieldType::Int16:
            // Int16 is range-checked as 16 bits but set through the 32-bit setter.
            target.SetAsInteger(static_cast<std::int32_t>(
                ParseInteger(text, std::numeric_limits<std::int16_t>::min(),
                             std::numeric_limits<std::int16_t>::max(), where)));
            return;
        case FieldType::Int64:
            target.SetAsLargeInt(ParseInteger(text, std::numeric_limits<std::int64_t>::min(),
                                              std::numeric_limits<std::int64_t>::max(), where));
            return;
        case FieldType::Float: {
            double value = 0;
            if (!ParseNumber(text, value)) throw AuthoredDataError(where + "not a number: " + text);
            target.SetAsFloat(value);
            return;
        }
        case FieldType::Bool:
            // Only the exact texts "0" and "1" are flags; "true" or " 1" fail.
            if (text != "0" && text != "1") throw AuthoredDataError(where + "a flag is 1 or 0");
            target.SetAsBoolean(text == "1");
            return;
        case FieldType::Date: {
            if (text.size() != 10 || text[4] != '-' || text[7] != '-') {
                throw AuthoredDataError(where + "a date is YYYY-MM-DD");
            }
            rtl::TDateTime value = 0;
            if (!rtl::TryEncodeDate(Digits(text, 0, 4, where), Digits(text, 5, 2, where),
                                    Digits(text, 8, 2, where), value)) {
                throw AuthoredDataError(where + "no such date " + text);
            }
            target.SetAsDateTime(value);
            return;
        }
        case FieldType::Time: {
            if (text.size() != 8 || text[2] != ':' || text[5] != ':') {
                throw AuthoredDataError(where + "a time is HH:MM:SS");
            }
            rtl::TDateTime value = 0;
            // Milliseconds are always 0.
            if (!rtl::TryEncodeTime(Digits(text, 0, 2, where), Digits(text, 3, 2, where),
                                    Digits(text, 6, 2, where), 0, value)) {
                throw AuthoredDataError(where + "no such time " + text);
            }
            target.SetAsDateTime(value);
            return;
        }
        case FieldType::String:
        case FieldType::Memo:
            target.SetAsString(AnsiText(text, field, where));
            return;
        case FieldType::Graphic:
            throw AuthoredDataError(where + "pictures are not authored as text");
    }
}

}  // namespace

std::size_t LoadRows(const schema::Table& table, zeb::TZEBTable& component, const TsvTable& rows) {
    std::vector<const schema::Field*> fields;
    // Columns may come in any order; each one must name a field of the table, or loading stops
    // before any row.
    for (const std::string& name : rows.Header) {
        const schema::Field* field = nullptr;
        for (const schema::Field& candidate : table.Fields) {
            if (candidate.Name == name) field = &candidate;
        }
        if (field == nullptr) {
            throw AuthoredDataError(rows.Source + ": the table " + std::string(table.Name) +
                                    " has no field " + name);
        }
        fields.push_back(field);
    }
    // Rows name each other by code: a code given twice would name two rows.
    std::vector<std::int64_t> last_code(fields.size(), std::numeric_limits<std::int64_t>::min());
    for (const TsvRow& row : rows.Rows) {
        const std::string where = rows.Where(row);
        for (std::size_t i = 0; i < fields.size(); ++i) {
            // Checked before Append, so a code out of order rejects the row before a record is
            // started. An empty code cell is left to the engine and is not checked.
            if (fields[i]->Type != FieldType::AutoInc || !row.Cells[i]) continue;
            const std::int64_t code =
                ParseInteger(*row.Cells[i], std::numeric_limits<std::int32_t>::min(),
                             std::numeric_limits<std::int32_t>::max(), where);
            // Codes 3 then 5 pass; 5 then 5 or 5 then 4 fail.
            if (code <= last_code[i]) {
                throw AuthoredDataError(where + "the codes of " + std::string(fields[i]->Name) +
                                        " must rise from row to row");
            }
            last_code[i] = code;
        }
        component.Append();
        try {
            for (std::size_t i = 0; i < fields.size(); ++i) {
                // An absent cell leaves the field as Append made it.
                if (!row.Cells[i]) continue;
                SetCell(*component.FieldByName(fields[i]->Name), *fields[i], *row.Cells[i], where);
            }
            component.Post();
        } catch (const AuthoredDataError&) {
            // Cancel drops the half-filled record. An AuthoredDataError already carries its
            // location and is rethrown as it is; any other failure is wrapped with the location.
            component.Cancel();
            throw;
        } catch (const std::exception& error) {
            component.Cancel();
            throw AuthoredDataError(where + error.what());
        }
        // A given code must be the one stored: other rows refer to it.
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (fields[i]->Type != FieldType::AutoInc || !row.Cells[i]) continue;
            const std::string stored = component.FieldByName(fields[i]->Name)->AsString();
            // Compared as text, so "007" or "+7" stored as "7" fails, since other rows refer to
            // the code exactly as written.
            if (stored != *row.Cells[i]) {
                throw AuthoredDataError(where + std::string(fields[i]->Name) + " " + *row.Cells[i] +
                                        " was stored as " + stored);
            }
        }
    }
    // The number of authored rows, which BuildDataFile compares with the table's RecordCount after
    // reopening.
    return rows.Rows.size();
}

}  // namespace app::data
