#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/terminal.h"

namespace migrel {
namespace {

int descriptorOf(StandardStream stream) {
  switch (stream) {
    case StandardStream::Input:
      return STDIN_FILENO;
    case StandardStream::Output:
      return STDOUT_FILENO;
    case StandardStream::Error:
      return STDERR_FILENO;
  }
  // Reached only by a value outside the enumeration; both queries fail on -1, giving false and 0.
  return -1;
}

}  // namespace

bool isTerminal(StandardStream stream) {
  return ::isatty(descriptorOf(stream)) != 0;
}

int terminalColumns(StandardStream stream) {
  struct winsize size {};
  if (::ioctl(descriptorOf(stream), TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

void keepRunningOnClosedPipes() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
}

}  // namespace migrel
