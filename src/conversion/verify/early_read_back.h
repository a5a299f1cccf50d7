// Reads back, on a thread of its own, the data files the writer has left
// while the conversion goes on (verifyDataFileEarly), so that the read-back after
// the conversion has fewer files to read. A file handed over again (the
// writer came back to it) loses its earlier outcome and is read again; an
// outcome is kept only when no hand-over of its file came during its read.
//
// Thread safety: add and finish are called by one thread (the writing
// stage); outcomes only after finish returned.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "conversion/verify/destination_verify.h"

namespace migrel {

class EarlyReadBack {
 public:
  EarlyReadBack() = default;
  // Finishes.
  ~EarlyReadBack();
  EarlyReadBack(const EarlyReadBack&) = delete;
  EarlyReadBack& operator=(const EarlyReadBack&) = delete;

  // Hands over files to read back, forgetting what earlier reads of them
  // found. The first call starts the thread; without one nothing is read.
  void add(const std::vector<std::filesystem::path>& files);
  // Drops the files not begun yet, waits for the one under way and stops.
  // Later calls of add only forget.
  void finish();

  // The files read back, each with what its latest read found.
  const EarlyVerifications& outcomes() const { return outcomes_; }

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::filesystem::path> waiting_;                 // guarded by mutex_
  std::map<std::filesystem::path, std::uint64_t> handOvers_;  // guarded by mutex_
  EarlyVerifications outcomes_;                               // guarded by mutex_
  bool finishing_ = false;                                    // guarded by mutex_
  bool started_ = false;  // the thread was tried (adding thread only)
  std::thread thread_;
};

}  // namespace migrel
