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
//                           counted, one a line (how a test finds its points);
//                           each replacement of the record migrel.state
//                           is a line "record <its keys= line>" among them
//   MIGREL_CRASH_AT_RECORD  "n:step": SIGKILL at the n-th replacement of the
//                           record (1-based), at `step`: "before" anything of
//                           it, "beside" once the new text is in the file
//                           beside it (not yet renamed over the record), or
//                           "after" the record was replaced
//   MIGREL_CRASH_DISK_IMAGE a folder that receives, at every flush of the
//                           storage to disk, a copy of the scope folder, and
//                           at every replacement of the record (which is on
//                           disk once replaced) the record and storage.index
//                           (whose commits SQLite flushes itself): what the
//                           disk holds when the power goes at the kill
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
#include <filesystem>
#include <mutex>
#include <set>
#include <string>

#include "cli/command_line_main.h"
#include "platform/process.h"
#include "support/fault_vfs.h"
#include "support/standard_forwarding_file_system.h"

namespace {

// Ends this process at once, as a crash or a kill would.
[[noreturn]] void dieNow() {
#ifdef _WIN32
  TerminateProcess(GetCurrentProcess(), 128 + 9);
#else
  kill(getpid(), SIGKILL);
#endif
  std::abort();  // not reached
}

std::FILE* writeLog = nullptr;
std::mutex writeLogMutex;

// One line into the write log, when there is one.
void logLine(const char* line) {
  if (writeLog == nullptr) return;
  std::lock_guard<std::mutex> lock(writeLogMutex);
  std::fprintf(writeLog, "%s\n", line);
}

void armCrash(migrel::test::FaultVfs& vfs) {
  const char* scope = std::getenv("MIGREL_CRASH_SCOPE");
  if (scope == nullptr) return;
  const char* at = std::getenv("MIGREL_CRASH_AT_WRITE");
  const std::uint64_t crashAt = at != nullptr ? std::strtoull(at, nullptr, 10) : 0;
  if (const char* log = std::getenv("MIGREL_CRASH_WRITE_LOG")) writeLog = std::fopen(log, "w");
  vfs.arm(scope, migrel::test::IoOperation::Write, 0, false);  // counts, fails nothing
  vfs.onWrite([crashAt](std::uint64_t number, const char* file) {
    if (number == crashAt) dieNow();
    logLine(file != nullptr ? file : "");
  });
}

// Replaces files as the standard file system does, and dies at the chosen
// step of the chosen replacement of the record.
class RecordCrashFileSystem final : public migrel::test::StandardForwardingFileSystem {
 public:
  RecordCrashFileSystem() {
    if (const char* image = std::getenv("MIGREL_CRASH_DISK_IMAGE")) image_ = image;
    const char* at = std::getenv("MIGREL_CRASH_AT_RECORD");
    if (at == nullptr) return;
    const std::string text = at;
    const std::size_t colon = text.find(':');
    crashAt_ = std::strtoull(text.c_str(), nullptr, 10);
    step_ = colon == std::string::npos ? "before" : text.substr(colon + 1);
  }

  std::error_code flushToDisk(const std::filesystem::path& entry,
                              const std::set<std::filesystem::path>& flushedAhead) override {
    const std::error_code error = standard().flushToDisk(entry, flushedAhead);
    if (!image_.empty() && !error) {
      // Nothing else writes while the writer flushes (its finisher is idle).
      std::filesystem::remove_all(image_);
      std::filesystem::copy(entry, image_, std::filesystem::copy_options::recursive);
    }
    return error;
  }

  std::error_code replaceFile(const std::filesystem::path& file, std::string_view bytes) override {
    if (file.filename() != "migrel.state") return standard().replaceFile(file, bytes);
    if (!image_.empty()) keepInImage(file, bytes);
    const std::size_t keys = bytes.find("\nkeys=");
    const std::string_view keysLine =
        keys == std::string_view::npos
            ? std::string_view()
            : bytes.substr(keys + 1, bytes.find('\n', keys + 1) - keys - 1);
    logLine(("record " + std::string(keysLine)).c_str());
    const bool crash = ++replaced_ == crashAt_;
    if (crash && step_ == "before") dieNow();
    if (crash && step_ == "beside") {
      // What the standard replacement leaves when it stops before its rename.
      std::filesystem::path beside = file;
      beside += "." + std::to_string(migrel::currentProcessId()) + ".tmp";
      standard().writeFile(beside, bytes);
      dieNow();
    }
    const std::error_code error = standard().replaceFile(file, bytes);
    if (crash) dieNow();
    return error;
  }

 private:
  // The record `bytes` of `file` and the index beside it into the image, as
  // they will be on disk once the record is replaced. (Its own replacement
  // is exact only once it returns; a kill before leaves the image one
  // record ahead, which the kill points of the record do not combine with.)
  void keepInImage(const std::filesystem::path& file, std::string_view bytes) {
    std::filesystem::create_directories(image_);
    standard().writeFile(image_ / file.filename(), bytes);
    const std::filesystem::path index = file.parent_path() / "storage.index";
    std::error_code ignored;
    std::filesystem::copy_file(index, image_ / "storage.index",
                               std::filesystem::copy_options::overwrite_existing, ignored);
  }

  std::filesystem::path image_;
  std::uint64_t crashAt_ = 0;
  std::uint64_t replaced_ = 0;
  std::string step_;
};

}  // namespace

int main(int argc, char** argv) {
  // As in migrel's main, which comes too late for it here: the VFS below
  // initialises SQLite.
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  int code = 0;
  {
    migrel::test::FaultVfs vfs;
    armCrash(vfs);
    RecordCrashFileSystem files;
    code = migrel::commandLineMain(argc, argv, files);
  }
  if (writeLog != nullptr) std::fclose(writeLog);
  return code;
}
