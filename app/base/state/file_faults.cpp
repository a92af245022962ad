/*
 * Turns file failures into the station's own two-language messages, with the file or folder named.
 * FailureText asks the engine to describe a caught failure, FaultOf maps its cause onto a
 * TFileFault, and FileFaultText builds the text from TextsOf's pair. MissingWriteRight checks a
 * data file before use with the same fault kinds, so both paths end in the same words. The
 * remaining functions give the fixed follow-up lines. Every literal is UTF-8 and becomes 8-bit
 * only through InLanguage.
 */
#include "app/base/state/file_faults.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "engine/frontend/components/failure_cause.h"
#include "platform/rtl/codec.h"
#include "platform/rtl/exceptions.h"

namespace app {

namespace {

struct FaultTexts {
    const char* german;  // UTF-8
    const char* english;
};

// Both texts end with a colon because FileFaultText puts the file name after them, following a
// blank line.
FaultTexts TextsOf(TFileFault fault) {
    switch (fault) {
        case TFileFault::DiskFull:
            return {"Der Datenträger ist voll, die Datei kann nicht geschrieben werden:",
                    "The disk is full, the file cannot be written:"};
        case TFileFault::NoFileRight:
            return {"Das Programm hat kein Schreibrecht für die Datei:",
                    "The program has no right to write the file:"};
        case TFileFault::NoFolderRight:
            return {
                "Das Programm hat kein Schreibrecht für den Ordner, in dem es Dateien "
                "anlegen muss:",
                "The program has no right to write to the folder where it must make its "
                "files:"};
        case TFileFault::ReadOnlyFile:
            return {"Die Datei ist schreibgeschützt:", "The file is marked read-only:"};
        case TFileFault::ReadOnlyDisk:
            return {"Die Datei liegt auf einem schreibgeschützten Datenträger:",
                    "The file lies on a read-only disk:"};
        case TFileFault::HeldByAnotherProgram:
            return {"Die Datei wird von einem anderen Torvane-Programm benutzt:",
                    "The file is in use by another Torvane program:"};
        case TFileFault::Damaged:
            return {"Die Datei ist beschädigt:", "The file is damaged:"};
    }
    // Reached only for a value outside the listed enumerators; the result is then an empty
    // message.
    return {"", ""};
}

// Code 1 picks German and any other code English; the chosen UTF-8 literal is converted to the
// program's 8-bit text.
std::string InLanguage(const char* german, const char* english, std::int32_t language_code) {
    return rtl::Utf8ToAnsi(language_code == 1 ? german : english);
}

// A bare name such as "data.db" has an empty parent, so its folder becomes ".", the current
// directory; this also keeps faccessat from being handed an empty path.
std::string FolderOf(const std::string& file) {
    const std::filesystem::path folder = std::filesystem::path(file).parent_path();
    return folder.empty() ? std::string(".") : folder.string();
}

std::optional<TFileFault> FaultOf(const zeb::TZEBFailure& failure) {
    switch (failure.Cause) {
        case zeb::TZEBFailureCause::DiskFull:
            return TFileFault::DiskFull;
        // The cause alone cannot tell the file's right from its folder's, so the file's existence
        // decides between them.
        case zeb::TZEBFailureCause::NoPermission: {
            // A file the system would not let be made (a journal) is its
            // folder's right; one that is there, its own.
            struct stat info {};
            // An empty file name skips the check and counts as the file's own right.
            if (!failure.FileName.empty() && ::stat(failure.FileName.c_str(), &info) != 0)
                return TFileFault::NoFolderRight;
            return TFileFault::NoFileRight;
        }
        case zeb::TZEBFailureCause::ReadOnlyDisk:
            return TFileFault::ReadOnlyDisk;
        case zeb::TZEBFailureCause::HeldElsewhere:
            return TFileFault::HeldByAnotherProgram;
        case zeb::TZEBFailureCause::Damaged:
            return TFileFault::Damaged;
        case zeb::TZEBFailureCause::Other:
            break;
    }
    // Other gives no fault, so FailureText falls back to the failure's own message.
    return std::nullopt;
}

}  // namespace

std::string FileFaultText(TFileFault fault, const std::string& file, std::int32_t language_code) {
    const FaultTexts texts = TextsOf(fault);
    std::string text = InLanguage(texts.german, texts.english, language_code);
    // For "/srv/a/data.db" with NoFolderRight the text names "/srv/a"; every other fault names the
    // file itself.
    const std::string named = fault == TFileFault::NoFolderRight ? FolderOf(file) : file;
    if (!named.empty()) text += "\n\n" + rtl::Utf8ToAnsi(named);
    return text;
}

std::optional<TFileFault> MissingWriteRight(const std::string& file) {
    struct stat info {};
    // A file that cannot be examined, most often a missing one, reports nothing here.
    if (::stat(file.c_str(), &info) != 0) return std::nullopt;
    // As the engine decides: a file whose owner may not write it is opened
    // for reading only, whoever opens it (the superuser too).
    if ((info.st_mode & S_IWUSR) == 0) return TFileFault::ReadOnlyFile;
    // AT_EACCESS tests with the effective user and group, the identity that will open the file.
    if (::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) != 0)
        return errno == EROFS ? TFileFault::ReadOnlyDisk : TFileFault::NoFileRight;
    // Every commit makes its journal beside the file.
    if (::faccessat(AT_FDCWD, FolderOf(file).c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return errno == EROFS ? TFileFault::ReadOnlyDisk : TFileFault::NoFolderRight;
    return std::nullopt;
}

std::string FailureText(std::exception_ptr error, std::int32_t language_code) {
    const zeb::TZEBFailure failure = zeb::DescribeFailure(error);
    const std::optional<TFileFault> fault = FaultOf(failure);
    // Only causes FaultOf can name get the station's wording; the engine's native code is appended
    // after a blank line.
    if (!fault) return rtl::ExceptionMessage(error);
    const std::int32_t language = language_code;
    return FileFaultText(*fault, failure.FileName, language) + "\n\n" +
           InLanguage("Fehler ", "Error ", language) + std::to_string(failure.NativeError);
}

std::string ProgramEndsText(std::int32_t language_code) {
    return InLanguage(
        "Ohne Schreibrecht auf seine Dateien kann die Station nicht messen. Das "
        "Programm wird beendet.",
        "The station cannot measure without the right to write its files. The "
        "program ends now.",
        language_code);
}

std::string ChooseAnotherDataFileText(std::int32_t language_code) {
    return InLanguage("Wählen Sie bitte eine andere Datendatei.",
                      "Please choose another data file.", language_code);
}

std::string SecondCopyText(const std::string& folder, std::int32_t language_code) {
    return InLanguage("Torvane läuft bereits auf diesem Programmordner:",
                      "Torvane is already running on this program folder:", language_code) +
           "\n\n" + rtl::Utf8ToAnsi(folder) + "\n\n" +
           InLanguage(
               "Ein zweites Programm wird nicht gestartet. Arbeiten Sie bitte im "
               "laufenden Programm weiter.",
               "A second copy is not started. Please go on in the program that runs.",
               language_code);
}

}  // namespace app
