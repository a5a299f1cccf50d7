// migrel-crash: the migrel command line, built for tests only, that can kill
// itself with SIGKILL at a chosen write of SQLite below a folder -- a crash at
// a point of the conversion that a test can name, without sleeping. It runs
// migrel's own main function; the only difference is the test VFS, which the
// environment arms before anything else happens:
//   MIGREL_CRASH_SCOPE      the folder whose files' writes are counted
//   MIGREL_CRASH_AT_WRITE   n: SIGKILL just before the n-th write (0 or unset: never);
//                           on Windows TerminateProcess with exit code 137, as
//                           a shell reports SIGKILL
//   MIGREL_CRASH_WRITE_LOG  a file that receives the file of every write
//                           counted, one a line (how a test finds its points)
#include <sqlite3.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "cli/command_line_main.h"
#include "support/fault_vfs.h"

namespace {

std::FILE* writeLog = nullptr;
std::mutex writeLogMutex;

void armCrash(migrel::test::FaultVfs& vfs) {
  const char* scope = std::getenv("MIGREL_CRASH_SCOPE");
  if (scope == nullptr) return;
  const char* at = std::getenv("MIGREL_CRASH_AT_WRITE");
  const std::uint64_t crashAt = at != nullptr ? std::strtoull(at, nullptr, 10) : 0;
  if (const char* log = std::getenv("MIGREL_CRASH_WRITE_LOG")) writeLog = std::fopen(log, "w");
  vfs.arm(scope, migrel::test::IoOperation::Write, 0, false);  // counts, fails nothing
  vfs.onWrite([crashAt](std::uint64_t number, const char* file) {
    if (number == crashAt) {
#ifdef _WIN32
      TerminateProcess(GetCurrentProcess(), 128 + 9);
#else
      kill(getpid(), SIGKILL);
#endif
    }
    if (writeLog != nullptr) {
      std::lock_guard<std::mutex> lock(writeLogMutex);
      std::fprintf(writeLog, "%s\n", file != nullptr ? file : "");
    }
  });
}

}  // namespace

int main(int argc, char** argv) {
  // As in migrel's main, which comes too late for it here: the VFS below
  // initialises SQLite.
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  int code = 0;
  {
    migrel::test::FaultVfs vfs;
    armCrash(vfs);
    code = migrel::commandLineMain(argc, argv);
  }
  if (writeLog != nullptr) std::fclose(writeLog);
  return code;
}
