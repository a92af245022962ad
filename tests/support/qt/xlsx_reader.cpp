/*
 * Reads an xlsx workbook in two independent ways and raises std::runtime_error whenever one fails.
 * The first extracts XML members with the unzip tool and walks them with QXmlStreamReader.
 * ReadFirstSheet collects the sheet names, then the shared string table, then the table from style
 * index to number format, and finally walks sheet1's cells, resolving shared-string indexes and
 * parsing numbers. The second runs a Python openpyxl script and maps its JSON answer into
 * ReadBackWorkbook.
 */
#include "tests/support/qt/xlsx_reader.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QXmlStreamReader>
#include <stdexcept>

namespace testing_support {

namespace {

// Returns the output of unzip -p for one member. A required member needs exit code 0 and non-empty
// output. An optional member yields an empty array on any failure, so a workbook without shared
// strings reads as an empty table.
QByteArray Member(const std::string& path, const char* member, bool required) {
    QProcess unzip;
    unzip.start("unzip", {"-p", QString::fromStdString(path), member});
    if (!unzip.waitForFinished(30000)) throw std::runtime_error("unzip did not finish: " + path);
    const QByteArray content = unzip.readAllStandardOutput();
    if (unzip.exitCode() != 0 || (required && content.isEmpty())) {
        if (!required) return {};
        throw std::runtime_error(std::string("no ") + member + " in " + path);
    }
    return content;
}

// atEnd() also becomes true on a parse error, so this check after each read loop is what separates
// a malformed member from one that was read to its end.
void CheckXml(const QXmlStreamReader& xml, const char* member) {
    if (xml.hasError())
        throw std::runtime_error(std::string(member) + ": " + xml.errorString().toStdString());
}

// Each si element gives one entry, and the text of all its t runs is joined, so rich text split
// into runs reads as one string. The vector index is the number that a cell of type s holds.
std::vector<std::string> SharedStrings(const std::string& path) {
    std::vector<std::string> strings;
    QXmlStreamReader xml(Member(path, "xl/sharedStrings.xml", false));
    std::string current;
    bool in_item = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == u"si") {
            in_item = true;
            current.clear();
        } else if (in_item && xml.isStartElement() && xml.name() == u"t") {
            current += xml.readElementText().toStdString();
        } else if (xml.isEndElement() && xml.name() == u"si") {
            strings.push_back(current);
            in_item = false;
        }
    }
    CheckXml(xml, "xl/sharedStrings.xml");
    return strings;
}

// Only these built-in ids get a code; any other id, including 0 (General), gives "".
std::string BuiltInFormat(int id) {
    switch (id) {
        case 1:
            return "0";
        case 2:
            return "0.00";
        case 3:
            return "#,##0";
        case 4:
            return "#,##0.00";
        case 9:
            return "0%";
        case 10:
            return "0.00%";
        case 14:
            return "m/d/yy";
        case 20:
            return "h:mm";
        case 21:
            return "h:mm:ss";
        case 22:
            return "m/d/yy h:mm";
        default:
            return "";
    }
}

// Produces one code per xf inside cellXfs, in document order, so a cell's s attribute indexes the
// result directly; xf elements outside cellXfs are skipped by the flag. An xf looks up its id
// among the numFmt entries read so far, then among the built-ins.
std::vector<std::string> StyleFormats(const std::string& path) {
    std::map<int, std::string> custom;
    std::vector<std::string> formats;
    QXmlStreamReader xml(Member(path, "xl/styles.xml", true));
    bool in_cell_xfs = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == u"numFmt") {
            custom[xml.attributes().value("numFmtId").toInt()] =
                xml.attributes().value("formatCode").toString().toStdString();
        } else if (xml.isStartElement() && xml.name() == u"cellXfs") {
            in_cell_xfs = true;
        } else if (xml.isEndElement() && xml.name() == u"cellXfs") {
            in_cell_xfs = false;
        } else if (in_cell_xfs && xml.isStartElement() && xml.name() == u"xf") {
            const int id = xml.attributes().value("numFmtId").toInt();
            const auto found = custom.find(id);
            formats.push_back(found != custom.end() ? found->second : BuiltInFormat(id));
        }
    }
    CheckXml(xml, "xl/styles.xml");
    return formats;
}

// Independent of the C locale, which the application object sets from the
// environment.
double Number(const std::string& text) {
    // Text that QString cannot read whole as a number, such as "50,345" or "", leaves ok false and
    // throws instead of giving a partial value.
    bool ok = false;
    const double value = QString::fromStdString(text).toDouble(&ok);
    if (!ok) throw std::runtime_error("not a number: " + text);
    return value;
}

}  // namespace

// Letters are read as base 26 with digits 1 to 26: "AB12" gives column 1*26+2 = 28, and the result
// is {12, 28}, row first. Only uppercase letters count, and stoi throws when no digits follow.
std::pair<int, int> CellReference(const std::string& reference) {
    int column = 0;
    std::size_t i = 0;
    for (; i < reference.size() && reference[i] >= 'A' && reference[i] <= 'Z'; ++i)
        column = column * 26 + (reference[i] - 'A' + 1);
    return {std::stoi(reference.substr(i)), column};
}

const XlsxCell* XlsxSheet::At(int row, int column) const {
    const auto found = cells.find({row, column});
    return found != cells.end() ? &found->second : nullptr;
}

// The map is ordered by (row, column), so its last key holds the highest row.
int XlsxSheet::LastRow() const {
    return cells.empty() ? 0 : cells.rbegin()->first.first;
}

