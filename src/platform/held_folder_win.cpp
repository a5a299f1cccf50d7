#include <windows.h>

#include "platform/held_folder.h"
#include "platform/path_name.h"
#include "private/windows_error.h"

namespace migrel {

// Nothing is registered with SQLite on Windows: the folder held cannot be
// renamed or replaced, and SQLite opens by path.
class HeldFolderVfs {};

HeldFolder::HeldFolder() = default;

HeldFolder::~HeldFolder() {
  release();
}

void HeldFolder::release() {
  vfs_.reset();
  handle_.close();
  path_.clear();
  identity_ = {};
}

const char* HeldFolder::sqliteVfsName() const {
  return nullptr;
}

std::error_code HeldFolder::hold(const std::filesystem::path& folder) {
  release();
  // FILE_LIST_DIRECTORY makes the handle take part in the sharing checks
  // (a handle with attribute access alone does not); without
  // FILE_SHARE_DELETE every later open for deletion -- what renaming or
  // removing the folder needs -- fails with a sharing violation. A junction
  // or link is followed: a destination configured as one is the folder it
  // leads to, held as such.
  HANDLE raw = CreateFileW(systemPath(folder).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (raw == INVALID_HANDLE_VALUE) return lastWindowsError();
  FileHandle handle(reinterpret_cast<std::intptr_t>(raw));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(raw, &info)) return lastWindowsError();
  if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return std::make_error_code(std::errc::not_a_directory);
  }
  handle_ = std::move(handle);
  path_ = folder;
  identity_ =
      EntryIdentity{info.dwVolumeSerialNumber,
                    (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
  return {};
}

}  // namespace migrel
