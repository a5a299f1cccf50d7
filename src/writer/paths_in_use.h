// The day folder and the data file a writer works in, as its retention thread
// must see them: never deleted, whatever their age.
//
// POSIX lets an open file be unlinked under its connection; the writer
// publishes the paths it uses here, and retention deletes through this object,
// which refuses them as a platform that locks open files does.
#pragma once

#include <filesystem>
#include <mutex>
#include <system_error>

#include "platform/file_system.h"

namespace migrel {

class PathsInUse {
 public:
  // Retention deletes through `files` (not owned; it outlives this object).
  explicit PathsInUse(FileSystem& files = FileSystem::standard()) : files_(files) {}

  // Publish (or, with an empty path, withdraw) the data file in use. The
  // writer publishes a file before it opens or creates it.
  void publishFile(const std::filesystem::path& file);
  // The same for the day folder in use, published before the writer looks at
  // the folder or creates it.
  void publishFolder(const std::filesystem::path& folder);

  // Retention's deleter: deleteDataFile, except for the published data file,
  // which fails with EBUSY. The check and the removal happen under the lock of
  // the publications, so the writer cannot start using a file that is being
  // deleted: it waits and then creates the file afresh.
  bool deleteUnlessInUse(const std::filesystem::path& file, std::error_code& error);

  // Retention's folder remover: removeDayFolderIfEmptied, except for the
  // published day folder and the folder of the published data file, which
  // stay even when they hold no data file yet. A folder found without data
  // files under the lock cannot gain one before it is gone.
  void removeFolderUnlessInUse(const std::filesystem::path& folder);

 private:
  FileSystem& files_;
  std::mutex mutex_;
  std::filesystem::path file_;    // guarded by mutex_
  std::filesystem::path folder_;  // guarded by mutex_
};

}  // namespace migrel
