#include "writer/file_finish.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "sqlite/sqlite_error.h"
#include "text/utf8.h"
#include "writer/data_file_format.h"
#include "writer/writer_log.h"

namespace migrel {

std::vector<FileFailure> FileFinish::run() {
  std::vector<FileFailure> failures;
  if (connection_ && indexesPending_) {
    const int rc = createMissingDataFileIndexes(connection_.get());
    if (rc != SQLITE_OK) {
      reportWriterFailure("Failed to create file structure. " + sqliteErrorText(rc));
      failures.push_back(FileFailure{path_, FileFailure::Step::kCreate, rc, {}});
    }
  }
  indexesPending_ = false;
  if (connection_) {
    // The -wal file stays (persistent WAL) but empty: without this it would
    // keep the size of everything the file was written with, doubling the
    // storage on disk.
    const int rc = sqlite3_wal_checkpoint_v2(connection_.get(), nullptr, SQLITE_CHECKPOINT_TRUNCATE,
                                             nullptr, nullptr);
    if (rc != SQLITE_OK) {
      reportWriterFailure(
          fmt::format("Failed to checkpoint file: {}. {}", toUtf8(path_), sqliteErrorText(rc)));
      failures.push_back(FileFailure{path_, FileFailure::Step::kCheckpoint, rc, {}});
    }
    connection_.reset();
    removeSharedMemoryFile();
  }
  if (announce_) {
    announce_ = false;
    spdlog::debug("[Writer] File has been closed: {}", toUtf8(path_));
  }
  return failures;
}

void FileFinish::removeSharedMemoryFile() {
  // With the connection closed nothing uses the WAL index in the "-shm" file
  // (persistent WAL leaves it), and a later connection builds it anew from
  // the -wal file: only the file and its -wal stay beside each other.
  std::filesystem::path shm = path_;
  shm += "-shm";
  if (storage_ && !storage_->isStillAtItsPath()) {
    // Whatever of that name lies where the path leads now is not ours.
    spdlog::warn("[Writer] Storage folder has been replaced; not removed: {}", toUtf8(shm));
    return;
  }
  if (const std::error_code ec = files_->removeBelow(storage_, shm)) {
    spdlog::warn("[Writer] Failed to remove file: {}. Error {}: {}", toUtf8(shm), ec.value(),
                 ec.message());
  }
}

}  // namespace migrel
