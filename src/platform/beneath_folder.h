// Creating, writing and removing the entries below a folder held
// (HeldFolder) through the hold itself rather than through the folder's
// path, so that whatever took the place of the folder or of a folder below
// it -- a symbolic link above all -- is never written through, however
// short the time between a look at the path and the operation.
//
// Each entry is named by its whole path, which must lie below held.path()
// (HeldFolder::partBelow); any other path is refused with EINVAL, and
// nothing is done. Each operation runs the hold's test hook
// (HeldFolder::runBeforeEachEntry) right before it touches the entry.
//
// POSIX: the parts below the folder are walked from its descriptor, a link
// as any part refused (ELOOP), a part that is no folder refused (ENOTDIR);
// the entry itself is created with mkdirat or openat, removed with
// unlinkat, renamed with renameat, never following a link. Windows: the
// entries are reached by their paths (the folder held cannot be renamed or
// replaced there), with FileSystem::standard()'s operations.
#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

#include "platform/held_folder.h"

namespace migrel {

// Creates the one folder `folder`; the folder above it must exist. A
// folder that exists already is no error; any other entry of that name (a
// link as well) is EEXIST.
std::error_code createFolderBeneath(const HeldFolder& held, const std::filesystem::path& folder);

// Creates `file`, or truncates an existing one, and writes `bytes` into it
// in one write; a short write is EIO. A link of that name is refused
// (ELOOP). The file is closed before returning.
std::error_code writeFileBeneath(const HeldFolder& held, const std::filesystem::path& file,
                                 std::string_view bytes);

// Removes one entry: a file, a link (never its target) or an empty folder.
// An entry that does not exist (nor the folder above it) is no error.
std::error_code removeBeneath(const HeldFolder& held, const std::filesystem::path& entry);

// Makes `bytes` the whole content of `file` so that it is never seen
// half-written: written into "<name>.<process id>.tmp" beside it, created
// exclusively, flushed to disk and renamed over it; the file beside it is
// removed again when a step fails. The first error of the steps.
std::error_code replaceFileBeneath(const HeldFolder& held, const std::filesystem::path& file,
                                   std::string_view bytes);

}  // namespace migrel
