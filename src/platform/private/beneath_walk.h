// POSIX only: opening a path below a folder's descriptor without following
// a link as any of its parts -- the one walk behind beneath_folder.h and the
// SQLite VFS of a folder held.
#pragma once

#include <sys/types.h>

#include <filesystem>

#include "platform/held_folder.h"

namespace migrel {

// Opens `part` (a relative path, as HeldFolder::partBelow gives it; "."
// is the folder itself) below the folder of descriptor `folder` with the
// flags and mode of open(2), O_CLOEXEC added. A link as any part is ELOOP
// (also with O_PATH or O_CREAT), a part above the last that is no folder
// ENOTDIR, ".." EXDEV. The descriptor, or -1 with errno set.
int openBeneath(int folder, const std::filesystem::path& part, int flags, mode_t mode,
                BeneathWalk walk);

// Opens (O_PATH) the folder that holds the last part of `part`, for the
// *at calls on that part; the folder itself for a single part. The
// descriptor, or -1 with errno set.
int openFolderAbove(int folder, const std::filesystem::path& part, BeneathWalk walk);

}  // namespace migrel
