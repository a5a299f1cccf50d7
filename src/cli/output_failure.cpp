#include "cli/output_failure.h"

#include <fmt/format.h>

#include <cerrno>
#include <ostream>
#include <system_error>

namespace migrel {

std::string flushFailure(std::ostream& stream, std::string_view what) {
  stream.flush();
  if (stream.good()) return {};
  const int reason = errno;
  return reason == 0
             ? fmt::format("Cannot write {}", what)
             : fmt::format("Cannot write {}: {}", what, std::generic_category().message(reason));
}

bool OutputWatch::failedNow() {
  if (!failure_.empty()) return false;
  failure_ = flushFailure(stream_, what_);
  return !failure_.empty();
}

}  // namespace migrel
