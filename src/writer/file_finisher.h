// Finishes the data files a writer leaves (see FileFinish), in the order it
// leaves them: on a thread of its own once started, so that one file's
// indexes are built while the writer fills the next; on the caller's thread
// otherwise. A file counts as left only once it is finished, so that no
// reader opens a file whose connection is still at work.
//
// Thread safety: every member is called by one thread (the writer's); the
// finishing thread touches only the files handed to it.
#pragma once

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "writer/file_failure.h"
#include "writer/file_finish.h"

namespace migrel {

class FileFinisher {
 public:
  FileFinisher() = default;
  // Finishes what is left and stops the thread.
  ~FileFinisher() { stop(); }

  FileFinisher(const FileFinisher&) = delete;
  FileFinisher& operator=(const FileFinisher&) = delete;

  // Starts the finishing thread. Requires a stopped finisher. Throws
  // std::system_error when the thread cannot be started (files are then
  // finished on the caller's thread).
  void start();
  // Finishes every file handed over and joins the thread. Harmless when
  // stopped.
  void stop();

  // Files that may wait behind the one being finished: each holds its
  // connection, page cache (up to 16 MB) and file handles, and one waiting
  // is enough to keep the thread busy.
  static constexpr std::size_t kMaxWaiting = 1;

  // Hands over `finish` (nothing happens when it has nothing pending).
  // `left` names the file for finished(), empty when the writer never held
  // the file open for writing. While kMaxWaiting files already wait for the
  // thread, waits until the one under way is finished.
  void add(FileFinish finish, std::filesystem::path left);
  // Returns once the file at `path` is neither waiting nor being finished,
  // so that it can be opened again.
  void waitFor(const std::filesystem::path& path);
  // Returns once no file is waiting or being finished.
  void waitForAll();

  // What was finished since the last call, in the order handed over.
  struct Finished {
    std::vector<std::filesystem::path> left;  // the named files
    std::vector<FileFailure> failures;
  };
  Finished takeFinished();

 private:
  struct Job {
    FileFinish finish;
    std::filesystem::path left;
  };
  // Runs `job` and keeps its outcome; the caller holds no lock.
  void runJob(Job& job);
  void loop();
  bool isQueued(const std::filesystem::path& path) const;  // requires mutex_

  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> waiting_;         // guarded by mutex_
  std::filesystem::path underWay_;  // guarded by mutex_; the file being finished
  bool stopping_ = false;           // guarded by mutex_
  Finished finished_;               // guarded by mutex_
};

}  // namespace migrel
