#include "sqlite/bounded_busy_wait.h"

#include <algorithm>
#include <thread>

namespace migrel {

BoundedBusyWait::BoundedBusyWait(LockWait wait, std::string file)
    : wait_(std::move(wait)), file_(std::move(file)) {}

void BoundedBusyWait::install(sqlite3* db) {
  sqlite3_busy_handler(db, &BoundedBusyWait::onBusy, this);
}

int BoundedBusyWait::onBusy(void* self, int tries) {
  auto* waiting = static_cast<BoundedBusyWait*>(self);
  if (!waiting->mayWait_) return 0;
  const auto now = std::chrono::steady_clock::now();
  if (tries == 0) {
    waiting->since_ = now;
    if (waiting->wait_.onWait) waiting->wait_.onWait(waiting->file_);
  }
  const auto waited = now - waiting->since_;
  if (waited >= waiting->wait_.limit) return 0;
  std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
      waiting->wait_.pause, waiting->wait_.limit - waited));
  waiting->waited_ += std::chrono::steady_clock::now() - now;
  return 1;
}

}  // namespace migrel
