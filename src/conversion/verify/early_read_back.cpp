#include "conversion/verify/early_read_back.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <optional>
#include <system_error>
#include <utility>

#include "text/utf8.h"

namespace migrel {

EarlyReadBack::~EarlyReadBack() {
  finish();
}

void EarlyReadBack::add(const std::vector<std::filesystem::path>& files) {
  if (files.empty()) return;
  if (!started_) {
    // Set before the attempt, so a thread that could not start is not tried again.
    started_ = true;
    try {
      thread_ = std::thread(&EarlyReadBack::run, this);
    } catch (const std::system_error&) {
      // No thread: the read-back at the end reads every file.
    }
  }
  {
    std::lock_guard lock(mutex_);
    for (const std::filesystem::path& file : files) {
      ++handOvers_[file];
      outcomes_.erase(file);
      // A file still waiting is not queued twice: its pending read will pick up the raised count.
      if (!finishing_ && thread_.joinable() &&
          std::find(waiting_.begin(), waiting_.end(), file) == waiting_.end()) {
        waiting_.push_back(file);
      }
    }
  }
  wake_.notify_one();
}

void EarlyReadBack::finish() {
  {
    std::lock_guard lock(mutex_);
    finishing_ = true;
    waiting_.clear();
  }
  wake_.notify_one();
  // Joined with the mutex released, because run locks it again after its read.
  if (thread_.joinable()) thread_.join();
}

void EarlyReadBack::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return finishing_ || !waiting_.empty(); });
    if (finishing_) return;
    const std::filesystem::path file = std::move(waiting_.front());
    waiting_.pop_front();
    const std::uint64_t handOver = handOvers_[file];
    lock.unlock();
    std::optional<EarlyVerifiedFile> readBack = verifyDataFileEarly(file);
    lock.lock();
    // A read begun at count 1 is dropped if add has raised the count to 2.
    const bool kept = readBack && handOvers_[file] == handOver;
    spdlog::debug("Read back early: {} ({})", migrel::toUtf8(file),
                  kept ? "kept" : "left to the check at the end");
    if (kept) outcomes_[file] = std::move(*readBack);
  }
}

}  // namespace migrel
