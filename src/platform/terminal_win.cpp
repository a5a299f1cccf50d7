#include <windows.h>

#include "platform/terminal.h"

namespace migrel {
namespace {

HANDLE handleOf(StandardStream stream) {
  switch (stream) {
    case StandardStream::Input:
      return GetStdHandle(STD_INPUT_HANDLE);
    case StandardStream::Output:
      return GetStdHandle(STD_OUTPUT_HANDLE);
    case StandardStream::Error:
      return GetStdHandle(STD_ERROR_HANDLE);
  }
  return INVALID_HANDLE_VALUE;
}

}  // namespace

bool isTerminal(StandardStream stream) {
  // Only a console has a console mode: files and pipes have none.
  DWORD mode = 0;
  return GetConsoleMode(handleOf(stream), &mode) != 0;
}

int terminalColumns(StandardStream stream) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(handleOf(stream), &info)) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

void keepRunningOnClosedPipes() {}

}  // namespace migrel
