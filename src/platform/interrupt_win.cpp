#include <windows.h>

#include <atomic>

#include "platform/interrupt.h"

namespace migrel {
namespace {

std::atomic<InterruptHandler::Callback> callback{nullptr};

BOOL WINAPI onControl(DWORD event) {
  const InterruptHandler::Callback call = callback.load();
  if (call == nullptr) return FALSE;
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      call();
      return TRUE;
    case CTRL_CLOSE_EVENT:
      // The console is closing: the process ends when this returns, or at
      // the latest some 5 seconds later. Ask the program to stop and give it
      // that time to finish the data file it is writing; a run that ends
      // earlier ends the process, and this wait with it.
      call();
      Sleep(4500);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

InterruptHandler::InterruptHandler(Callback onInterrupt) {
  callback.store(onInterrupt);
  SetConsoleCtrlHandler(onControl, TRUE);
}

InterruptHandler::~InterruptHandler() {
  SetConsoleCtrlHandler(onControl, FALSE);
  callback.store(nullptr);
}

}  // namespace migrel
