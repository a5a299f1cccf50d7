// Runs the built migrel executable as a script would, on POSIX and on
// Windows alike: its exit code, what it printed, a stop request or a kill
// while it runs. The tests include no header of the system; what they need
// of it beyond running migrel (a FIFO, another name of a folder) is here too.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace migrel::test {

#ifdef _WIN32
inline constexpr bool kWindows = true;
#else
inline constexpr bool kWindows = false;
#endif

struct RunResult {
  // The program's exit code; on POSIX 128 + the signal's number for a child
  // that a signal ended.
  int exitCode = -1;
  // Ended from outside before it could exit on its own: by a signal's
  // default action (POSIX), by a console event's default handling (Windows'
  // STATUS_CONTROL_C_EXIT), by Stop::Kill, or (Windows) killed by the harness
  // when it ran longer than kRunLimitSeconds.
  bool ended = false;
  bool timedOut = false;  // killed by the harness after kRunLimitSeconds
  // What the child printed. On Windows the "\r\n" that ends a line of text
  // output there is given as "\n", as on POSIX; a lone '\r' stays.
  std::string out;
  std::string err;
};

// How long a child may run on Windows before the harness kills it: a hang
// shows as timedOut instead of holding the test binary under Wine until
// ctest's limit. On POSIX the wait has no limit of its own: ctest's ends a
// hang there.
inline constexpr int kRunLimitSeconds = 300;

// What can be sent to a running child, as its user or its system sends it.
enum class Stop {
  CtrlC,      // SIGINT; on Windows a Ctrl+C event in the console the child shares
  CtrlBreak,  // Windows only: a Ctrl+Break event in that console
  Terminate,  // POSIX only: SIGTERM, as a service manager or a shutdown sends it
  HangUp,     // POSIX only: SIGHUP, as a closing terminal or SSH session sends it
  Kill,       // SIGKILL; TerminateProcess on Windows: the child cannot react
};

// Why `stop` cannot be sent to a child here (this system has no such
// request, or refuses to generate it: Wine generates no Ctrl+Break); empty
// when it can. On Windows the event is tried on the harness's own console
// while no child runs, so that a test knows before it prepares a run.
std::string whyCannotSend(Stop stop);

// A child the harness started, while it runs.
class RunningChild {
 public:
  // The child's process id, as a lock file or the system names it.
  virtual std::int64_t id() const = 0;
  // Sends `stop`. Empty when it was delivered; otherwise why it could not be
  // (this system has no such request, or the system refused to deliver it).
  virtual std::string send(Stop stop) const = 0;
  // Sends `stop`, and when it cannot be delivered kills the child instead so
  // that the run ends; returns what send returned.
  std::string sendOrKill(Stop stop) const {
    std::string failure = send(stop);
    if (!failure.empty()) send(Stop::Kill);
    return failure;
  }

 protected:
  ~RunningChild() = default;
};

// Runs migrel with `args`, stdin from the null device (so never a
// terminal), its stdout and stderr captured in files under `scratch`.
// `whileRunning` gets the child and the file its stdout goes to. Every child
// starts as a shell starts a command: on POSIX SIGINT, SIGTERM, SIGHUP and
// SIGPIPE at their default actions, no signal blocked; on Windows on the
// harness's own console (made for the first child, so that a Ctrl+C event
// reaches the harness's children only) and in its process group (a group of
// its own would start with Ctrl+C disabled).
RunResult runMigrel(const std::filesystem::path& scratch, const std::vector<std::string>& args,
                    const std::function<void(const RunningChild&, const std::filesystem::path&)>&
                        whileRunning = {});

// Where a child's stdout goes besides runMigrel's captured file.
enum class Stdout {
  Captured,    // a file under scratch, returned as RunResult::out
  ClosedPipe,  // a pipe whose reader has gone, as after `| head -1`
  DevFull,     // POSIX only: /dev/full, where every write fails, the device being full
};

// Runs migrel as runMigrel does, its stdout going to `to`, and with the
// `held` stop requests (CtrlC, Terminate, HangUp) blocked from the start
// (POSIX only): one sent to it then waits until the program unblocks it.
// `whileRunning` gets the child. A `to` or `held` this system cannot give
// fails the test and runs nothing.
RunResult runMigrelWith(const std::filesystem::path& scratch, const std::vector<std::string>& args,
                        Stdout to, const std::vector<Stop>& held = {},
                        const std::function<void(const RunningChild&)>& whileRunning = {});

