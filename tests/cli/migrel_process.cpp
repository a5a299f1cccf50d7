/*
 * Starts a child process, waits for it and returns its exit code with what it printed. runMigrel,
 * runMigrelOnReadOnlyMount and runProgram build the argument list and leave the rest to
 * spawnAndWait. Output goes to files rather than pipes, so a child that prints a lot cannot block
 * on a full pipe while the parent waits. snapshotTree stands apart: it turns a folder into a map,
 * so that two snapshots can be compared.
 */
#include "cli/migrel_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string_view>
#include <utility>

#include "support/temp_dir.h"

extern char** environ;

namespace migrel::test {

namespace fs = std::filesystem;

namespace {

// Spawns `all` (argv[0] a path, or with `searchPath` a name looked up in PATH)
// as runMigrel describes, with this process's environment plus `environment`
// (whose entries replace those of the same name).
RunResult spawnAndWait(const fs::path& scratch, std::vector<std::string> all, bool searchPath,
                       std::vector<std::string> environment,
                       const std::function<void(pid_t, const fs::path&)>& whileRunning) {
  // The names are fixed and O_TRUNC empties the files, so runs that overlap need separate scratch
  // folders.
  const fs::path outFile = scratch / "stdout.txt";
  const fs::path errFile = scratch / "stderr.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  // argv and envp hold pointers into the strings of `all` and `environment`, which must stay
  // unchanged until the spawn call returns.
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  // An entry of `environment` replaces the inherited one of its name (the
  // first of two would win in the child).
  const auto overridden = [&environment](std::string_view entry) {
    // "TZ=UTC" gives the name "TZ"; comparing whole names keeps "TZDIR=x" from matching it.
    const std::string_view name = entry.substr(0, entry.find('='));
    for (const std::string& v : environment) {
      if (std::string_view(v).substr(0, v.find('=')) == name) return true;
    }
    return false;
  };
  for (char** e = environ; *e != nullptr; ++e) {
    if (!overridden(*e)) envp.push_back(*e);
  }
  for (std::string& v : environment) envp.push_back(v.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  const int rc = searchPath
                     ? posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data())
                     : posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  RunResult run;
  // No child was started: the exit code stays -1 and both outputs stay empty.
  if (rc != 0) return run;
  // Called before waitpid, so the pid still belongs to this child even if it has already ended,
  // and a signal sent to it cannot reach another process.
  if (whileRunning) whileRunning(pid, outFile);
  int status = 0;
  waitpid(pid, &status, 0);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = readFileBytes(outFile);
  run.err = readFileBytes(errFile);
  return run;
}

}  // namespace

RunResult runMigrel(const fs::path& scratch, const std::vector<std::string>& args,
                    const std::function<void(pid_t, const fs::path&)>& whileRunning) {
  std::vector<std::string> all = {MIGREL_BINARY};
  all.insert(all.end(), args.begin(), args.end());
  return spawnAndWait(scratch, std::move(all), false, {}, whileRunning);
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
  // The shell sees the folder as $0 and the program with `args` as "$@". The bind mount comes
  // first because only a mount point can be remounted read-only; exec then puts migrel in the
  // shell's place, so the exit code is migrel's own.
  all.insert(all.end(), args.begin(), args.end());
  return spawnAndWait(scratch, std::move(all), true, {}, {});
}

RunResult runProgram(const fs::path& scratch, std::vector<std::string> argv,
                     std::vector<std::string> environment) {
  return spawnAndWait(scratch, std::move(argv), true, std::move(environment), {});
}

std::map<std::string, std::string> snapshotTree(const fs::path& folder) {
  std::map<std::string, std::string> entries;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(e.path(), folder).string();
    // is_directory follows links, so a link to a folder is also recorded as "dir", though the
    // iterator does not descend into it.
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
