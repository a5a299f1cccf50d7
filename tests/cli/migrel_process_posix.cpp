#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include "cli/migrel_process.h"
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

class PosixChild final : public RunningChild {
 public:
  explicit PosixChild(pid_t pid) : pid_(pid) {}
  std::int64_t id() const override { return pid_; }
  std::string send(Stop stop) const override {
    int signal = SIGKILL;
    switch (stop) {
      case Stop::CtrlC:
        signal = SIGINT;
        break;
      case Stop::CtrlBreak:
        return whyCannotSend(stop);
      case Stop::Terminate:
        signal = SIGTERM;
        break;
      case Stop::HangUp:
        signal = SIGHUP;
        break;
      case Stop::Kill:
        break;
    }
    if (::kill(pid_, signal) != 0) return std::string("kill: ") + std::strerror(errno);
    return "";
  }

 private:
  pid_t pid_;
};

// The signal a held stop request stands for; 0 for one no signal mask holds.
int heldSignal(Stop stop) {
  switch (stop) {
    case Stop::CtrlC:
      return SIGINT;
    case Stop::Terminate:
      return SIGTERM;
    case Stop::HangUp:
      return SIGHUP;
    case Stop::CtrlBreak:
    case Stop::Kill:
      break;
  }
  return 0;
}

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
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  run.ended = WIFSIGNALED(status);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.err = readFileBytes(errFile);
  return run;
}

// Runs the child `setup` describes with its stdout in a file under
// `scratch`, as runMigrel describes.
RunResult spawnAndWait(
    const fs::path& scratch, ChildSetup setup,
    const std::function<void(const RunningChild&, const fs::path&)>& whileRunning) {
  const fs::path outFile = scratch / "stdout.txt";
  const fs::path errFile = scratch / "stderr.txt";
  setup.stdoutFile = outFile;
  const pid_t pid = spawnChild(std::move(setup), errFile);
  if (pid < 0) return {};
  if (whileRunning) whileRunning(PosixChild(pid), outFile);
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
                    const std::function<void(const RunningChild&, const fs::path&)>& whileRunning) {
  return spawnAndWait(scratch, migrelChild(args), whileRunning);
}

RunResult runMigrelWith(const fs::path& scratch, const std::vector<std::string>& args, Stdout to,
                        const std::vector<Stop>& held,
                        const std::function<void(const RunningChild&)>& whileRunning) {
  ChildSetup setup = migrelChild(args);
  for (const Stop stop : held) {
    const int signal = heldSignal(stop);
    if (signal == 0) {
      ADD_FAILURE() << "only a stop request that is a signal can be held back";
      return {};
    }
    setup.blocked.push_back(signal);
  }
  const auto act = [&whileRunning](const RunningChild& child, const fs::path&) {
    if (whileRunning) whileRunning(child);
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
  act(PosixChild(pid), {});
  return waitForChild(pid, errFile);
}

RunResult runMigrelUntilPrinted(const fs::path& scratch, const std::vector<std::string>& args,
                                const std::string& marker,
                                const std::function<void(const RunningChild&)>& onMarker) {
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
      onMarker(PosixChild(pid));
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

std::string whyCannotSend(Stop stop) {
  return stop == Stop::CtrlBreak ? "Ctrl+Break is a Windows console event; POSIX has no such signal"
                                 : "";
}

std::string migrelBinary() {
  return MIGREL_BINARY;
}

bool underWine() {
  return false;
}

std::string hostProgram(const std::string& path) {
  return path;
}

std::string hostFileName(const fs::path& file) {
  return file.string();
}

std::string posixLineEnds(std::string text) {
  return text;
}

std::optional<int> runHostProgram(const std::vector<std::string>& argv, const fs::path& errFile) {
  ChildSetup setup;
  setup.argv = argv;
  setup.stdoutFile = "/dev/null";
  const pid_t pid = spawnChild(std::move(setup), errFile);
  if (pid < 0) return 127;
  return waitForChild(pid, errFile).exitCode;
}

RunResult runProgram(const fs::path& scratch, std::vector<std::string> argv,
                     std::vector<std::string> environment) {
  ChildSetup setup;
  setup.argv = std::move(argv);
  setup.searchPath = true;
  setup.environment = std::move(environment);
  return spawnAndWait(scratch, std::move(setup), {});
}

std::uint64_t systemPageSize() {
  return static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

bool runsAsSuperuser() {
  return ::geteuid() == 0;
}

std::string makeFifo(const fs::path& entry) {
  if (::mkfifo(entry.c_str(), 0600) != 0) return std::string("mkfifo: ") + std::strerror(errno);
  return "";
}

FolderAlias::FolderAlias(const fs::path&, const fs::path&)
    : failure_("no junction or drive letter on POSIX (a bind mount stands for them)") {}

FolderAlias::~FolderAlias() = default;

HeldOpenFile::HeldOpenFile(const fs::path&)
    : failure_("POSIX removes a file that another process holds open") {}

HeldOpenFile::~HeldOpenFile() = default;

}  // namespace migrel::test