// Runs migrel as runMigrel does, but its stdout is a pipe this process
// reads: once what it printed holds `marker`, `onMarker` gets the child
// (once); the reading goes on to the end. RunResult::out is all it printed.
RunResult runMigrelUntilPrinted(const std::filesystem::path& scratch,
                                const std::vector<std::string>& args, const std::string& marker,
                                const std::function<void(const RunningChild&)>& onMarker);

// Runs migrel as runMigrel does, but in a mount namespace of its own in
// which the existing folder `readOnly` is mounted read-only, as a source on a
// read-only mount is. Nothing when the system gives no such namespace here
// (unshare -rm fails; always on Windows).
std::optional<RunResult> runMigrelOnReadOnlyMount(const std::filesystem::path& scratch,
                                                  const std::filesystem::path& readOnly,
                                                  const std::vector<std::string>& args);

// Runs `argv` (argv[0] looked up in PATH) the same way: stdin from the null
// device, stdout and stderr captured in files under `scratch`, the
// environment this process's plus `environment` ("NAME=value" entries, each
// replacing an inherited one of the same name).
RunResult runProgram(const std::filesystem::path& scratch, std::vector<std::string> argv,
                     std::vector<std::string> environment = {});

// True when this Windows program runs under Wine (false on POSIX).
bool underWine();

// The migrel executable the tests run, as this system names it.
std::string migrelBinary();

// A program or file of the machine that builds and runs the tests, named so
// that this system can reach it: on POSIX the path as it is. Under Wine
// `hostProgram` makes a host path ("/build/bin/migrel.exe") one of drive Z:,
// and `hostFileName` gives a Windows path's host name, which a program of
// the host can open.
std::string hostProgram(const std::string& path);
std::string hostFileName(const std::filesystem::path& file);

// Runs `argv` (argv[0] a path of the machine that builds and runs the tests,
// the other arguments as hostFileName gives them) as that machine's program,
// its stdout discarded and its stderr into `errFile`. Its exit code, or
// nothing when this system cannot run one (Windows outside Wine).
std::optional<int> runHostProgram(const std::vector<std::string>& argv,
                                  const std::filesystem::path& errFile);

// `text` with the "\r\n" line ends of a Windows text file as "\n" (a lone
// '\r' stays); on POSIX `text` as it is.
std::string posixLineEnds(std::string text);

// The size of the system's memory pages (a tmpfs's unit of size).
std::uint64_t systemPageSize();

// True when this process runs as the superuser (POSIX root), who may remove
// what permissions would keep; false on Windows.
bool runsAsSuperuser();

// Every entry below `folder` (relative path -> "dir", or the file's size,
// modification time and bytes), to prove that a command changed nothing.
std::map<std::string, std::string> snapshotTree(const std::filesystem::path& folder);

// Makes `entry` (which must not exist) a FIFO. Empty when made; otherwise why
// not (Windows has none).
std::string makeFifo(const std::filesystem::path& entry);

// Another name of the existing folder `target` that the system itself
// resolves, as a bind mount is on Linux: on Windows a junction at `at`, or
// where none can be made a free drive letter mapped onto `target` (as subst
// maps one). On POSIX none is made (a bind mount in a namespace of its own
// stands for it there). Going, it takes the name away again.
class FolderAlias {
 public:
  FolderAlias(const std::filesystem::path& at, const std::filesystem::path& target);
  ~FolderAlias();
  FolderAlias(const FolderAlias&) = delete;
  FolderAlias& operator=(const FolderAlias&) = delete;
  // The name made (`at`, or a drive's root); empty when none could be.
  const std::filesystem::path& path() const { return path_; }
  // Why none could be made; empty when one was.
  const std::string& failure() const { return failure_; }

 private:
  std::filesystem::path path_;
  std::string drive_;  // the drive letter mapped, "Q:"; empty for a junction
  std::string failure_;
};

// Holds the existing file `file` open without sharing its deletion (Windows)
// while the object lives, as a viewer or a backup program may: another
// process then cannot remove or rename it. On POSIX nothing is held.
class HeldOpenFile {
 public:
  explicit HeldOpenFile(const std::filesystem::path& file);
  ~HeldOpenFile();
  HeldOpenFile(const HeldOpenFile&) = delete;
  HeldOpenFile& operator=(const HeldOpenFile&) = delete;
  // Empty when held; otherwise why not.
  const std::string& failure() const { return failure_; }

 private:
  void* handle_ = nullptr;
  std::string failure_;
};

}  // namespace migrel::test
