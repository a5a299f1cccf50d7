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

// True when `entry`, opened from `path` without following links, is not
// the entry of that name in its folder but what a link of that name leads to:
// the system resolved a link it does not show as one (Wine does so with a
// symbolic link of the host system, to a file or a folder). Told by the
// final paths of the entry and of the folder holding it.
bool opensElsewhere(const FileHandle& entry, const std::filesystem::path& path);

}  // namespace migrel
