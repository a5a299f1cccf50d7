#include <windows.h>

#include "platform/file_handle.h"
#include "private/windows_error.h"

namespace migrel {

std::error_code FileHandle::close() {
  if (!isOpen()) return {};
  HANDLE handle = reinterpret_cast<HANDLE>(std::exchange(native_, kNone));
  return CloseHandle(handle) ? std::error_code() : lastWindowsError();
}

}  // namespace migrel
