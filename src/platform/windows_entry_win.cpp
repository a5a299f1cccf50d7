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

namespace {

// The path the system gives the open `handle`, empty when it gives none.
std::wstring finalPathOf(HANDLE handle) {
  std::wstring path(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    const DWORD length =
        GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), 0);
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(length + 1);
  }
  return {};
}

}  // namespace

bool opensElsewhere(const FileHandle& entry, const std::filesystem::path& path) {
  if (!path.has_filename() || !path.has_parent_path() || path.filename() == L"." ||
      path.filename() == L"..") {
    return false;
  }
  std::error_code error;
  const FileHandle folder = openEntryForQuery(path.parent_path(), true, error);
  if (!folder.isOpen()) return false;
  const std::wstring own = finalPathOf(reinterpret_cast<HANDLE>(entry.native()));
  const std::wstring holder = finalPathOf(reinterpret_cast<HANDLE>(folder.native()));
  if (own.empty() || holder.empty()) return false;
  // The entry's name in its long form: a short (8.3) name as the last part
  // of the path is no link.
  std::wstring name = path.filename().wstring();
  std::wstring longPath(MAX_PATH, L'\0');
  DWORD length = GetLongPathNameW(path.c_str(), longPath.data(), MAX_PATH);
  if (length >= MAX_PATH) {
    longPath.resize(length);
    length = GetLongPathNameW(path.c_str(), longPath.data(), length);
  }
  if (length > 0 && length < longPath.size()) {
    longPath.resize(length);
    name = std::filesystem::path(longPath).filename().wstring();
  }
  std::wstring expected = holder;
  if (expected.back() != L'\\') expected += L'\\';
  expected += name;
  return CompareStringOrdinal(own.c_str(), static_cast<int>(own.size()), expected.c_str(),
                              static_cast<int>(expected.size()), TRUE) != CSTR_EQUAL;
}

}  // namespace migrel
