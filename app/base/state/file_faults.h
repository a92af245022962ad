#pragma once
// The station's own words for what happened to one of its files: a full
// disk, a write right missing for the file or for its folder, a file or a
// disk that is read-only, a file another program holds, a damaged file.
// Each text names the file and is German for language code 1, English
// otherwise. They are fixed here and not in the dictionary: the dictionary
// is a data file itself, one of those these texts may be about, and it is
// read only after the data files have opened.
//
// FailureText is the one place the text of a box about a failure comes
// from: the error box of every window event, and every message of the
// program that shows why something was not done. What the station can name
// it says in these words, the engine's code after them; anything else keeps
// its own text.
//
// Texts are 8-bit; file names are given as the system has them (UTF-8).

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

namespace app {

enum class TFileFault : std::uint8_t {
    DiskFull,              // no space left on the file's disk
    NoFileRight,           // the user may not write the file
    NoFolderRight,         // the user may not make or remove files in its folder
    ReadOnlyFile,          // the file is marked read-only
    ReadOnlyDisk,          // the file lies on a disk mounted read-only
    HeldByAnotherProgram,  // another copy of the program works on it
    Damaged,               // the file is not a sound data file
};

// The fault's text naming the file, or its folder for NoFolderRight; a
// file left empty is not named.
std::string FileFaultText(TFileFault fault, const std::string& file, std::int32_t language_code);

// What keeps the station from writing a data file it opens: the file is
// marked read-only, or the user may not write it, or may not make files in
// its folder (each commit makes its journal there), or the disk is
// read-only. Nothing for a file that can be written, and for a missing file
// (a missing data file takes the road of its own).
std::optional<TFileFault> MissingWriteRight(const std::string& file);

// The text a box shows for a failure, in the language of the code: the
// station's words where it knows what happened to which file (with the
// engine's code), the failure's own text otherwise.
std::string FailureText(std::exception_ptr error, std::int32_t language_code);

// The lines that follow a station file the program may not write (it ends)
// and a data file it may not write or use at the start (another is asked
// for).
std::string ProgramEndsText(std::int32_t language_code);
std::string ChooseAnotherDataFileText(std::int32_t language_code);

// The message of a copy of the program started on a folder where another
// copy runs.
std::string SecondCopyText(const std::string& folder, std::int32_t language_code);

}  // namespace app
