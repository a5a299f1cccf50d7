/*
 * Forks, runs the body in the child and turns the child's wait status into an outcome. The parent
 * polls instead of blocking, so that it can enforce the limit. Results beyond the exit code must
 * leave the child by other means, such as files, since its memory is a copy.
 */
#include "isolated_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <thread>

namespace migrel::test {

std::string IsolatedOutcome::text() const {
  switch (kind) {
    case Kind::Exited:
      return "exit " + std::to_string(exitCode);
    case Kind::Crashed:
      return "signal " + std::to_string(signal);
    case Kind::Hung:
      return "hung";
  }
  return "?";
}

IsolatedOutcome runIsolated(const std::function<int()>& body, const std::filesystem::path& log,
                            std::chrono::milliseconds limit) {
  std::cout.flush();
  std::cerr.flush();
  // Text still buffered at the fork would be written by both processes.
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      dup2(fd, STDOUT_FILENO);
      dup2(fd, STDERR_FILENO);
      close(fd);
    }
    int code = 125;
    try {
      code = body();
    } catch (...) {
      // An exception thus counts as Exited with code 124, not as Crashed.
      code = 124;
    }
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    // Skips the exit handlers and static destructors inherited from the test process; -1 arrives
    // as 255.
    _exit(code & 0xFF);
  }
  IsolatedOutcome outcome;
  if (child < 0) {
    // A failed fork shows as "signal 0".
    outcome.kind = IsolatedOutcome::Kind::Crashed;
    return outcome;
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  auto pause = std::chrono::microseconds(200);
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      // Reaps the killed child, which would otherwise stay a zombie.
      waitpid(child, &status, 0);
      outcome.kind = IsolatedOutcome::Kind::Hung;
      return outcome;
    }
    std::this_thread::sleep_for(pause);
    // Short runs are noticed quickly; the pause doubles from 0.2 ms and settles at 6.4 ms.
    if (pause < std::chrono::milliseconds(5)) pause *= 2;
  }
  if (WIFSIGNALED(status)) {
    outcome.kind = IsolatedOutcome::Kind::Crashed;
    outcome.signal = WTERMSIG(status);
  } else {
    outcome.exitCode = WEXITSTATUS(status);
  }
  return outcome;
}

}  // namespace migrel::test
