// The workbook layer read back by another program's way of reading it (unzip
// and the sheet XML): the visible fields of a dataset with their titles in
// the chosen row, one row per record, numbers, dates and truth values as
// such; the sheet-name and date-format rules; and a workbook replacing an
// old file only once it is complete.

#include "platform/excel/excel_export.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/dataset/data_source.h"
#include "platform/dataset/dataset.h"
#include "platform/dataset/field.h"
#include "platform/dataset/numeric_fields.h"
#include "platform/dataset/string_fields.h"
#include "platform/rtl/codec.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/format_settings.h"
#include "tests/engine/frontend/components/table_database_fixture.h"
#include "tests/support/platform/fake_clock.h"
#include "tests/support/platform/temp_dir.h"
#include "tests/support/qt/run_tool.h"
#include "tests/support/qt/xlsx_reader.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::XlsxCell;
using testing_support::XlsxSheet;

// Lists the names directly inside a folder, sorted so comparisons with an expected list do not
// depend on the order the file system returns them in.
std::vector<std::string> FolderContent(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Readings with every kind of cell: a hidden field, a lookup, a row of
// empty fields.
class ReadingsTable {
  public:
    // Both tables live in an in-memory database. Testers is created and filled first because the
    // lookup field of readings points at it.
    ReadingsTable() : db(testing_support::Kind::Memory) {
        testers = db.MakeTable("PRUEFER");
        testers->FieldDefs().Add("Code", db::TFieldType::ftInteger);
        testers->FieldDefs().Add("Pruefer", db::TFieldType::ftString, 20);
        testers->CreateTable();
        testers->Open();
        testers->AppendRecord({1, "J\xFCrgen"});

        readings = db.MakeTable("WerteStat");
        auto& defs = readings->FieldDefs();
        defs.Add("Nummer", db::TFieldType::ftAutoInc);
        defs.Add("LaufendeNr", db::TFieldType::ftSmallint);
        defs.Add("Haerte", db::TFieldType::ftFloat);
        defs.Add("Datum", db::TFieldType::ftDate);
        defs.Add("Zeit", db::TFieldType::ftTime);
        defs.Add("Ok", db::TFieldType::ftBoolean);
        defs.Add("Bemerk", db::TFieldType::ftString, 100);
        defs.Add("OperatorCode", db::TFieldType::ftInteger);
        readings->CreateTable();
        // Each definition gets a field object before Open, so display format, label and visibility
        // can be set on those fields and the lookup field can sit beside them.
        for (int i = 0; i < defs.Count(); ++i) readings->AddField(defs[i].CreateField());
        // The lookup shows the tester name for a record's OperatorCode by matching it against Code
        // in testers; OperatorCode 7 has no tester, so that reading's lookup stays empty.
        auto& lookup =
            readings->AddField<db::TStringField>("LookupPruefer", 20, db::TFieldKind::fkLookup);
        lookup.SetLookupDataSet(testers.get());
        lookup.SetKeyFields("OperatorCode");
        lookup.SetLookupKeyFields("Code");
        lookup.SetLookupResultField("Pruefer");
        // This display format reaches the sheet as the number format of the hardness cells.
        static_cast<db::TFloatField*>(readings->FieldByName("Haerte"))->SetDisplayFormat("0.00");
        readings->FieldByName("Haerte")->SetDisplayLabel("H\xE4rte [HV]");
        // Hidden fields are left out of the export, yet the hidden OperatorCode still drives the
        // lookup.
        readings->FieldByName("Nummer")->SetVisible(false);
        readings->FieldByName("OperatorCode")->SetVisible(false);
        readings->Open();
        const rtl::TDateTime day = rtl::EncodeDate(2025, 3, 14);
        const rtl::TDateTime time = rtl::EncodeTime(9, 26, 53, 0);
        for (int nr = 1; nr <= 3; ++nr) {
            readings->Append();
            readings->FieldByName("LaufendeNr")->SetAsInteger(nr);
            // Values such as 101.125 are exact in binary, so the sheet's numbers can be compared
            // with EXPECT_EQ.
            readings->FieldByName("Haerte")->SetAsFloat(100 + nr + 0.125);
            readings->FieldByName("Datum")->SetAsDateTime(day);
            readings->FieldByName("Zeit")->SetAsDateTime(time);
            readings->FieldByName("Ok")->SetAsBoolean(nr != 2);
            readings->FieldByName("Bemerk")->SetAsString(nr == 1 ? "Kante gepr\xFC"
                                                                   "ft"
                                                                 : "");
            readings->FieldByName("OperatorCode")->SetAsInteger(nr == 3 ? 7 : 1);
            readings->Post();
        }
        readings->Append();  // a reading of which nothing is known
        readings->Post();
        // The cursor is put on the second record so the test can check the export leaves it there.
        readings->SetRecNo(2);
    }

    // Declared first, the database is destroyed last; readings, which holds a lookup into testers,
    // is destroyed before testers.
    testing_support::TableDatabase db;
    std::unique_ptr<zeb::TZEBTable> testers;
    std::unique_ptr<zeb::TZEBTable> readings;
};

TEST(ExcelExport, VisibleFieldsOfEveryRowUnderTheirTitlesInTheChosenRows) {
    // Under these settings the expected date format is dd.mm.yyyy and the time format hh:mm:ss.
    rtl::ScopedFormatSettings german(rtl::FormatSettings::German());
    ReadingsTable table;
    TempDir dir;
    db::TDataSource source;
    source.SetDataSet(table.readings.get());
    int changes = 0;
    // The data source only observes: its counter shows how often attached controls would be
    // refreshed while the exporter walks the records.
    source.OnDataChange = [&changes](db::TDataSource&, db::TField*) { ++changes; };

    xls::TscExcelExport exporter;
    exporter.ResetToDefaults();
    exporter.WorksheetName = "Statistik";
    // Rows are one-based: titles go in row 12 and the three filled readings in rows 13 to 15,
    // while rows 1 to 11 stay empty.
    exporter.TitleRow = 12;
    exporter.FirstDataRow = 13;
    exporter.SetDataSet(table.readings.get());
    exporter.ExportDataset();
    // The name ends in .XLS, and the same reader used for the .xlsx files below reads it back.
    const std::string path = dir.File("A_1_3.XLS");
    exporter.SaveAs(path);
    // The exporter lets go of the dataset before the cursor position and control state are
    // checked.
    exporter.Disconnect();
    EXPECT_FALSE(exporter.Connected());
    EXPECT_EQ(table.readings->RecNo(), 2) << "the dataset is left on its record";
    EXPECT_FALSE(table.readings->ControlsDisabled());
    EXPECT_EQ(changes, 1) << "the controls show the dataset once, after the walk";

    const XlsxSheet sheet = testing_support::ReadFirstSheet(path);
    // The worksheet name set before the export is the only sheet in the workbook.
    EXPECT_EQ(sheet.sheet_names, std::vector<std::string>{"Statistik"});
    const std::vector<std::string> titles = {"LaufendeNr", "Härte [HV]", "Datum",        "Zeit",
                                             "Ok",         "Bemerk",     "LookupPruefer"};
    for (std::size_t c = 0; c < titles.size(); ++c) {
        // Columns follow the visible fields in order; the hidden Nummer before them leaves no gap,
        // so LaufendeNr is column 1.
        const XlsxCell* title = sheet.At(12, static_cast<int>(c) + 1);
        ASSERT_NE(title, nullptr) << c;
        EXPECT_EQ(title->kind, XlsxCell::Kind::Text);
        EXPECT_EQ(title->text, titles[c]);
    }
    EXPECT_EQ(sheet.At(12, 8), nullptr) << "hidden fields are not exported";
    // Every row above the title row stays empty in all eight columns checked.
    for (int row = 1; row < 12; ++row) {
        for (int column = 1; column <= 8; ++column) EXPECT_EQ(sheet.At(row, column), nullptr);
    }

    // Dates and times are written as the serial numbers the encoders return; only the number
    // format tells them apart.
    const double day = rtl::EncodeDate(2025, 3, 14);
    const double time = rtl::EncodeTime(9, 26, 53, 0);
    for (int nr = 1; nr <= 3; ++nr) {
        const int row = 12 + nr;
        SCOPED_TRACE(row);
        const XlsxCell* number = sheet.At(row, 1);
        const XlsxCell* hardness = sheet.At(row, 2);
        const XlsxCell* date = sheet.At(row, 3);
        const XlsxCell* clock = sheet.At(row, 4);
        const XlsxCell* ok = sheet.At(row, 5);
        ASSERT_TRUE(number && hardness && date && clock && ok);
        EXPECT_EQ(number->kind, XlsxCell::Kind::Number);
        EXPECT_EQ(number->number, nr);
        EXPECT_EQ(hardness->kind, XlsxCell::Kind::Number);
        EXPECT_EQ(hardness->number, 100 + nr + 0.125);
        EXPECT_EQ(sheet.FormatOf(*hardness), "0.00");
        EXPECT_EQ(date->kind, XlsxCell::Kind::Number);
        EXPECT_EQ(date->number, day);
        EXPECT_EQ(sheet.FormatOf(*date), "dd.mm.yyyy");
        EXPECT_EQ(clock->kind, XlsxCell::Kind::Number);
        // A time of day is a fraction of a day and may lose its last bits through the sheet XML,
        // hence the tolerance.
        EXPECT_NEAR(clock->number, time, 1e-9);
        EXPECT_EQ(sheet.FormatOf(*clock), "hh:mm:ss");
        EXPECT_EQ(ok->kind, XlsxCell::Kind::Boolean);
        // A truth value is stored as 1 or 0 in the cell's number.
        EXPECT_EQ(ok->number, nr != 2 ? 1 : 0);
    }
    ASSERT_NE(sheet.At(13, 6), nullptr);
    EXPECT_EQ(sheet.At(13, 6)->text, "Kante geprüft");
    EXPECT_EQ(sheet.At(14, 6), nullptr) << "an empty text is an empty cell";
    ASSERT_NE(sheet.At(13, 7), nullptr);
    EXPECT_EQ(sheet.At(13, 7)->text, "Jürgen");
    EXPECT_EQ(sheet.At(15, 7), nullptr) << "a lookup that finds nothing";
    // The fourth reading holds nothing: its row has no cells.
    for (int column = 1; column <= 7; ++column) EXPECT_EQ(sheet.At(16, column), nullptr);
    // The last row is 15, not 16, because the empty fourth reading adds no row.
    EXPECT_EQ(sheet.LastRow(), 15);
}

TEST(ExcelExport, DefaultsPutTheTitlesInRowOneAndNothingToSaveIsAnError) {
    ReadingsTable table;
    TempDir dir;
    xls::TscExcelExport exporter;
    // Before any export there is nothing to save, so SaveAs throws and writes no file; the last
    // check confirms that.
    EXPECT_THROW(exporter.SaveAs(dir.File("none.xlsx")), xls::EExcelError);
    EXPECT_THROW(exporter.ExportDataset(), xls::EExcelError) << "no dataset";
    exporter.TitleRow = 12;
    // ResetToDefaults undoes the TitleRow set just before it: titles go to row 1, data starts in
    // row 2 and the sheet is named Sheet1.
    exporter.ResetToDefaults();
    exporter.SetDataSet(table.readings.get());
    exporter.ExportDataset();
    exporter.SaveAs(dir.File("list.xlsx"));
    const XlsxSheet sheet = testing_support::ReadFirstSheet(dir.File("list.xlsx"));
    EXPECT_EQ(sheet.sheet_names, std::vector<std::string>{"Sheet1"});
    ASSERT_NE(sheet.At(1, 1), nullptr);
    EXPECT_EQ(sheet.At(1, 1)->text, "LaufendeNr");
    ASSERT_NE(sheet.At(2, 1), nullptr);
    EXPECT_EQ(sheet.At(2, 1)->number, 1);
    EXPECT_FALSE(fs::exists(dir.File("none.xlsx")));
}

TEST(ExcelWorkbook, SheetNamesAndDateFormatsExcelAccepts) {
    const std::pair<const char*, const char*> names[] = {
        {"Statistik", "Statistik"},
        {"a/b\\c[d]e:f*g?h", "a_b_c_d_e_f_g_h"},
        {"", "Sheet1"},
        {"'quoted'", "quoted"},
        {"Messreihen mit einem sehr langen Namen", "Messreihen mit einem sehr lange"},
    };
    for (const auto& [name, valid] : names) EXPECT_EQ(xls::ValidSheetName(name), valid) << name;

    // Each case gives a format, the date separator, the time separator and the expected number
    // format. In the format, / stands for the date separator and : for the time separator; nn
    // becomes mm, AMPM becomes AM/PM, zzz becomes 000, and double-quoted text is kept as it is.
    const std::tuple<const char*, char, char, const char*> formats[] = {
        {"dd.mm.yyyy", '.', ':', "dd.mm.yyyy"},      {"M/d/yyyy", '/', ':', "M/d/yyyy"},
        {"dd/mm/yyyy", '-', ':', "dd-mm-yyyy"},      {"hh:nn:ss", '.', ':', "hh:mm:ss"},
        {"h:mm:ss AMPM", '/', '.', "h.mm.ss AM/PM"}, {"hh:nn:ss.zzz", '.', ':', "hh:mm:ss.000"},
        {"dd\"d\"mm", '.', ':', "dd\"d\"mm"},
    };
    for (const auto& [format, date, time, excel] : formats)
        EXPECT_EQ(xls::ExcelDateTimeFormat(format, date, time), excel) << format;
}

// Builds a two-column sheet with the given number of rows: Nr counts from 0, and Wert is a
// scattered value shown with three decimals. Index 1, for example, gives 7919 % 10007 / 3.0, about
// 2639.667.
xls::TSheet NumbersSheet(int rows) {
    xls::TSheet sheet;
    sheet.Name = "Zahlen";
    sheet.Columns = {{"Nr", ""}, {"Wert", "0.000"}};
    for (int i = 0; i < rows; ++i)
        sheet.Rows.push_back({static_cast<double>(i), (i * 7919 % 10007) / 3.0});
    return sheet;
}

// The C library's number formatting (LC_NUMERIC) of a German station while
// it lives; the test fails when the machine lacks the locale
// (scripts/install_deps.sh generates it).
class ScopedGermanNumbers {
  public:
    // Copies the name of the current numeric locale before switching, since the string setlocale
    // returns may be overwritten by its next call.
    ScopedGermanNumbers() : saved_(std::setlocale(LC_NUMERIC, nullptr)) {
        // A failed switch leaves the locale unchanged; Set reports it so the test can stop with a
        // clear message.
        set_ = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    }
    // Restores the saved locale even when an assertion ended the test early.
    ~ScopedGermanNumbers() { std::setlocale(LC_NUMERIC, saved_.c_str()); }
    ScopedGermanNumbers(const ScopedGermanNumbers&) = delete;
    ScopedGermanNumbers& operator=(const ScopedGermanNumbers&) = delete;
    bool Set() const { return set_; }

  private:
    std::string saved_;
    bool set_ = false;
};

TEST(ExcelWorkbook, NumbersTimesAndWidthsReadTheSameUnderALocaleWithADecimalComma) {
    const ScopedGermanNumbers german;
    ASSERT_TRUE(german.Set()) << "the locale de_DE.UTF-8 is missing";
    // This first proves the switch took effect: the C library now prints 0.5 as 0,5, so a writer
    // that formatted numbers through it would put commas into the XML.
    char shown[16];
    std::snprintf(shown, sizeof shown, "%.1f", 0.5);
    ASSERT_STREQ(shown, "0,5") << "the C library writes a decimal comma now";

    xls::TSheet sheet;
    sheet.Name = "Werte";
    sheet.Columns = {{"Kraft", "0.00"}, {"Zeit", "hh:mm:ss"}, {"Bemerkung", ""}};
    // These are values close to a rounding edge in the 0.00 format, plus a fraction of a day. The
    // last one times 86400 seconds is about 27339.66, which is 7 h 35 min 39 s.
    const double values[] = {50.345, -0.435, 1.005, 999.995, 0.3164312962962963};
    // Each value goes into both the number column and the time column.
    for (double value : values) sheet.Rows.push_back({value, value, std::string("gemessen")});
    TempDir dir;
    const std::string path = dir.File("Werte.xls");
    xls::WriteWorkbook(path, sheet);

    // Read by another program's reader: a "50,345" it would refuse, as
    // spreadsheet programs misread it (50).
    const testing_support::ReadBackWorkbook book = testing_support::ReadWithOpenpyxl(path);
    for (std::size_t i = 0; i < std::size(values); ++i) {
        // Row 1 holds the titles, so value index 0 sits in row 2 and index 4 in row 6.
        const int row = static_cast<int>(i) + 2;
        const auto* value = book.At(row, 1);
        ASSERT_NE(value, nullptr) << row;
        EXPECT_EQ(value->number, values[i]);
    }
    // The part of a day as its time (LibreOffice read 00:00:00).
    const auto* time = book.At(6, 2);
    ASSERT_NE(time, nullptr);
    EXPECT_EQ(time->kind, testing_support::ReadBackCell::Kind::Time);
    // Only the first eight characters are compared, so any fraction after the 39 seconds is
    // ignored.
    EXPECT_EQ(time->text.substr(0, 8), "07:35:39");
    ASSERT_EQ(book.widths.size(), 3u);
    // Each of the three columns must be wider than 8.43, the default column width in Excel.
    for (const auto& [column, width] : book.widths) EXPECT_GT(width, 8.43) << column;
    // The process's own formatting is left as it was.
    std::snprintf(shown, sizeof shown, "%.1f", 0.5);
    EXPECT_STREQ(shown, "0,5");
}

// Files written while it lives may grow to limit bytes; a write past it fails
// (EFBIG) instead of ending the process.
class ScopedFileSizeLimit {
  public:
    // SIGXFSZ is ignored first, so passing the limit fails the write instead of ending the
    // process. Only the soft limit is lowered, so the hard limit still allows restoring the old
    // value afterwards.
    explicit ScopedFileSizeLimit(rlim_t limit) {
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old_);
        rlimit limited = old_;
        limited.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    // Undoes the constructor's steps in reverse order: first the limit, then the signal handler.
    ~ScopedFileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, old_handler_);
    }

  private:
    rlimit old_{};
    void (*old_handler_)(int) = nullptr;
};

