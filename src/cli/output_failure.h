// Whether what a command printed reached its stream: a write to a pipe whose
// reader has gone (`| head -1`) or to a full device (/dev/full) fails, and
// the command must say so instead of ending as if all had been printed.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>

namespace migrel {

// Flushes `stream`. Empty when every write to it so far went through;
// otherwise "Cannot write <what>: <reason>" (`what`: "to standard output",
// "the summary to standard output"), the reason being the one the system
// gave for this thread's last failed call: the write, when this is called
// right after the printing.
std::string flushFailure(std::ostream& stream, std::string_view what);

// The first failure of a stream that a long command prints to as it goes
// (convert's results on stdout): found once, then kept, while the command
// goes on.
class OutputWatch {
 public:
  // `what` as flushFailure takes it; `stream` must outlive the watch.
  OutputWatch(std::ostream& stream, std::string what) : stream_(stream), what_(std::move(what)) {}

  // To be called right after each printing to the stream: flushes it. True
  // the one time it finds the stream failed; failure() names it from then on.
  bool failedNow();

  // "Cannot write <what>: <reason>"; empty while every write went through.
  const std::string& failure() const { return failure_; }

 private:
  std::ostream& stream_;
  const std::string what_;
  std::string failure_;
};

}  // namespace migrel
