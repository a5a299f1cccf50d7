#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>

#include "platform/interrupt.h"

namespace {

std::atomic<int> calls{0};
void count() {
  calls.fetch_add(1);
}

// The test raises the user's interrupt in its own process: the handler must
// take it instead of the default action, which ends the process.
TEST(InterruptHandlerTest, EachInterruptCallsTheCallbackAndTheProcessGoesOn) {
  calls.store(0);
  {
    migrel::InterruptHandler handler(count);
    ASSERT_EQ(raise(SIGINT), 0);
    ASSERT_EQ(raise(SIGINT), 0);
    EXPECT_EQ(calls.load(), 2);
  }
  // Gone with the handler: the action before it is back (here ignoring, so
  // that a raise proves it without ending the test).
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction before {};
  sigaction(SIGINT, &ignore, &before);
  { migrel::InterruptHandler handler(count); }
  ASSERT_EQ(raise(SIGINT), 0);
  EXPECT_EQ(calls.load(), 2);
  sigaction(SIGINT, &before, nullptr);
}

}  // namespace
