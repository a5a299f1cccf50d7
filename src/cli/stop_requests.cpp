#include "cli/stop_requests.h"

#include <atomic>

#include "cli/cli_options.h"
#include "conversion/job/conversion_job.h"

namespace migrel {
namespace {

// A stop handler takes no argument of ours: what it changes waits here,
// lock-free atomics only.
constexpr int kNone = -1;
std::atomic<int> requests{0};
std::atomic<int> firstRequest{kNone};
std::atomic<ConversionJob*> cancelOnRequest{nullptr};

void onStop(StopRequest request) {
  // Kept before it is counted: whoever sees a count sees the first request.
  int none = kNone;
  firstRequest.compare_exchange_strong(none, static_cast<int>(request));
  requests.fetch_add(1);
  if (ConversionJob* job = cancelOnRequest.load()) job->cancel();
}

// Counting starts afresh before the handler can call onStop.
StopRequestHandler::Callback resetAndHandle() {
  requests.store(0);
  firstRequest.store(kNone);
  cancelOnRequest.store(nullptr);
  return onStop;
}

}  // namespace

StopRequests::StopRequests() : handler_(resetAndHandle()) {}

int StopRequests::count() const {
  return requests.load();
}

StopRequest StopRequests::first() const {
  const int request = firstRequest.load();
  return request == kNone ? StopRequest::Interrupt : static_cast<StopRequest>(request);
}

void StopRequests::cancelAtOnce(ConversionJob* job) {
  cancelOnRequest.store(job);
}

int stopExitCode(StopRequest request) {
  switch (request) {
    case StopRequest::Interrupt:
      return kExitCanceled;
    case StopRequest::Terminate:
      return kExitTerminated;
    case StopRequest::HangUp:
      return kExitHangUp;
  }
  return kExitCanceled;
}

}  // namespace migrel
