#include <signal.h>

#include <atomic>

#include "platform/interrupt.h"

namespace migrel {
namespace {

// A signal handler takes no argument of ours: the callback waits here.
std::atomic<InterruptHandler::Callback> callback{nullptr};
struct sigaction previous {};

void onSignal(int) {
  if (InterruptHandler::Callback call = callback.load()) call();
}

}  // namespace

InterruptHandler::InterruptHandler(Callback onInterrupt) {
  callback.store(onInterrupt);
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, &previous);
}

InterruptHandler::~InterruptHandler() {
  sigaction(SIGINT, &previous, nullptr);
  callback.store(nullptr);
}

}  // namespace migrel
