#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <vector>

#include "platform/stop_request.h"

namespace {

using migrel::StopRequest;

std::atomic<int> calls{0};
std::atomic<int> last{-1};
void record(StopRequest request) {
  last.store(static_cast<int>(request));
  calls.fetch_add(1);
}

struct Case {
  int signal;
  StopRequest request;
  const char* name;
};
const std::vector<Case> kCases = {
    {SIGINT, StopRequest::Interrupt, "SIGINT"},
    {SIGTERM, StopRequest::Terminate, "SIGTERM"},
    {SIGHUP, StopRequest::HangUp, "SIGHUP"},
};

// Sets the action of `signal` for the test's own lifetime and back after.
class ActionDuring {
 public:
  ActionDuring(int signal, void (*handler)(int)) : signal_(signal) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigaction(signal, &action, &before_);
  }
  ~ActionDuring() { sigaction(signal_, &before_, nullptr); }

 private:
  int signal_;
  struct sigaction before_ {};
};

// The test raises each stop signal in its own process: the handler must take
// it instead of the default action, which ends the process, and name its
// request.
TEST(StopRequestHandlerTest, EachStopSignalCallsTheCallbackWithItsRequest) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    calls.store(0);
    {
      migrel::StopRequestHandler handler(record);
      ASSERT_EQ(raise(c.signal), 0);
      ASSERT_EQ(raise(c.signal), 0);
      EXPECT_EQ(calls.load(), 2);
      EXPECT_EQ(last.load(), static_cast<int>(c.request));
    }
    EXPECT_EQ(migrel::stopRequestName(c.request), c.name);
    EXPECT_FALSE(migrel::stopRequestIsTimed(c.request));
    // Gone with the handler: the action before it is back (here ignoring, so
    // that a raise proves it without ending the test).
    ActionDuring ignoring(c.signal, SIG_IGN);
    { migrel::StopRequestHandler handler(record); }
    ASSERT_EQ(raise(c.signal), 0);
    EXPECT_EQ(calls.load(), 2);
  }
}

// A signal ignored by whoever started the process (SIGHUP under nohup,
// SIGINT in a background job) is not a request to this process: it stays
// ignored while the handler lives.
TEST(StopRequestHandlerTest, ASignalIgnoredBeforeStaysIgnored) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    calls.store(0);
    ActionDuring ignoring(c.signal, SIG_IGN);
    migrel::StopRequestHandler handler(record);
    ASSERT_EQ(raise(c.signal), 0);
    EXPECT_EQ(calls.load(), 0);
  }
}

// A process started with the signal blocked would never hear it: the
// handler unblocks it, and one that waited arrives at once.
TEST(StopRequestHandlerTest, ABlockedSignalIsUnblockedAndOneWaitingArrives) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    calls.store(0);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, c.signal);
    sigset_t before;
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &blocked, &before), 0);
    ASSERT_EQ(raise(c.signal), 0);  // waits, blocked
    {
      migrel::StopRequestHandler handler(record);
      EXPECT_EQ(calls.load(), 1);
      EXPECT_EQ(last.load(), static_cast<int>(c.request));
    }
    // The mask before the handler is back.
    sigset_t now;
    ASSERT_EQ(pthread_sigmask(SIG_SETMASK, &before, &now), 0);
    EXPECT_EQ(sigismember(&now, c.signal), 1);
  }
}

}  // namespace
