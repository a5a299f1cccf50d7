// Runs the built migrel executable as a script would.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace migrel_test {

struct RunResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs migrel with `args`, stdin from /dev/null (so never a terminal), its
// stdout and stderr captured in files under `scratch`. `whileRunning` gets
// the child's pid and the file its stdout goes to.
RunResult runMigrel(
    const std::filesystem::path& scratch, const std::vector<std::string>& args,
    const std::function<void(pid_t, const std::filesystem::path&)>& whileRunning = {});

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

}  // namespace migrel_test
