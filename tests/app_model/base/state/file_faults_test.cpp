// What the station says about its files: the engine's failures it can name
// (a full disk, a missing permission for a file or its folder, a read-only
// disk, a file another program holds, a damaged file) in its own words in
// the tester's language, naming the file, with the engine's code; every
// other failure with its own text. And the write rights it checks before it
// works on a data file.

#include "app/base/state/file_faults.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "app/base/state/app_state.h"
#include "engine/core/error_codes.h"
#include "engine/core/zeb_exception.h"
#include "engine/frontend/components/engine_error.h"
#include "platform/rtl/codec.h"
#include "tests/support/platform/temp_dir.h"

namespace file_faults_test {

using app::TFileFault;

std::string Ansi(const char* utf8) {
    return rtl::Utf8ToAnsi(utf8);
}

struct Named {
    const char* name;
    std::exception_ptr failure;
    const char* german;   // the start of the text, UTF-8
    const char* english;  // the same in English
    std::string file;     // named in the text
    const char* code;     // the engine's code after it
};

TEST(FailureText, NamesWhatHappenedToWhichFileInTheTestersLanguage) {
    testing_support::TempDir dir;
    const std::string data = dir.File("standard.zeb");
    testing_support::WriteFile(data, "x");
    const std::string journal = data + ".rollback";
    using zeb::EZEBFileError;
    namespace error = zeb::storage_error;
    auto file_error = [](const zeb::TZEBErrorCode& code, rtl::FormatArgs args,
                         const std::string& file, int os_error) {
        return std::make_exception_ptr(EZEBFileError(code, args).OfFile(file, os_error));
    };
    auto damaged = [&] {
        zeb::EZEBException e(error::kFileSignatureInvalid, {"xxxx", "ZEB"});
        e.SetFile(data);
        return std::make_exception_ptr(e);
    }();
    const Named cases[] = {
        {"full_disk_at_the_journal",
         file_error(error::kJournalFileFailed, {"write", journal, ENOSPC, "No space"}, journal,
                    ENOSPC),
         "Der Datenträger ist voll", "The disk is full", journal, "20252"},
        {"quota_spent",
         file_error(error::kFileNotTruncated, {data, 1, EDQUOT, "Quota"}, data, EDQUOT),
         "Der Datenträger ist voll", "The disk is full", data, "30370"},
        // The journal could not be made: the folder's right is missing.
        {"journal_not_made",
         file_error(error::kJournalNotCreated, {journal, EACCES, "Permission"}, journal, EACCES),
         "Das Programm hat kein Schreibrecht für den Ordner",
         "The program has no right to write to the folder", dir.path().string(), "20252"},
        {"file_not_writable",
         file_error(error::kFileNotOpened, {data, EACCES, "Permission"}, data, EACCES),
         "Das Programm hat kein Schreibrecht für die Datei",
         "The program has no right to write the file", data, "30364"},
        {"read_only_disk",
         file_error(error::kFileNotFlushed, {data, EROFS, "Read-only"}, data, EROFS),
         "Die Datei liegt auf einem schreibgeschützten Datenträger",
         "The file lies on a read-only disk", data, "30379"},
        {"held_at_open",
         file_error(error::kFileNotOpened, {data, EAGAIN, "Unavailable"}, data, EAGAIN),
         "Die Datei wird von einem anderen Torvane-Programm benutzt",
         "The file is in use by another Torvane program", data, "30364"},
        {"damaged", damaged, "Die Datei ist beschädigt", "The file is damaged", data, "10470"},
    };
    app::ScopedAppState state;
    for (const Named& c : cases) {
        SCOPED_TRACE(c.name);
        for (const int language : {1, 2}) {
            app::State().LanguageCode = language;
            const std::string text = app::FailureText(c.failure, app::State().LanguageCode);
            EXPECT_EQ(text.rfind(Ansi(language == 1 ? c.german : c.english), 0), 0u) << text;
            EXPECT_NE(text.find("\n\n" + c.file + "\n\n"), std::string::npos) << text;
            const std::string code = std::string(language == 1 ? "Fehler " : "Error ") + c.code;
            EXPECT_EQ(text.substr(text.size() - code.size()), code) << text;
            // None of the engine's English for people who are not its developers.
            EXPECT_EQ(text.find("ErrorCode"), std::string::npos) << text;
            EXPECT_EQ(text.find("Native error"), std::string::npos) << text;
        }
    }
}

TEST(FailureText, KeepsTheTextOfWhatItCannotName) {
    app::ScopedAppState state;
    namespace error = zeb::storage_error;
    // An engine error of no file, a file error of another cause, the
    // dataset layer's error, and the library's.
    const zeb::EZEBException sql(30330, "Constraint 'C_PK$MainID' violated");
    EXPECT_EQ(app::FailureText(std::make_exception_ptr(sql), app::State().LanguageCode),
              sql.Message());
    // A change on a connection that only reads: held elsewhere, or asked to
    // read only, or read-only itself; which one, the engine does not tell.
    const zeb::EZEBException reads_only(error::kSharedFileReadOnly, {"/d/x.zeb"});
    EXPECT_EQ(app::FailureText(std::make_exception_ptr(reads_only), app::State().LanguageCode),
              reads_only.Message());
    const auto io = zeb::EZEBFileError(error::kFileNotFlushed, {"/d/x.zeb", EIO, "I/O error"})
                        .OfFile("/d/x.zeb", EIO);
    EXPECT_EQ(app::FailureText(std::make_exception_ptr(io), app::State().LanguageCode),
              io.Message());
    const zeb::EZEBEngineError record(-8, "text");
    EXPECT_EQ(app::FailureText(std::make_exception_ptr(record), app::State().LanguageCode),
              record.Message());
    EXPECT_EQ(app::FailureText(std::make_exception_ptr(std::runtime_error("caf\xc3\xa9")),
                               app::State().LanguageCode),
              "caf\xe9");
    EXPECT_EQ(app::FailureText(nullptr, app::State().LanguageCode), "");
}

TEST(MissingWriteRight, FindsWhatKeepsTheStationFromWritingAFile) {
    testing_support::TempDir dir;
    const std::string file = dir.File("standard.zeb");
    EXPECT_EQ(app::MissingWriteRight(file), std::nullopt) << "a missing file takes its own road";
    testing_support::WriteFile(file, "x");
    EXPECT_EQ(app::MissingWriteRight(file), std::nullopt);
    // Marked read-only: opened for reading only, whoever opens it.
    ::chmod(file.c_str(), 0444);
    EXPECT_EQ(app::MissingWriteRight(file), TFileFault::ReadOnlyFile);
    ::chmod(file.c_str(), 0644);
    if (::geteuid() == 0) GTEST_SKIP() << "the superuser may write to any folder";
    // No journal can be made beside it.
    ::chmod(dir.path().c_str(), 0555);
    EXPECT_EQ(app::MissingWriteRight(file), TFileFault::NoFolderRight);
    ::chmod(dir.path().c_str(), 0755);
}

TEST(FileFaultText, NamesTheFolderWhereTheRightToMakeFilesIsMissing) {
    const std::string text =
        app::FileFaultText(TFileFault::NoFolderRight, "/st/Data/standard.zeb", 1);
    EXPECT_NE(text.find("\n\n/st/Data"), std::string::npos) << text;
    EXPECT_EQ(text.find("standard.zeb"), std::string::npos) << text;
    // A path with an umlaut, as the system has it (UTF-8), shows in the
    // station's 8-bit text.
    EXPECT_NE(app::FileFaultText(TFileFault::Damaged,
                                 "/st/Pr\xc3\xbc"
                                 "fung.zeb",
                                 2)
                  .find("/st/Pr\xfc"
                        "fung.zeb"),
              std::string::npos);
}

}  // namespace file_faults_test
