#include <windows.h>

#include "platform/removal_obstacle.h"
#include "private/windows_entry.h"

namespace migrel {

RemovalObstacle removalObstacleOf(const std::filesystem::path& entry) {
  // The attributes of a link or junction are its own, not its target's.
  const DWORD attributes = GetFileAttributesW(entry.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = GetLastError();
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND
               ? RemovalObstacle::None
               : RemovalObstacle::Unexamined;
  }
  // Opening it for deletion, with every sharing mode, fails as the deletion
  // would: a sharing violation while another program holds it open without
  // delete sharing, access denied without the right to delete it. Opened and
  // closed again, nothing is deleted.
  HANDLE handle = CreateFileW(
      entry.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    switch (GetLastError()) {
      case ERROR_FILE_NOT_FOUND:
      case ERROR_PATH_NOT_FOUND:
        return RemovalObstacle::None;
      case ERROR_SHARING_VIOLATION:
      case ERROR_LOCK_VIOLATION:
        return RemovalObstacle::InUse;
      case ERROR_ACCESS_DENIED:
        if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return RemovalObstacle::ReadOnly;
        return RemovalObstacle::NoPermission;
      default:
        return RemovalObstacle::Unexamined;
    }
  }
  // Opened without following, a link is the link itself; where the system
  // went to what it leads to instead, so would the removal.
  const FileHandle entryHandle(reinterpret_cast<std::intptr_t>(handle));
  if (opensElsewhere(entryHandle, entry)) return RemovalObstacle::InseparableLink;
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return RemovalObstacle::ReadOnly;
  return RemovalObstacle::None;
}

}  // namespace migrel
