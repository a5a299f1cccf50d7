#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/held_folder.h"

namespace migrel {

std::error_code HeldFolder::hold(const std::filesystem::path& folder) {
  release();
  // Links are followed: a destination configured as a link to a folder is
  // that folder, held as such.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return {errno, std::generic_category()};
  FileHandle handle(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0) return {errno, std::generic_category()};
  handle_ = std::move(handle);
  path_ = folder;
  identity_ = EntryIdentity{static_cast<std::uint64_t>(info.st_dev),
                            static_cast<std::uint64_t>(info.st_ino)};
  return {};
}

}  // namespace migrel
