#include <windows.h>

#include "platform/folder_listing.h"
#include "platform/path_name.h"
#include "private/windows_error.h"

namespace migrel {

std::vector<ListedEntry> listFolder(const std::filesystem::path& folder, std::error_code& error) {
  std::vector<ListedEntry> entries;
  // The extended-length form reaches folders past MAX_PATH; the entries are
  // named below `folder` as given.
  const std::wstring pattern = (systemPath(folder) / L"*").native();
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                   nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) {
    error = lastWindowsError();
    return entries;
  }
  error.clear();
  do {
    const std::wstring_view name(found.cFileName);
    if (name == L"." || name == L"..") continue;
    ListedEntry entry{folder / found.cFileName, EntryKind::RegularFile, 0};
    const DWORD attributes = found.dwFileAttributes;
    // A symbolic link or a junction is the link itself; other reparse
    // points (deduplicated or cloud files) are what they hold.
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
        (found.dwReserved0 == IO_REPARSE_TAG_SYMLINK ||
         found.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT)) {
      entry.kind = EntryKind::Link;
    } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      entry.kind = EntryKind::Folder;
    } else if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) {
      entry.kind = EntryKind::Other;
    } else {
      entry.size = (static_cast<std::uintmax_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
    }
    entries.push_back(std::move(entry));
  } while (FindNextFileW(search, &found));
  const DWORD code = GetLastError();
  FindClose(search);
  if (code != ERROR_NO_MORE_FILES) {
    error = windowsError(code);
    entries.clear();
  }
  return entries;
}

}  // namespace migrel
