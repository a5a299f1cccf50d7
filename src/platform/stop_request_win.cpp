#include <windows.h>

#include <atomic>

#include "platform/stop_request.h"

namespace migrel {
namespace {

std::atomic<StopRequestHandler::Callback> callback{nullptr};

// The services' session, where a log-off event stands for any user's.
bool inServicesSession() {
  DWORD session = 0;
  return ProcessIdToSessionId(GetCurrentProcessId(), &session) && session == 0;
}

BOOL WINAPI onControl(DWORD event) {
  const StopRequestHandler::Callback call = callback.load();
  if (call == nullptr) return FALSE;
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      call(StopRequest::Interrupt);
      return TRUE;
    case CTRL_LOGOFF_EVENT:
      // Not this process's session ending: nothing to stop, and the default
      // handling (ending the process) must not come either.
      if (inServicesSession()) return TRUE;
      call(StopRequest::Terminate);
      break;
    case CTRL_SHUTDOWN_EVENT:
      call(StopRequest::Terminate);
      break;
    case CTRL_CLOSE_EVENT:
      call(StopRequest::HangUp);
      break;
    default:
      return FALSE;
  }
  // The console closes, the session or the system ends: the process ends
  // when this returns, or at the latest some 5 seconds after the event.
  // The request is made; give the program that time to commit the data file
  // it is writing and release the destination. A run that ends earlier ends
  // the process, and this wait with it.
  Sleep(4500);
  return TRUE;
}

}  // namespace

std::string_view stopRequestName(StopRequest request) {
  switch (request) {
    case StopRequest::Interrupt:
      return "Ctrl+C";
    case StopRequest::Terminate:
      return "log-off or shutdown";
    case StopRequest::HangUp:
      return "console closed";
  }
  return "";
}

bool stopRequestIsTimed(StopRequest request) {
  return request != StopRequest::Interrupt;
}

StopRequestHandler::StopRequestHandler(Callback onStop) {
  callback.store(onStop);
  SetConsoleCtrlHandler(onControl, TRUE);
}

StopRequestHandler::~StopRequestHandler() {
  SetConsoleCtrlHandler(onControl, FALSE);
  callback.store(nullptr);
}

}  // namespace migrel
