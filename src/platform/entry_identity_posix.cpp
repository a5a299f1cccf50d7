/*
 * Takes the device and inode numbers from one stat call, or from lstat to identify a link itself;
 * any failure gives nullopt.
 */
#include <sys/stat.h>

#include "platform/entry_identity.h"

namespace migrel {

std::optional<EntryIdentity> entryIdentityOf(const std::filesystem::path& path, bool followLinks) {
  struct stat info {};
  const int result = followLinks ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
  if (result != 0) return std::nullopt;
  return EntryIdentity{static_cast<std::uint64_t>(info.st_dev),
                       static_cast<std::uint64_t>(info.st_ino)};
}

}  // namespace migrel
