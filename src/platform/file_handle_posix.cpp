/*
 * Gives up the held descriptor before calling close, so a failed close is never tried again on it.
 */
#include <unistd.h>

#include <cerrno>

#include "platform/file_handle.h"

namespace migrel {

std::error_code FileHandle::close() {
  if (!isOpen()) return {};
  const int result = ::close(static_cast<int>(std::exchange(native_, kNone)));
  return result == 0 ? std::error_code() : std::error_code(errno, std::generic_category());
}

}  // namespace migrel
