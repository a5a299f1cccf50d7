#include <fcntl.h>
#include <sys/stat.h>

#include "platform/mount_point.h"

namespace migrel {
namespace {

bool statxOf(const std::filesystem::path& path, struct statx& info) {
  return ::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_INO, &info) == 0;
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
  struct statx parent {};
  if (!statxOf(folder / "..", parent)) return false;
  return info.stx_dev_major != parent.stx_dev_major || info.stx_dev_minor != parent.stx_dev_minor;
}

}  // namespace migrel
