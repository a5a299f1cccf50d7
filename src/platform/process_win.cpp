/*
 * Widens the unsigned 32-bit process id to 64 bits, so it stays non-negative.
 */
#include <windows.h>

#include "platform/process.h"

namespace migrel {

std::int64_t currentProcessId() {
  return static_cast<std::int64_t>(GetCurrentProcessId());
}

}  // namespace migrel
