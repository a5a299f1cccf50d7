// This process as others see it.
#pragma once

#include <cstdint>

namespace migrel {

// The system's number for this process, as its process lists show it; the
// lock of a destination names its holder by it.
std::int64_t currentProcessId();

}  // namespace migrel
