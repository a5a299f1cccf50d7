// Opening an entry of the file system only to ask about it (its kind, its
// identity): no read or write access, every sharing mode allowed so that no
// other program is disturbed, folders included.
#pragma once

#include <filesystem>
#include <system_error>

#include "platform/file_handle.h"

namespace migrel {

// Opens `path` for its attributes; a symbolic link or junction as the last
// part of the path is followed unless `followLinks` is false (then the link
// itself is opened). An unopened handle, and `error`, on failure.
FileHandle openEntryForQuery(const std::filesystem::path& path, bool followLinks,
                             std::error_code& error);

}  // namespace migrel
