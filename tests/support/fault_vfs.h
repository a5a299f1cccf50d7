// A SQLite VFS that wraps the process's default one and fails chosen file
// operations, so that a test can sweep a fault over every I/O operation of a
// run: the n-th operation of one kind on the files below one folder fails,
// once or from then on.
//
// The VFS becomes the default for connections opened after the first
// FaultVfs is made and stays registered until the process ends (open
// connections keep using it); a FaultVfs that goes away only disarms it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

namespace migrel::test {

enum class IoOperation {
  Open,      // opening a database, journal or log file: SQLITE_CANTOPEN
  Read,      // SQLITE_IOERR_READ
  Write,     // SQLITE_IOERR_WRITE
  Sync,      // SQLITE_IOERR_FSYNC
  Lock,      // taking a file lock or a lock of the WAL index: SQLITE_IOERR_LOCK
  Truncate,  // SQLITE_IOERR_TRUNCATE
};
inline constexpr int kIoOperationCount = 6;
const char* ioOperationName(IoOperation operation);

class FaultVfs {
 public:
  FaultVfs();
  ~FaultVfs();  // disarms
  FaultVfs(const FaultVfs&) = delete;
  FaultVfs& operator=(const FaultVfs&) = delete;

  // From now on counts the operations on files whose path lies below `scope`
  // (all counters start again at 0), and fails the `n`-th operation of kind
  // `operation` (1-based; 0 fails none) -- only that one, or with `persistent`
  // also every later one of that kind.
  void arm(const std::filesystem::path& scope, IoOperation operation, std::uint64_t n,
           bool persistent);
  // Failed writes return SQLITE_FULL from now on, as on a full disk, instead
  // of SQLITE_IOERR_WRITE. Called after arm; disarm (and so the next arm)
  // ends it.
  void failWritesAsFullDisk();
  // Counts and fails nothing more.
  void disarm();

  // Operations of `operation` counted below the scope since arm.
  std::uint64_t count(IoOperation operation) const;
  // Operations failed since arm.
  std::uint64_t failed() const;

  // Called (on the thread doing the I/O, before the operation) with the
  // number of each write counted below the scope and the path of the file
  // written (a database, journal or log); empty for none. For tests that stop
  // a process at a chosen write.
  void onWrite(std::function<void(std::uint64_t, const char*)> hook);
};

}  // namespace migrel::test
