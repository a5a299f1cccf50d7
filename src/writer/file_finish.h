// The last steps of closing a data file, once nothing more is written into
// it: the indexes it still lacks, the checkpoint that empties its -wal file,
// releasing the connection and removing the "-shm" file. They take as long
// as a large part of the file's writing (building an index sorts every row),
// so a bulk-loading writer runs them on another thread (see FileFinisher)
// while it fills the next file.
//
// A FileFinish owns the file's connection from DataFile::leave() on; its
// steps run once, on any one thread.
#pragma once

#include <filesystem>
#include <vector>

#include "platform/file_system.h"
#include "platform/held_folder.h"
#include "sqlite/sqlite_database.h"
#include "writer/file_failure.h"

namespace migrel {

class FileFinish {
 public:
  // Nothing to finish.
  FileFinish() = default;
  // The file at `path` with its open `connection` (may be empty: only the
  // closing line is left), whose indexes are created when `indexesPending`;
  // "[Writer] File has been closed: {}" is logged when `announce`. The
  // "-shm" file is removed through `files` (not owned), unless `storage`
  // (the storage folder as held, not owned; may be null) is no longer at
  // its path: then it is left, wherever the path leads.
  FileFinish(SqliteDatabase connection, std::filesystem::path path, bool indexesPending,
             bool announce, FileSystem& files, const HeldFolder* storage = nullptr)
      : connection_(std::move(connection)),
        path_(std::move(path)),
        files_(&files),
        storage_(storage),
        indexesPending_(indexesPending),
        announce_(announce) {}

  FileFinish(FileFinish&&) noexcept = default;
  FileFinish& operator=(FileFinish&&) noexcept = default;

  // True when run() has something to do.
  bool pending() const { return static_cast<bool>(connection_) || announce_; }
  const std::filesystem::path& path() const { return path_; }

  // Creates the pending indexes ("Failed to create file structure. Error {}:
  // {}" and a kCreate failure when that fails: the rows stay, the file
  // without them), checkpoints the file so that its -wal file stays empty
  // and the data file holds every row by itself ("Failed to checkpoint file:
  // {}. Error {}: {}" and a kCheckpoint failure: the rows not moved stay in
  // the -wal file), releases the connection, removes the "-shm" file (a
  // failure is logged at warning level, "[Writer] Failed to remove file: {}.
  // Error {}: {}") and logs the closing line. Returns the failures in the
  // order they happened. Afterwards nothing is pending.
  std::vector<FileFailure> run();

 private:
  void removeSharedMemoryFile();

  SqliteDatabase connection_;
  std::filesystem::path path_;
  FileSystem* files_ = nullptr;
  const HeldFolder* storage_ = nullptr;
  bool indexesPending_ = false;
  bool announce_ = false;
};

}  // namespace migrel
