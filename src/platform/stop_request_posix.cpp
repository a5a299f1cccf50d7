#include <signal.h>

#include <atomic>

#include "platform/stop_request.h"

namespace migrel {
namespace {

struct StopSignal {
  int number;
  StopRequest request;
};
constexpr StopSignal kStopSignals[] = {
    {SIGINT, StopRequest::Interrupt},
    {SIGTERM, StopRequest::Terminate},
    {SIGHUP, StopRequest::HangUp},
};
constexpr int kSignalCount = sizeof(kStopSignals) / sizeof(kStopSignals[0]);

// A signal handler takes no argument of ours: the callback and what it
// replaced wait here.
std::atomic<StopRequestHandler::Callback> callback{nullptr};
struct sigaction previous[kSignalCount] {};
bool installed[kSignalCount] = {};
sigset_t previousMask;

void onSignal(int number) {
  const StopRequestHandler::Callback call = callback.load();
  if (call == nullptr) return;
  for (const StopSignal& s : kStopSignals) {
    if (s.number == number) call(s.request);
  }
}

}  // namespace

std::string_view stopRequestName(StopRequest request) {
  switch (request) {
    case StopRequest::Interrupt:
      return "SIGINT";
    case StopRequest::Terminate:
      return "SIGTERM";
    case StopRequest::HangUp:
      return "SIGHUP";
  }
  return "";
}

bool stopRequestIsTimed(StopRequest) {
  return false;
}

StopRequestHandler::StopRequestHandler(Callback onStop) {
  callback.store(onStop);
  sigset_t taken;
  sigemptyset(&taken);
  for (int i = 0; i < kSignalCount; ++i) {
    sigaction(kStopSignals[i].number, nullptr, &previous[i]);
    // Ignored by whoever started the process (nohup, a background job):
    // the request is not meant for it.
    installed[i] = previous[i].sa_handler != SIG_IGN;
    if (!installed[i]) continue;
    // No SA_RESTART: a read that waits for the user (the destination's
    // question) ends with the request instead of waiting on.
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(kStopSignals[i].number, &action, nullptr);
    sigaddset(&taken, kStopSignals[i].number);
  }
  pthread_sigmask(SIG_UNBLOCK, &taken, &previousMask);
}

StopRequestHandler::~StopRequestHandler() {
  pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
  for (int i = 0; i < kSignalCount; ++i) {
    if (installed[i]) sigaction(kStopSignals[i].number, &previous[i], nullptr);
  }
  callback.store(nullptr);
}

}  // namespace migrel
