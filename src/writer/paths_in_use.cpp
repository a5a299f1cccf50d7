/*
 * Shares the writer's current file and folder with retention under one mutex. Both deleting
 * methods hold that mutex through the removal itself, so a publication waits until the removal has
 * ended. Paths are compared by their normalized text, without asking the file system.
 */
#include "writer/paths_in_use.h"

#include "writer/retention.h"
#include "writer/storage_layout.h"

namespace migrel {

namespace fs = std::filesystem;

void PathsInUse::publishFile(const fs::path& file) {
  std::lock_guard<std::mutex> lock(mutex_);
  file_ = file;
}

void PathsInUse::publishFolder(const fs::path& folder) {
  std::lock_guard<std::mutex> lock(mutex_);
  folder_ = folder;
}

bool PathsInUse::deleteUnlessInUse(const fs::path& file, std::error_code& error) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!file_.empty() && file.lexically_normal() == file_.lexically_normal()) {
    error = std::make_error_code(std::errc::device_or_resource_busy);
    return false;
  }
  return deleteDataFile(file, error, files_);
}

void PathsInUse::removeFolderUnlessInUse(const fs::path& folder) {
  std::lock_guard<std::mutex> lock(mutex_);
  const fs::path normal = folder.lexically_normal();
  if (!folder_.empty() && normal == folder_.lexically_normal()) return;
  // The file's folder is protected separately because file and folder are published by separate
  // calls and need not agree at every moment.
  if (!file_.empty() && normal == file_.parent_path().lexically_normal()) return;
  removeDayFolderIfEmptied(folder, files_);
}

}  // namespace migrel