// An index past the table, or a negative style that wraps to a huge size_t, gives General's "".
std::string XlsxSheet::FormatOf(const XlsxCell& cell) const {
    const auto index = static_cast<std::size_t>(cell.style);
    return index < style_formats.size() ? style_formats[index] : std::string();
}

XlsxSheet ReadFirstSheet(const std::string& path) {
    XlsxSheet sheet;
    {
        QXmlStreamReader xml(Member(path, "xl/workbook.xml", true));
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && xml.name() == u"sheet")
                sheet.sheet_names.push_back(
                    xml.attributes().value("name").toString().toStdString());
        }
        CheckXml(xml, "xl/workbook.xml");
    }
    const std::vector<std::string> strings = SharedStrings(path);
    sheet.style_formats = StyleFormats(path);

    // Only the member named sheet1.xml is read, whatever sheet_names lists.
    QXmlStreamReader xml(Member(path, "xl/worksheets/sheet1.xml", true));
    while (!xml.atEnd()) {
        xml.readNext();
        // Each c element is consumed whole here, because the inner loop runs to its closing tag,
        // so the outer loop never sees a cell's children.
        if (!xml.isStartElement() || xml.name() != u"c") continue;
        const auto reference = CellReference(xml.attributes().value("r").toString().toStdString());
        const QString type = xml.attributes().value("t").toString();
        XlsxCell cell;
        cell.style = xml.attributes().value("s").toInt();
        bool has_value = false;
        while (!(xml.isEndElement() && xml.name() == u"c") && !xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && (xml.name() == u"v" || xml.name() == u"t")) {
                cell.text = xml.readElementText().toStdString();
                has_value = true;
            }
        }
        // A cell with a style but no v or t, such as a formatted blank, stays out of the map, and
        // At returns nullptr for it.
        if (!has_value) continue;
        // For type s the text is a shared-string index, and at() throws std::out_of_range when the
        // index is past the table. Any type not listed below, including none, is parsed as a
        // number.
        if (type == "s") {
            cell.kind = XlsxCell::Kind::Text;
            cell.text = strings.at(std::stoul(cell.text));
        } else if (type == "inlineStr" || type == "str") {
            cell.kind = XlsxCell::Kind::Text;
        } else if (type == "b") {
            cell.kind = XlsxCell::Kind::Boolean;
            cell.number = Number(cell.text);
        } else {
            cell.kind = XlsxCell::Kind::Number;
            cell.number = Number(cell.text);
        }
        sheet.cells[reference] = cell;
    }
    CheckXml(xml, "xl/worksheets/sheet1.xml");
    return sheet;
}

const ReadBackCell* ReadBackWorkbook::At(int row, int column) const {
    const auto found = cells.find({row, column});
    return found != cells.end() ? &found->second : nullptr;
}

// Runs the script named by TORVANE_WORKBOOK_READER on the workbook. A timeout, a crash, a nonzero
// exit with its stderr, or output that is not JSON each throw. The JSON object supplies sheets,
// cells (row, column, kind, value, format) and widths.
ReadBackWorkbook ReadWithOpenpyxl(const std::string& path) {
    // Debian's interpreter, which has the package: another one first on
    // the PATH may not.
    QProcess reader;
    reader.start("/usr/bin/python3", {TORVANE_WORKBOOK_READER, QString::fromStdString(path)});
    if (!reader.waitForFinished(60000))
        throw std::runtime_error("openpyxl did not finish reading " + path);
    if (reader.exitStatus() != QProcess::NormalExit || reader.exitCode() != 0)
        throw std::runtime_error("openpyxl cannot read " + path + ": " +
                                 reader.readAllStandardError().toStdString());
    QJsonParseError error;
    const QJsonObject read =
        QJsonDocument::fromJson(reader.readAllStandardOutput(), &error).object();
    if (error.error != QJsonParseError::NoError)
        throw std::runtime_error("the workbook reader's answer: " +
                                 error.errorString().toStdString());
    ReadBackWorkbook book;
    for (const QJsonValue name : read["sheets"].toArray())
        book.sheet_names.push_back(name.toString().toStdString());
    for (const QJsonValue item : read["cells"].toArray()) {
        const QJsonObject found = item.toObject();
        ReadBackCell cell;
        const QString kind = found["kind"].toString();
        const QJsonValue value = found["value"];
        cell.format = found["format"].toString().toStdString();
        // Numbers and booleans go into number, with true as 1. Every other kind keeps its value as
        // text and becomes Text unless it names a date or time kind.
        if (kind == "number") {
            cell.kind = ReadBackCell::Kind::Number;
            cell.number = value.toDouble();
        } else if (kind == "bool") {
            cell.kind = ReadBackCell::Kind::Boolean;
            cell.number = value.toBool() ? 1 : 0;
        } else {
            cell.kind = kind == "datetime" ? ReadBackCell::Kind::DateTime
                        : kind == "time"   ? ReadBackCell::Kind::Time
                        : kind == "date"   ? ReadBackCell::Kind::Date
                                           : ReadBackCell::Kind::Text;
            cell.text = value.toString().toStdString();
        }
        // A missing row or column reads as 0, and a repeated position overwrites the earlier cell.
        book.cells[{found["row"].toInt(), found["column"].toInt()}] = cell;
    }
    const QJsonObject widths = read["widths"].toObject();
    for (auto it = widths.begin(); it != widths.end(); ++it)
        book.widths[it.key().toStdString()] = it.value().toDouble();
    return book;
}

}  // namespace testing_support
