// Runs the built migrel executable as a script would.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace migrel::test {

struct RunResult {
  int exitCode = -1;  // 128 + the signal's number for a child a signal ended
  int signal = 0;     // the signal that ended the child; 0 when it exited
  std::string out;
  std::string err;
};

// Runs migrel with `args`, stdin from /dev/null (so never a terminal), its
// stdout and stderr captured in files under `scratch`. `whileRunning` gets
// the child's pid and the file its stdout goes to. Every child starts as a
// shell starts a command: SIGINT, SIGTERM, SIGHUP and SIGPIPE at their
// default actions, no signal blocked.
RunResult runMigrel(
    const std::filesystem::path& scratch, const std::vector<std::string>& args,
    const std::function<void(pid_t, const std::filesystem::path&)>& whileRunning = {});

// Where a child's stdout goes besides runMigrel's captured file.
enum class Stdout {
  Captured,    // a file under scratch, returned as RunResult::out
  ClosedPipe,  // a pipe whose reader has gone, as after `| head -1`
  DevFull,     // /dev/full: every write fails, the device being full
};

// Runs migrel as runMigrel does, its stdout going to `to`, and with
// `blocked` signals blocked from the start: a signal sent to it then waits
// until the program unblocks it. `whileRunning` gets the child's pid.
RunResult runMigrelWith(const std::filesystem::path& scratch, const std::vector<std::string>& args,
                        Stdout to, const std::vector<int>& blocked = {},
                        const std::function<void(pid_t)>& whileRunning = {});

// Runs migrel as runMigrel does, but its stdout is a pipe this process
// reads: once what it printed holds `marker`, `onMarker` gets the child's
// pid (once); the reading goes on to the end. RunResult::out is all it
// printed.
RunResult runMigrelUntilPrinted(const std::filesystem::path& scratch,
                                const std::vector<std::string>& args, const std::string& marker,
                                const std::function<void(pid_t)>& onMarker);

// Runs migrel as runMigrel does, but in a mount namespace of its own in
// which the existing folder `readOnly` is mounted read-only, as a source on a
// read-only mount is. Nothing when the system gives no such namespace here
// (unshare -rm fails).
std::optional<RunResult> runMigrelOnReadOnlyMount(const std::filesystem::path& scratch,
                                                  const std::filesystem::path& readOnly,
                                                  const std::vector<std::string>& args);

// Runs `argv` (argv[0] looked up in PATH) the same way: stdin from
// /dev/null, stdout and stderr captured in files under `scratch`, the
// environment this process's plus `environment` ("NAME=value" entries, each
// replacing an inherited one of the same name). A
// child killed by a signal gets the exit code 128 + the signal's number.
RunResult runProgram(const std::filesystem::path& scratch, std::vector<std::string> argv,
                     std::vector<std::string> environment = {});

// Every entry below `folder` (relative path -> "dir", or the file's size,
// modification time and bytes), to prove that a command changed nothing.
std::map<std::string, std::string> snapshotTree(const std::filesystem::path& folder);

}  // namespace migrel::test
