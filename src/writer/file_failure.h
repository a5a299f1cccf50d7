// A failure of one data file that the writer's caller must pass on to the
// user: which file, at which step, and SQLite's result code. A write that
// fails already answers false, but a failed checkpoint at close answers
// nothing -- and leaves part of the file's rows in its -wal companion only,
// which the user must keep beside it.
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <string>

namespace migrel {

struct FileFailure {
  enum class Step {
    kCreate,      // the file or its schema could not be created
    kOpen,        // the existing file could not be opened
    kWrite,       // a row could not be inserted
    kCommit,      // a transaction could not be committed
    kCheckpoint,  // closing could not move the rows of the -wal into the file itself
    kFlush,       // the storage (path: its folder) could not be flushed to disk at the end
  };

  std::filesystem::path path;
  Step step = Step::kWrite;
  int code = SQLITE_OK;  // SQLite result code, primary or extended
  // Why, naming the entry, when the file was refused before SQLite opened it
  // (a symbolic link on its way; code is then SQLITE_CANTOPEN), or the
  // system's text of a failed flush (code SQLITE_IOERR_FSYNC, or SQLITE_FULL
  // when the disk is full); else empty.
  std::string cause;

  bool operator==(const FileFailure&) const = default;
};

// True when SQLite result code `code` (primary or extended) says that the
// disk is full.
inline bool isDiskFull(int code) {
  return (code & 0xFF) == SQLITE_FULL;
}

}  // namespace migrel
