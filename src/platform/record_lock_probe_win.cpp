#include <windows.h>

#include "platform/path_name.h"
#include "platform/record_lock_probe.h"
#include "private/windows_error.h"

namespace migrel {

std::optional<std::int64_t> otherLockHolder(const std::filesystem::path& file, std::uint64_t offset,
                                            std::uint64_t length, std::error_code& error,
                                            HeldLock kind) {
  error.clear();
  // Windows cannot be asked who holds a byte-range lock, nor whether anyone
  // does, without trying to take one: a shared lock on the range is refused
  // exactly while another process holds an exclusive lock on part of it, and
  // an exclusive lock while it holds any. The lock is taken without waiting
  // and given back at once; the holder is not named (0).
  HANDLE handle = CreateFileW(systemPath(file).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    error = lastWindowsError();
    return std::nullopt;
  }
  OVERLAPPED place{};
  place.Offset = static_cast<DWORD>(offset);
  place.OffsetHigh = static_cast<DWORD>(offset >> 32);
  const DWORD low = static_cast<DWORD>(length);
  const DWORD high = static_cast<DWORD>(length >> 32);
  std::optional<std::int64_t> holder;
  const DWORD flags =
      LOCKFILE_FAIL_IMMEDIATELY | (kind == HeldLock::Any ? LOCKFILE_EXCLUSIVE_LOCK : DWORD{0});
  if (LockFileEx(handle, flags, 0, low, high, &place)) {
    UnlockFileEx(handle, 0, low, high, &place);
  } else if (const DWORD code = GetLastError(); code == ERROR_LOCK_VIOLATION) {
    holder = 0;
  } else {
    error = windowsError(code);
  }
  CloseHandle(handle);
  return holder;
}

}  // namespace migrel
