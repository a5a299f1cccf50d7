// Runs a piece of a test in a child process, so that a crash or a hang of the
// code under test is an outcome to report instead of the end of the test.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace migrel::test {

struct IsolatedOutcome {
  enum class Kind { Exited, Crashed, Hung } kind = Kind::Exited;
  int exitCode = -1;  // Exited
  int signal = 0;     // Crashed
  // Description such as "exit 3", "signal 11", "hung".
  std::string text() const;
};

// Forks; the child sends its standard output and error to `log` (replaced),
// runs `body` and exits with its result (0..255). The caller must have no
// other threads running. A child still running after `limit` is killed and
// reported as hung.
IsolatedOutcome runIsolated(const std::function<int()>& body, const std::filesystem::path& log,
                            std::chrono::milliseconds limit);

}  // namespace migrel::test
