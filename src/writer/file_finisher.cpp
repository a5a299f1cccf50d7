#include "writer/file_finisher.h"

#include <utility>

namespace migrel {

void FileFinisher::start() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = false;
  }
  thread_ = std::thread([this] { loop(); });
}

void FileFinisher::stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void FileFinisher::add(FileFinish finish, std::filesystem::path left) {
  if (!finish.pending() && left.empty()) return;
  Job job{std::move(finish), std::move(left)};
  if (!thread_.joinable()) {
    runJob(job);
    return;
  }
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return waiting_.size() < kMaxWaiting; });
  waiting_.push_back(std::move(job));
  lock.unlock();
  changed_.notify_all();
}

void FileFinisher::waitFor(const std::filesystem::path& path) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !isQueued(path); });
}

void FileFinisher::waitForAll() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return waiting_.empty() && underWay_.empty(); });
}

FileFinisher::Finished FileFinisher::takeFinished() {
  std::lock_guard lock(mutex_);
  return std::exchange(finished_, {});
}

bool FileFinisher::isQueued(const std::filesystem::path& path) const {
  if (underWay_ == path) return true;
  for (const Job& job : waiting_) {
    if (job.finish.path() == path) return true;
  }
  return false;
}

void FileFinisher::runJob(Job& job) {
  std::vector<FileFailure> failures = job.finish.run();
  std::lock_guard lock(mutex_);
  for (FileFailure& failure : failures) finished_.failures.push_back(std::move(failure));
  if (!job.left.empty()) finished_.left.push_back(std::move(job.left));
}

void FileFinisher::loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
    if (waiting_.empty()) return;  // stopping, and everything is finished
    Job job = std::move(waiting_.front());
    waiting_.pop_front();
    // Set under the same lock that takes the job off the queue, so waitFor() finds the path in one
    // place or the other until the work is done.
    underWay_ = job.finish.path();
    lock.unlock();
    runJob(job);
    lock.lock();
    // runJob() has stored the outcome by now, so a writer released by waitFor() finds it in
    // takeFinished().
    underWay_.clear();
    changed_.notify_all();
  }
}

}  // namespace migrel
