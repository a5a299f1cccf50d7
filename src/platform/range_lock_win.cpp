#include <windows.h>

#include "platform/range_lock.h"
#include "private/windows_error.h"

namespace migrel {

RangeLock::Outcome RangeLock::take(const std::filesystem::path& file, std::uint64_t offset,
                                   std::uint64_t length, std::error_code& error) {
  release();
  error.clear();
  // Byte-range locks belong to the handle: every other handle, of this
  // process too, is kept out of the range. A handle for reading suffices.
  HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    error = lastWindowsError();
    return Outcome::CannotLock;
  }
  FileHandle owner(reinterpret_cast<std::intptr_t>(handle));
  OVERLAPPED place{};
  place.Offset = static_cast<DWORD>(offset);
  place.OffsetHigh = static_cast<DWORD>(offset >> 32);
  if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                  static_cast<DWORD>(length), static_cast<DWORD>(length >> 32), &place)) {
    const DWORD code = GetLastError();
    error = windowsError(code);
    return code == ERROR_LOCK_VIOLATION ? Outcome::HeldByOther : Outcome::CannotLock;
  }
  file_ = std::move(owner);
  return Outcome::Taken;
}

}  // namespace migrel
