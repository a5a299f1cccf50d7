// The requests to stop the command line that come from outside it -- the
// user's Ctrl+C, a service manager or shutdown, a terminal or SSH session
// that closes -- turned into a call the program answers in its own time
// instead of the end of the process.
#pragma once

#include <string_view>

namespace migrel {

enum class StopRequest {
  Interrupt,  // Ctrl+C: SIGINT on POSIX; Ctrl+C or Ctrl+Break on Windows
  Terminate,  // SIGTERM on POSIX; the session logs off or the system shuts down on Windows
  HangUp,     // SIGHUP on POSIX (terminal or session closed); the console closes on Windows
};

// How the user sees `request` named: "SIGINT", "SIGTERM", "SIGHUP" on POSIX;
// "Ctrl+C", "log-off or shutdown", "console closed" on Windows.
std::string_view stopRequestName(StopRequest request);

// True when the system ends the process a few seconds after `request`
// whatever it does (Windows: the console closes, the session logs off, the
// system shuts down): the program should then only finish what must not be
// left half done. False on POSIX, where the sender waits for the process.
bool stopRequestIsTimed(StopRequest request);

// While a StopRequestHandler lives, each stop request calls `onStop` and the
// process goes on. The call comes from a signal handler on POSIX and from a
// thread of the system's on Windows, at any moment: it may only touch
// lock-free atomics (set a stop request, count). One handler at a time; the
// handling before is restored when it ends.
//
// On POSIX a signal that was ignored when the handler came (SIGHUP under
// nohup, SIGINT of a background job) stays ignored; one that the process was
// started with blocked is unblocked on the calling thread (so are the
// threads it starts later), so that it arrives. On Windows a log-off reaches
// a process of the services' session (0) for any user's log-off: it is
// taken as handled there and not passed on.
class StopRequestHandler {
 public:
  using Callback = void (*)(StopRequest);

  explicit StopRequestHandler(Callback onStop);
  ~StopRequestHandler();
  StopRequestHandler(const StopRequestHandler&) = delete;
  StopRequestHandler& operator=(const StopRequestHandler&) = delete;
};

}  // namespace migrel
