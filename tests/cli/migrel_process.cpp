#include "cli/migrel_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "support/temp_dir.h"

extern char** environ;

namespace migrel::test {

namespace fs = std::filesystem;

namespace {

// How spawnChild starts a child.
struct ChildSetup {
  std::vector<std::string> argv;  // argv[0] a path, or with searchPath a name looked up in PATH
  bool searchPath = false;
  // "NAME=value" entries added to this process's environment, each
  // replacing the inherited one of its name.
  std::vector<std::string> environment;
  // The child's stdout: this file (created or emptied), or, when stdoutFd
  // is not negative, that descriptor.
  fs::path stdoutFile;
  int stdoutFd = -1;
  std::vector<int> blocked;  // signals blocked in the child from its start
};

// Starts the child `setup` describes, stdin from /dev/null and stderr into
// `errFile`; -1 when it could not be started.
pid_t spawnChild(ChildSetup setup, const fs::path& errFile) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (setup.stdoutFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, setup.stdoutFd, 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, setup.stdoutFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  // As a shell starts a command: the stop signals and SIGPIPE at their
  // default actions, whatever this process does with them.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&defaults, signal);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  sigset_t mask;
  sigemptyset(&mask);
  for (const int signal : setup.blocked) sigaddset(&mask, signal);
  posix_spawnattr_setsigmask(&attributes, &mask);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<char*> argv;
  for (std::string& a : setup.argv) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  // An entry of `environment` replaces the inherited one of its name (the
  // first of two would win in the child).
  const auto overridden = [&setup](std::string_view entry) {
    const std::string_view name = entry.substr(0, entry.find('='));
    for (const std::string& v : setup.environment) {
      if (std::string_view(v).substr(0, v.find('=')) == name) return true;
    }
    return false;
  };
  for (char** e = environ; *e != nullptr; ++e) {
    if (!overridden(*e)) envp.push_back(*e);
  }
  for (std::string& v : setup.environment) envp.push_back(v.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  const int rc = setup.searchPath
                     ? posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data())
                     : posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return rc == 0 ? pid : -1;
}

// Waits for `pid` to end; its stderr from `errFile`.
RunResult waitForChild(pid_t pid, const fs::path& errFile) {
  RunResult run;
  int status = 0;
  waitpid(pid, &status, 0);
  run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + run.signal;
  run.err = readFileBytes(errFile);
  return run;
}

// Runs the child `setup` describes with its stdout in a file under
// `scratch`, as runMigrel describes.
RunResult spawnAndWait(const fs::path& scratch, ChildSetup setup,
                       const std::function<void(pid_t, const fs::path&)>& whileRunning) {
  const fs::path outFile = scratch / "stdout.txt";
  const fs::path errFile = scratch / "stderr.txt";
  setup.stdoutFile = outFile;
  const pid_t pid = spawnChild(std::move(setup), errFile);
  if (pid < 0) return {};
  if (whileRunning) whileRunning(pid, outFile);
  RunResult run = waitForChild(pid, errFile);
  run.out = readFileBytes(outFile);
  return run;
}

ChildSetup migrelChild(const std::vector<std::string>& args) {
  ChildSetup setup;
  setup.argv = {MIGREL_BINARY};
  setup.argv.insert(setup.argv.end(), args.begin(), args.end());
  return setup;
}

}  // namespace

RunResult runMigrel(const fs::path& scratch, const std::vector<std::string>& args,
                    const std::function<void(pid_t, const fs::path&)>& whileRunning) {
  return spawnAndWait(scratch, migrelChild(args), whileRunning);
}

RunResult runMigrelWith(const fs::path& scratch, const std::vector<std::string>& args, Stdout to,
                        const std::vector<int>& blocked,
                        const std::function<void(pid_t)>& whileRunning) {
  ChildSetup setup = migrelChild(args);
  setup.blocked = blocked;
  const auto act = [&whileRunning](pid_t pid, const fs::path&) {
    if (whileRunning) whileRunning(pid);
  };
  if (to == Stdout::Captured) return spawnAndWait(scratch, std::move(setup), act);
  const fs::path errFile = scratch / "stderr.txt";
  int pipeEnds[2] = {-1, -1};
  if (to == Stdout::DevFull) {
    setup.stdoutFile = "/dev/full";
  } else {
    // The reader goes before the child writes a byte.
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) return {};
    close(pipeEnds[0]);
    setup.stdoutFd = pipeEnds[1];
  }
  const pid_t pid = spawnChild(std::move(setup), errFile);
  if (pipeEnds[1] >= 0) close(pipeEnds[1]);
  if (pid < 0) return {};
  act(pid, {});
  return waitForChild(pid, errFile);
}

RunResult runMigrelUntilPrinted(const fs::path& scratch, const std::vector<std::string>& args,
                                const std::string& marker,
                                const std::function<void(pid_t)>& onMarker) {
  int pipeEnds[2] = {-1, -1};
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) return {};
  ChildSetup setup = migrelChild(args);
  setup.stdoutFd = pipeEnds[1];
  const fs::path errFile = scratch / "stderr.txt";
  const pid_t pid = spawnChild(std::move(setup), errFile);
  close(pipeEnds[1]);
  if (pid < 0) {
    close(pipeEnds[0]);
    return {};
  }
  std::string printed;
  bool seen = false;
  char buffer[4096];
  // Each read waits for the child's next output; the end of the pipe is
  // the child's end (or its closing stdout).
  for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof buffer)) != 0;) {
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    printed.append(buffer, static_cast<std::size_t>(got));
    if (!seen && printed.find(marker) != std::string::npos) {
      seen = true;
      onMarker(pid);
    }
  }
  close(pipeEnds[0]);
  RunResult run = waitForChild(pid, errFile);
  run.out = std::move(printed);
  return run;
}

std::optional<RunResult> runMigrelOnReadOnlyMount(const fs::path& scratch, const fs::path& readOnly,
                                                  const std::vector<std::string>& args) {
  if (std::system("unshare -rm true >/dev/null 2>&1") != 0) return std::nullopt;
  // The folder and the program reach the script as its arguments: no quoting.
  std::vector<std::string> all = {
      "unshare",
      "-rm",
      "sh",
      "-c",
      "mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro \"$0\" && exec \"$@\"",
      readOnly.string(),
      MIGREL_BINARY};
  all.insert(all.end(), args.begin(), args.end());
  ChildSetup setup;
  setup.argv = std::move(all);
  setup.searchPath = true;
  return spawnAndWait(scratch, std::move(setup), {});
}

RunResult runProgram(const fs::path& scratch, std::vector<std::string> argv,
                     std::vector<std::string> environment) {
  ChildSetup setup;
  setup.argv = std::move(argv);
  setup.searchPath = true;
  setup.environment = std::move(environment);
  return spawnAndWait(scratch, std::move(setup), {});
}

std::map<std::string, std::string> snapshotTree(const fs::path& folder) {
  std::map<std::string, std::string> entries;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(e.path(), folder).string();
    if (e.is_directory()) {
      entries[name] = "dir";
    } else {
      entries[name] = std::to_string(e.file_size()) + " " +
                      std::to_string(e.last_write_time().time_since_epoch().count()) + " " +
                      readFileBytes(e.path());
    }
  }
  return entries;
}

}  // namespace migrel::test
