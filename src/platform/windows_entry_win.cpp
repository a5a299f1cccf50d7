#include <windows.h>

#include "platform/path_name.h"
#include "private/windows_entry.h"
#include "private/windows_error.h"

namespace migrel {

FileHandle openEntryForQuery(const std::filesystem::path& path, bool followLinks,
                             std::error_code& error) {
  // FILE_FLAG_BACKUP_SEMANTICS is what lets a folder be opened at all.
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
  if (!followLinks) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  HANDLE handle = CreateFileW(systemPath(path).c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    error = lastWindowsError();
    return {};
  }
  error.clear();
  return FileHandle(reinterpret_cast<std::intptr_t>(handle));
}

}  // namespace migrel
