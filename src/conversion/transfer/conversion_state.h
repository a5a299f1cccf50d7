// The state a conversion is in, which the front end, the job and the
// transfer's worker all see.
#pragma once

#include <cstdint>

namespace migrel {

// Shared by the front end, the job and the worker; held in one atomic.
enum class ConversionState : std::int32_t {
  Idle = 0,
  Running = 1,
  Finished = 2,
  Canceled = 3,
  StoppedOnErrors = 4,
};

}  // namespace migrel
