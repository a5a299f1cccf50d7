#include "writer/ahead_flusher.h"

#include <algorithm>
#include <utility>

namespace migrel {

AheadFlusher::~AheadFlusher() {
  {
    std::lock_guard lock(mutex_);
    queue_.clear();
  }
  stopThread();
}

void AheadFlusher::start() {
  std::lock_guard lock(mutex_);
  stopping_ = false;
  thread_ = std::thread([this] { loop(); });
}

void AheadFlusher::add(std::filesystem::path file) {
  std::lock_guard lock(mutex_);
  if (!thread_.joinable() || stopping_) return;
  queue_.push_back(std::move(file));
  changed_.notify_all();
}

void AheadFlusher::forget(const std::filesystem::path& file) {
  std::unique_lock lock(mutex_);
  std::erase(queue_, file);
  flushed_.erase(file);
  if (underWay_ == file) {
    underWayForgotten_ = true;
    changed_.wait(lock, [&] { return underWay_ != file; });
  }
}

std::set<std::filesystem::path> AheadFlusher::finish() {
  stopThread();
  std::lock_guard lock(mutex_);
  return std::exchange(flushed_, {});
}

void AheadFlusher::stopThread() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    changed_.notify_all();
  }
  if (thread_.joinable()) thread_.join();
}

void AheadFlusher::loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping, and everything queued is flushed
    underWay_ = std::move(queue_.front());
    queue_.pop_front();
    underWayForgotten_ = false;
    lock.unlock();
    const std::error_code error = files_.flushFile(underWay_);
    lock.lock();
    // The last flush of a file decides: one that fails takes back an earlier
    // one (which may be older than the file's last write).
    if (!error && !underWayForgotten_) {
      flushed_.insert(underWay_);
    } else {
      flushed_.erase(underWay_);
    }
    underWay_.clear();
    changed_.notify_all();
  }
}

}  // namespace migrel
