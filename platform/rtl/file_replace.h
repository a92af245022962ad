#pragma once
// A file that replaces another only once it is complete. The new content is
// written into a new file created exclusively beside the target (in the
// same folder, so the rename never crosses file systems), synced, and then
// renamed over the target; the folder is synced so that the rename itself
// reaches the disk. Whatever fails (a full disk, a file size limit, a
// folder without write rights), the new file is removed and the old file
// keeps every byte it had.

#include <string>
#include <string_view>

namespace rtl {

// Replaces (or creates) the file at path (UTF-8) with content. The new file
// keeps the access rights of the one it replaces. Raises EWriteError naming
// the file and the system's reason.
void ReplaceFileContents(const std::string& path, std::string_view content);

}  // namespace rtl
