// Flushes the finished files of a bulk load to disk on a thread of its own
// while the writer fills the next ones, where the final flush would
// otherwise flush every file one by one after the last message
// (FileSystem::flushesFileByFile: Windows). The writer never waits for it
// but in finish(); what it flushed the final flush passes over.
//
// A flush that fails is not retried here: the file is left to the final
// flush, which names the failure. A file the writer opens again is forgotten
// (forget) before it is written, and handed over again once it is left, so
// that a file counts as flushed only by a flush after its last write: the
// last flush of a file decides.
//
// Thread safety: every member is called by one thread (the writer's); the
// flushing thread touches only the files handed to it.
#pragma once

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "platform/file_system.h"

namespace migrel {

class AheadFlusher {
 public:
  // Flushes through `files` (not owned; it outlives the flusher).
  explicit AheadFlusher(FileSystem& files) : files_(files) {}
  // Stops the thread; what is still queued is not flushed.
  ~AheadFlusher();
  AheadFlusher(const AheadFlusher&) = delete;
  AheadFlusher& operator=(const AheadFlusher&) = delete;

  // Starts the flushing thread. Requires a stopped flusher. Throws
  // std::system_error when the thread cannot be started; add() then
  // queues nothing and everything is left to the final flush.
  void start();

  // Queues the complete file `file` (nothing more is written into it) for a
  // flush. Nothing happens when the thread is not running.
  void add(std::filesystem::path file);

  // `file` is about to be written again: it leaves the queue, and a flush of
  // it under way or done no longer counts. Returns once no flush of it is
  // under way.
  void forget(const std::filesystem::path& file);

  // Flushes what is still queued, stops the thread and returns the files
  // flushed since start() that still count (each flushed without failure
  // after its last forget). Afterwards the flusher is stopped and empty.
  std::set<std::filesystem::path> finish();

 private:
  void loop();
  void stopThread();

  FileSystem& files_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::filesystem::path> queue_;  // guarded by mutex_
  std::filesystem::path underWay_;           // guarded by mutex_; empty when idle
  bool underWayForgotten_ = false;           // guarded by mutex_
  std::set<std::filesystem::path> flushed_;  // guarded by mutex_
  bool stopping_ = false;                    // guarded by mutex_
};

}  // namespace migrel
