#pragma once
// A file that replaces another only once it is complete. The new content is
// written into a new file created exclusively beside the target (in the
// same folder, so the rename never crosses file systems), synced, and then
// renamed over the target; the folder is synced so that the rename itself
// reaches the disk. Whatever fails (a full disk, a file size limit, a
// folder without write rights), the new file is removed and the old file
// keeps every byte it had.

#include <functional>
#include <string>
#include <string_view>

namespace rtl {

// Fills the new file. It gets the open descriptor of the new file and its
// path, for a library that opens files by name; it returns 0, or the errno
// of its failure. An exception it raises removes the new file and passes on.
using FileWriter = std::function<int(int fd, const std::string& new_file)>;

// Replaces (or creates) the file at path (UTF-8) with what write puts into
// the new file, which keeps the access rights of the one it replaces.
// Returns 0 once the target holds the new content, else the errno of the
// step that failed. For callers whose errors carry a text of their own.
[[nodiscard]] int ReplaceFile(const std::string& path, const FileWriter& write);

// Builds the new file itself, by name: a library that creates its file and
// refuses one that is already there. It gets a free name beside the target
// and must create the file there exclusively (O_EXCL); it returns 0, or the
// errno of its failure. An exception it raises removes the new file and
// passes on.
using FileBuilder = std::function<int(const std::string& new_file)>;

// ReplaceFile for a builder that creates the new file itself. The new file
// takes the access rights of the one it replaces, else keeps those the
// builder gave it.
[[nodiscard]] int ReplaceFileBuiltByName(const std::string& path, const FileBuilder& build);

// ReplaceFile with content as the new file's bytes.
[[nodiscard]] int TryReplaceFileContents(const std::string& path, std::string_view content);

// TryReplaceFileContents that raises EWriteError naming the file and the
// system's reason.
void ReplaceFileContents(const std::string& path, std::string_view content);

}  // namespace rtl
