#include <windows.h>

#include <utility>

#include "platform/lock_file.h"
#include "platform/path_name.h"
#include "private/windows_entry.h"
#include "private/windows_error.h"

namespace migrel {
namespace {

HANDLE handleOf(const FileHandle& file) {
  return reinterpret_cast<HANDLE>(file.native());
}

// Windows' byte-range locks are mandatory: a lock on the content would keep
// others from reading the holder's process id. The lock is taken on one byte
// far beyond any content instead, which locks nothing anyone reads.
constexpr DWORD kLockOffsetHigh = 0x40000000;

OVERLAPPED lockPlace() {
  OVERLAPPED place{};
  place.OffsetHigh = kLockOffsetHigh;
  return place;
}

bool sameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

}  // namespace

LockFile LockFile::open(const std::filesystem::path& file, std::error_code& error) {
  // Delete sharing, so that the holder can remove the file while it holds it
  // (as it does when it lets go) and --force can remove a stale one.
  constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link as the last part of the path
  // itself, never what it leads to; it is refused below.
  constexpr DWORD kFlags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
  const std::filesystem::path name = systemPath(file);
  HANDLE handle = INVALID_HANDLE_VALUE;
  DWORD code = ERROR_SUCCESS;
  // An entry removed between the two opens (a holder lets go) is created
  // afresh on the next round.
  for (int round = 0; round < 3 && handle == INVALID_HANDLE_VALUE; ++round) {
    handle = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, kShare, nullptr, CREATE_NEW,
                         kFlags, nullptr);
    if (handle != INVALID_HANDLE_VALUE) break;
    code = GetLastError();
    if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) {
      handle = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, kShare, nullptr,
                           OPEN_EXISTING, kFlags, nullptr);
      if (handle == INVALID_HANDLE_VALUE) code = GetLastError();
    }
    if (handle == INVALID_HANDLE_VALUE && code != ERROR_FILE_NOT_FOUND) break;
  }
  if (handle == INVALID_HANDLE_VALUE) {
    // A folder of that name cannot be opened for writing.
    const DWORD attributes = GetFileAttributesW(name.c_str());
    const bool folder =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    error = folder ? notALockFileError() : windowsError(code);
    return {};
  }
  LockFile lock{FileHandle(reinterpret_cast<std::intptr_t>(handle))};
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) {
    error = lastWindowsError();
    return {};
  }
  if (GetFileType(handle) != FILE_TYPE_DISK ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
      info.nNumberOfLinks != 1) {
    error = notALockFileError();
    return {};
  }
  error.clear();
  return lock;
}

LockFile::Holder LockFile::probe(const std::filesystem::path& file, std::error_code& error) {
  error.clear();
  // A reparse point (a link) is opened as itself, not followed.
  HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return Holder::None;
    error = windowsError(code);
    return Holder::Unknown;
  }
  FileHandle owner(reinterpret_cast<std::intptr_t>(handle));
  OVERLAPPED place = lockPlace();
  if (LockFileEx(handle, LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &place)) {
    UnlockFileEx(handle, 0, 1, 0, &place);
    return Holder::Free;
  }
  const DWORD code = GetLastError();
  if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING) return Holder::Held;
  error = windowsError(code);
  return Holder::Unknown;
}

LockFile::Lock LockFile::tryLock(std::error_code& error) {
  OVERLAPPED place = lockPlace();
  if (LockFileEx(handleOf(file_), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                 &place)) {
    error.clear();
    return Lock::Taken;
  }
  const DWORD code = GetLastError();
  error = windowsError(code);
  return code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING ? Lock::Busy : Lock::Failed;
}

std::string LockFile::readHead() const {
  char buffer[32] = {};
  OVERLAPPED start{};
  DWORD got = 0;
  if (!ReadFile(handleOf(file_), buffer, sizeof buffer - 1, &got, &start)) return {};
  return std::string(buffer, got);
}

std::error_code LockFile::replaceContent(std::string_view text) {
  HANDLE handle = handleOf(file_);
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(handle, start, nullptr, FILE_BEGIN) || !SetEndOfFile(handle)) {
    return lastWindowsError();
  }
  DWORD written = 0;
  OVERLAPPED at{};
  if (!WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, &at)) {
    return lastWindowsError();
  }
  if (written != text.size()) return std::make_error_code(std::errc::io_error);
  return {};
}

bool LockFile::isNamed(const std::filesystem::path& file) const {
  std::error_code error;
  const FileHandle named = openEntryForQuery(file, false, error);
  BY_HANDLE_FILE_INFORMATION heldInfo{};
  BY_HANDLE_FILE_INFORMATION namedInfo{};
  return named.isOpen() && GetFileInformationByHandle(handleOf(file_), &heldInfo) &&
         GetFileInformationByHandle(reinterpret_cast<HANDLE>(named.native()), &namedInfo) &&
         sameFile(heldInfo, namedInfo);
}

}  // namespace migrel
