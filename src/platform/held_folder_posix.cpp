#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/held_folder.h"
#include "private/held_folder_vfs.h"

namespace migrel {

HeldFolder::HeldFolder() = default;

HeldFolder::~HeldFolder() {
  release();
}

void HeldFolder::release() {
  // The VFS goes first: it refers to the descriptor.
  vfs_.reset();
  handle_.close();
  path_.clear();
  identity_ = {};
}

const char* HeldFolder::sqliteVfsName() const {
  return vfs_ ? vfs_->name() : nullptr;
}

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
  vfs_ = std::make_unique<HeldFolderVfs>(*this);
  return {};
}

}  // namespace migrel
