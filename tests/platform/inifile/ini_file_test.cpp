// The settings file: names kept as written and in file order, the defaults of
// missing and broken values, the encodings, and a replacement that never
// loses the old file.

#include "platform/inifile/ini_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "platform/rtl/format_settings.h"
#include "tests/support/platform/temp_dir.h"

namespace {

using ini::TIniFile;
using ini::TMemIniFile;

using testing_support::ReadFile;
using testing_support::WriteFile;

// Reads on a missing file return the caller's default for each type, and they do not create the
// file.
TEST(IniFile, MissingFileGivesDefaultsAndTheFirstWriteCreatesIt) {
    testing_support::TempDir dir;
    const std::string path = dir.File("userforms.ini");
    TIniFile file(path);
    EXPECT_EQ(file.ReadString("LastDir", "DataDir", "none"), "none");
    EXPECT_EQ(file.ReadInteger("Mes", "Height", 531), 531);
    EXPECT_TRUE(file.ReadBool("Settings", "Korr", true));
    EXPECT_DOUBLE_EQ(file.ReadFloat("MCType", "MCPlusGrad", 2.0), 2.0);
    EXPECT_FALSE(std::filesystem::exists(path));

    // The first write creates the file, holding only that section and key.
    file.WriteInteger("Mes", "Height", 600);
    // Expects LF line ends with no spaces around '='.
    EXPECT_EQ(ReadFile(path), "[Mes]\nHeight=600\n");
}

TEST(IniFile, NamesWithBlanksSlashesAndUmlautsRoundTripInFileOrder) {
    testing_support::TempDir dir;
    const std::string path = dir.File("Motor.ini");
    {
        TIniFile file(path);
        file.WriteString("Schnittstelle am PC", "Port/Nr", "3");
        file.WriteString("der kleinste Schritt in mm", "Größe", "0,01");
        // The second key for "Schnittstelle am PC" is written after another section was added, yet
        // it lands in its own section below "Port/Nr".
        file.WriteString("Schnittstelle am PC", "Baud rate", "9600");
        file.WriteString("Setup", "Z", "last");
    }
    // Sections stay in the order they were first written. Blanks, the slash, the comma and umlauts
    // are written with no quoting or escaping.
    EXPECT_EQ(ReadFile(path),
              "[Schnittstelle am PC]\nPort/Nr=3\nBaud rate=9600\n"
              "[der kleinste Schritt in mm]\nGröße=0,01\n[Setup]\nZ=last\n");
    TMemIniFile file(path);
    rtl::TStringList list;
    file.ReadSections(list);
    // Three sections are expected, though only the first two names are checked.
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list[0], "Schnittstelle am PC");
    EXPECT_EQ(list[1], "der kleinste Schritt in mm");
    file.ReadSection("Schnittstelle am PC", list);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list[0], "Port/Nr");
    EXPECT_EQ(list[1], "Baud rate");
    EXPECT_EQ(file.ReadString("der kleinste Schritt in mm", "Größe", ""), "0,01");
    // Names match without regard to case, umlauts included.
    EXPECT_EQ(file.ReadString("SCHNITTSTELLE AM PC", "port/nr", ""), "3");
    // "GRÖSSE" spells ß as SS, and matching does not treat those as equal, so the default "x"
    // comes back.
    EXPECT_EQ(file.ReadString("der kleinste Schritt in mm", "GRÖSSE", "x"), "x");
    // Upper-case Ö matches the stored ö.
    EXPECT_EQ(file.ReadString("der kleinste Schritt in mm", "GRÖßE", ""), "0,01");
}

TEST(IniFile, UnchangedLinesStayByteForByte) {
    testing_support::TempDir dir;
    const std::string path = dir.File("userforms.ini");
    // Hand-written content with CRLF line ends, a comment, spaces around '=', an indented key, a
    // blank line and a line without '='.
    const std::string original =
        "; written by hand\r\n[Mes]\r\nHeight = 531 \r\n  Top=53\r\n\r\n[AF]\r\nLeft=666\r\n"
        "orphan line\r\n";
    WriteFile(path, original);
    TIniFile file(path);
    // Blanks around the value are trimmed, so "Height = 531 " reads as 531.
    EXPECT_EQ(file.ReadInteger("Mes", "Height", 0), 531);
    EXPECT_EQ(file.ReadInteger("Mes", "Top", 0), 53);
    // A new key goes after the last key line of its section, before the blank line that comes
    // ahead of [AF].
    file.WriteInteger("Mes", "Width", 480);
    // The lower-case names find "Mes" and "Top". Only that one line is rebuilt: it keeps the
    // stored spelling "Top" but loses its indent. Every other line keeps its bytes and CRLF.
    file.WriteInteger("mes", "top", 54);
    EXPECT_EQ(ReadFile(path),
              "; written by hand\r\n[Mes]\r\nHeight = 531 \r\nTop=54\r\nWidth=480\r\n\r\n[AF]\r\n"
              "Left=666\r\norphan line\r\n");
}

