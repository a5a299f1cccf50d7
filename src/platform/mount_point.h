// Whether a folder is where another file system, or another mount of one, is
// attached: what emptying a folder must not cross into, as `rm
// --one-file-system` does not.
#pragma once

#include <filesystem>

namespace migrel {

// True when the entry `folder` (a link as its last part is not followed,
// and a link is no mount point) is the root of a mount: on Linux another
// device than its parent folder's, or the root of a bind mount of a folder
// or a file of the same device (the mount-root attribute of statx); on
// Windows a folder where a volume is mounted, or a junction that leads to
// another volume. False for anything else and for what cannot be examined.
bool isMountPoint(const std::filesystem::path& folder);

}  // namespace migrel
