#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/held_folder.h"

namespace migrel {

std::error_code HeldFolder::hold(const std::filesystem::path& folder) {
  release();
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    // O_DIRECTORY answers a link with ENOTDIR: say what it is.
    struct stat entry {};
    if (error == ENOTDIR && ::lstat(folder.c_str(), &entry) == 0 && S_ISLNK(entry.st_mode)) {
      return std::make_error_code(std::errc::too_many_symbolic_link_levels);
    }
    return {error, std::generic_category()};
  }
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