TEST(IniFile, BrokenValuesGiveTheDefault) {
    testing_support::TempDir dir;
    const std::string path = dir.File("userforms.ini");
    WriteFile(path,
              "[Mes]\nHeight=abc\nTop=\nWidth=12x\nLeft=$1F\n[Settings]\nLogFile=yes\nKorr=2\n"
              "[MCType]\nMCPlusGrad=zwei\nType=\"3\"\n");
    TMemIniFile file(path);
    EXPECT_EQ(file.ReadInteger("Mes", "Height", 531), 531);
    EXPECT_EQ(file.ReadInteger("Mes", "Top", 53), 53);
    EXPECT_EQ(file.ReadInteger("Mes", "Width", 480), 480);
    // A '$' prefix marks hex, so $1F reads as 31.
    EXPECT_EQ(file.ReadInteger("Mes", "Left", 0), 31);
    // "yes" does not read as true.
    EXPECT_FALSE(file.ReadBool("Settings", "LogFile", false));
    // The integer 2 reads as true.
    EXPECT_TRUE(file.ReadBool("Settings", "Korr", false));
    EXPECT_DOUBLE_EQ(file.ReadFloat("MCType", "MCPlusGrad", 2.0), 2.0);
    // The quotes are removed before parsing, so "3" reads as 3.
    EXPECT_EQ(file.ReadInteger("MCType", "Type", 2), 3);
}

TEST(IniFile, FloatsUseTheLocalesDecimalSeparator) {
    testing_support::TempDir dir;
    const std::string path = dir.File("userforms.ini");
    {
        rtl::ScopedFormatSettings german(rtl::FormatSettings::German());
        TIniFile file(path);
        file.WriteFloat("MCType", "MCPlusGrad", 2.5);
        EXPECT_EQ(ReadFile(path), "[MCType]\nMCPlusGrad=2,5\n");
        // A second object reads what TIniFile wrote, under the same German settings.
        EXPECT_DOUBLE_EQ(TMemIniFile(path).ReadFloat("MCType", "MCPlusGrad", 0), 2.5);
    }
    rtl::ScopedFormatSettings english(rtl::FormatSettings::English());
    // A comma is not a decimal separator in English: the default.
    EXPECT_DOUBLE_EQ(TMemIniFile(path).ReadFloat("MCType", "MCPlusGrad", 7), 7);
    TIniFile file(path);
    file.WriteFloat("MCType", "MCPlusGrad", 2.5);
    EXPECT_EQ(ReadFile(path), "[MCType]\nMCPlusGrad=2.5\n");
}

TEST(IniFile, PortableFloatsAreWrittenWithAPointAndReadWithEitherSeparator) {
    testing_support::TempDir dir;
    const std::string path = dir.File("userforms.ini");
    // Under both German and English settings the portable write gives a point.
    for (const auto& format : {rtl::FormatSettings::German(), rtl::FormatSettings::English()}) {
        rtl::ScopedFormatSettings scoped(format);
        TIniFile file(path);
        file.WritePortableFloat("MCType", "MCPlusGrad", 2.5);
        EXPECT_EQ(ReadFile(path), "[MCType]\nMCPlusGrad=2.5\n");
    }
    struct Case {
        const char* written;
        double read;
    };
    // Each case pairs the stored text with the expected result; 7 is the default, so a 7 here
    // means the text was rejected.
    for (const Case& c : {Case{"2.5", 2.5}, Case{"2,5", 2.5}, Case{"-0.125", -0.125},
                          Case{"2,5,1", 7}, Case{"", 7}, Case{"zwei", 7}}) {
        WriteFile(path, std::string("[MCType]\nMCPlusGrad=") + c.written + "\n");
        for (const auto& format : {rtl::FormatSettings::German(), rtl::FormatSettings::English()}) {
            rtl::ScopedFormatSettings scoped(format);
            // Each case is read under both settings, so the result must not depend on the locale.
            EXPECT_DOUBLE_EQ(TMemIniFile(path).ReadPortableFloat("MCType", "MCPlusGrad", 7), c.read)
                << c.written;
        }
    }
}

