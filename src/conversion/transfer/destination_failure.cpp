#include "conversion/transfer/destination_failure.h"

#include <fmt/format.h>

#include "sqlite/sqlite_error.h"
#include "text/utf8.h"

namespace migrel {

namespace {

// The path follows each phrase directly, so a phrase starts with a verb and ends with the noun the
// path names, as in "flush to disk the storage folder".
const char* stepText(migrel::FileFailure::Step step) {
  switch (step) {
    case migrel::FileFailure::Step::kCreate:
      return "create the data file";
    case migrel::FileFailure::Step::kOpen:
      return "open the data file";
    case migrel::FileFailure::Step::kWrite:
      return "write to the data file";
    case migrel::FileFailure::Step::kCommit:
      return "commit to the data file";
    case migrel::FileFailure::Step::kCheckpoint:
      return "checkpoint the data file";
    case migrel::FileFailure::Step::kFlush:
      return "flush to disk the storage folder";
  }
  // Reached only by a value outside the cases above, so the line still reads as a sentence.
  return "use the data file";
}

}  // namespace

std::string fileFailureLine(const migrel::FileFailure& failure) {
  const std::string path = migrel::toUtf8(failure.path);
  // The code is looked at only when the failure brings no text of its own.
  const std::string cause = !failure.cause.empty() ? failure.cause
                            : migrel::isDiskFull(failure.code)
                                ? std::string("the destination's disk is full")
                                : migrel::sqliteErrorText(failure.code);
  std::string line = fmt::format("Failed to {} {}: {}.", stepText(failure.step), path, cause);
  if (failure.step == migrel::FileFailure::Step::kCheckpoint) {
    line += fmt::format(" It may keep some of its messages in {}-wal, which must stay beside it.",
                        path);
  }
  return line;
}

}  // namespace migrel
