#include <fcntl.h>
#include <sys/stat.h>

#include "platform/mount_point.h"

namespace migrel {
namespace {

// `path` itself, or with `follow` what a link there leads to (the folder
// holding an entry may be named by a link: the destination given as one).
bool statxOf(const std::filesystem::path& path, struct statx& info, bool follow = false) {
  return ::statx(AT_FDCWD, path.c_str(), follow ? 0 : AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_INO,
                 &info) == 0;
}

}  // namespace

bool isMountPoint(const std::filesystem::path& folder) {
  struct statx info {};
  // A file can be a mount point too (a bind mount of a file); a link never.
  if (!statxOf(folder, info) || S_ISLNK(info.stx_mode)) return false;
  // The kernel says so itself where it can (Linux 5.8 and later); that also
  // sees a bind mount of a folder of the same file system.
  if ((info.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
      (info.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0) {
    return true;
  }
  // Else by device: the folder holding it lies on another one.
  const std::filesystem::path holder =
      folder.has_parent_path() ? folder.parent_path() : std::filesystem::path(".");
  struct statx parent {};
  if (!statxOf(holder, parent, true)) return false;
  return info.stx_dev_major != parent.stx_dev_major || info.stx_dev_minor != parent.stx_dev_minor;
}

}  // namespace migrel