TEST(IniFile, Windows1252BytesReadAsTheirCharacters) {
    testing_support::TempDir dir;
    const std::string path = dir.File("userforms.ini");
    // "Prüfung" and "Größe" as an old editor saved them, beside UTF-8 "ü".
    WriteFile(path,
              "[Pr\xFC"
              "fung]\nGr\xF6\xDF"
              "e=\xE4\n[neu]\nk=\xC3\xBC\n");
    TIniFile file(path);
    // The Windows-1252 bytes in the section and key names are read as characters, so a UTF-8
    // lookup finds them. The UTF-8 value in [neu] is read unchanged.
    EXPECT_EQ(file.ReadString("Prüfung", "Größe", ""), "ä");
    EXPECT_EQ(file.ReadString("neu", "k", ""), "ü");
    // Changing one key rewrites the whole file, including the untouched [Prüfung] lines.
    file.WriteString("neu", "k", "ö");
    // Written back as UTF-8 throughout.
    EXPECT_EQ(ReadFile(path), "[Prüfung]\nGröße=ä\n[neu]\nk=ö\n");
}

TEST(IniFile, LineBreaksInNamesOrValuesAreRefused) {
    testing_support::TempDir dir;
    const std::string path = dir.File("userforms.ini");
    TIniFile file(path);
    file.WriteString("LastDir", "DataDir", "/data/a.zeb");
    // Written as it stands, this value would add a [Settings] section and a Korr key on the next
    // read, so the write throws.
    EXPECT_THROW(file.WriteString("LastDir", "DataDir", "/x\n[Settings]\nKorr=1"),
                 ini::EIniFileError);
    // A ']' in a section name, an '=' in a key name and an empty key name are refused as well.
    EXPECT_THROW(file.WriteString("Last]Dir", "DataDir", "x"), ini::EIniFileError);
    EXPECT_THROW(file.WriteString("LastDir", "Data=Dir", "x"), ini::EIniFileError);
    EXPECT_THROW(file.WriteString("LastDir", "", "x"), ini::EIniFileError);
    // After the four refused writes the file still holds only the first value, so a refusal writes
    // nothing.
    EXPECT_EQ(ReadFile(path), "[LastDir]\nDataDir=/data/a.zeb\n");
}

TEST(IniFile, EraseAndDeleteAndBufferedWrites) {
    testing_support::TempDir dir;
    const std::string path = dir.File("userforms.ini");
    WriteFile(path, "[A]\nx=1\ny=2\n[B]\nz=3\n");
    TMemIniFile file(path);
    // TMemIniFile keeps all three changes in memory and only sets Modified.
    file.DeleteKey("A", "x");
    file.EraseSection("B");
    file.WriteString("C", "w", "4");
    EXPECT_TRUE(file.Modified());
    EXPECT_EQ(ReadFile(path), "[A]\nx=1\ny=2\n[B]\nz=3\n");
    // UpdateFile writes all the buffered changes at once. The erased section loses its header, and
    // the new section is appended at the end.
    file.UpdateFile();
    EXPECT_EQ(ReadFile(path), "[A]\ny=2\n[C]\nw=4\n");
    EXPECT_TRUE(file.ValueExists("A", "y"));
    EXPECT_FALSE(file.SectionExists("B"));
}

TEST(IniFile, AnUnreadableFileIsNeverReplaced) {
    // Root ignores permission bits, so mode 0200 would not stop the read.
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    testing_support::TempDir dir;
    const std::string path = dir.File("userforms.ini");
    WriteFile(path, "[Mes]\nHeight=1\n");
    ::chmod(path.c_str(), 0200);
    TIniFile file(path);
    // The file is write-only, so the read fails and returns the default.
    EXPECT_EQ(file.ReadInteger("Mes", "Height", 531), 531);
    // Writing to a file it could not read would lose the Height line, so the write throws instead.
    EXPECT_THROW(file.WriteInteger("Mes", "Top", 2), ini::EIniFileError);
    ::chmod(path.c_str(), 0600);
    EXPECT_EQ(ReadFile(path), "[Mes]\nHeight=1\n");
}

TEST(IniFile, AFailedWriteLeavesTheOldFile) {
    testing_support::TempDir dir;
    const std::string path = dir.File("userforms.ini");
    WriteFile(path, "[Mes]\nHeight=1\n");
    TIniFile file(path);
    {
        // A file size limit makes the write of the new file fail (a full disk).
        struct rlimit saved {};
        ::getrlimit(RLIMIT_FSIZE, &saved);
        // Going over RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default; ignoring it
        // makes the write fail with an error instead.
        auto* const saved_handler = ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = saved;
        // The old file is 15 bytes, while the new one would be 6 + 7 + 100 + 1 = 114 bytes, which
        // is over the 32-byte limit.
        small.rlim_cur = 32;
        ::setrlimit(RLIMIT_FSIZE, &small);
        EXPECT_THROW(file.WriteString("Mes", "Height", std::string(100, '9')), ini::EIniFileError);
        ::setrlimit(RLIMIT_FSIZE, &saved);
        ::signal(SIGXFSZ, saved_handler);
    }
    // The old content survives, so the new content was not written over the old file in place.
    EXPECT_EQ(ReadFile(path), "[Mes]\nHeight=1\n");
    // No half-written file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
}

}  // namespace