TEST(ExcelWorkbook, IsDatedByTheGivenClockSoTheSameSheetAtTheSameTimeIsTheSameFile) {
    TempDir dir;
    testing_support::FakeClock clock;  // 2004-05-06 12:00:00, local time
    const std::string first = dir.File("erste.xlsx");
    const std::string second = dir.File("zweite.xlsx");
    // The same clock gives the same creation time, so two writes of equal sheets must produce
    // byte-identical files.
    xls::WriteWorkbook(first, NumbersSheet(3), clock);
    const std::string properties = testing_support::RunTool(
        "unzip", {"-p", QString::fromStdString(first), "docProps/core.xml"});
    // Only the prefix up to the day's first digit is matched, so the time and the way local time
    // is rendered may vary.
    EXPECT_NE(properties.find("<dcterms:created xsi:type=\"dcterms:W3CDTF\">2004-05-0"),
              std::string::npos)
        << properties;
    xls::WriteWorkbook(second, NumbersSheet(3), clock);
    EXPECT_EQ(testing_support::ReadFile(second), testing_support::ReadFile(first));
}

TEST(ExcelWorkbook, ReplacesTheOldFileOnlyWhenTheNewOneIsComplete) {
    TempDir dir;
    const std::string path = dir.File("Werte.XLS");
    testing_support::WriteFile(path, "the workbook of yesterday");
    // These unusual access rights let the last part check that the new file takes them over.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    // The disk fills up while the workbook is written.
    {
        // 4096 bytes is far less than a 5000-row workbook needs, so the write fails partway
        // through.
        ScopedFileSizeLimit limit(4096);
        EXPECT_THROW(xls::WriteWorkbook(path, NumbersSheet(5000)), xls::EExcelError);
    }
    // The old contents survive and no temporary file remains, which shows the new workbook is not
    // written into the target file itself.
    EXPECT_EQ(testing_support::ReadFile(path), "the workbook of yesterday");
    EXPECT_EQ(FolderContent(dir.path()), std::vector<std::string>{"Werte.XLS"})
        << "no half-built file is left behind";

    // A sheet that does not fit is refused before anything is written.
    xls::TSheet wide = NumbersSheet(1);
    // Both sheets would place their last cell past the maximum column or row, so each is refused.
    wide.FirstColumn = xls::kMaxColumns;
    EXPECT_THROW(xls::WriteWorkbook(path, wide), xls::EExcelError);
    xls::TSheet long_sheet = NumbersSheet(3);
    long_sheet.FirstDataRow = xls::kMaxRows - 1;
    EXPECT_THROW(xls::WriteWorkbook(path, long_sheet), xls::EExcelError);
    EXPECT_EQ(testing_support::ReadFile(path), "the workbook of yesterday");

    // A folder standing under the chosen name stays, and nothing is left beside it.
    const std::string folder_path = dir.File("Ordner.XLS");
    // Writing to a path that is a folder fails; the folder is neither replaced nor joined by a
    // leftover file.
    fs::create_directory(folder_path);
    EXPECT_THROW(xls::WriteWorkbook(folder_path, NumbersSheet(2)), xls::EExcelError);
    EXPECT_TRUE(fs::is_directory(folder_path));
    EXPECT_EQ(FolderContent(dir.path()), (std::vector<std::string>{"Ordner.XLS", "Werte.XLS"}));

    // Complete, it takes the old file's place and its access rights.
    xls::WriteWorkbook(path, NumbersSheet(5000));
    // PK opens every zip archive, so the target now holds a workbook in place of the old text.
    EXPECT_EQ(testing_support::ReadFile(path).substr(0, 2), "PK");
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const XlsxSheet sheet = testing_support::ReadFirstSheet(path);
    // 5000 data rows under one title row end at row 5001; its Wert comes from index 4999 and keeps
    // the column's number format.
    EXPECT_EQ(sheet.LastRow(), 5001);
    ASSERT_NE(sheet.At(5001, 2), nullptr);
    EXPECT_DOUBLE_EQ(sheet.At(5001, 2)->number, (4999 * 7919 % 10007) / 3.0);
    EXPECT_EQ(sheet.FormatOf(*sheet.At(5001, 2)), "0.000");
    EXPECT_EQ(FolderContent(dir.path()), (std::vector<std::string>{"Ordner.XLS", "Werte.XLS"}));

    // A folder that does not exist: nothing can be made there.
    EXPECT_THROW(xls::WriteWorkbook(dir.File("missing/Werte.XLS"), NumbersSheet(2)),
                 xls::EExcelError);
}

}  // namespace
