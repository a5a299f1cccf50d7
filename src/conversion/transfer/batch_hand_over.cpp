#include "conversion/transfer/batch_hand_over.h"

namespace migrel {

BatchHandOver::BatchHandOver(std::size_t capBytes)
    : cap_(capBytes), free_{&buffers_[0], &buffers_[1]} {}

ConvertedBatch* BatchHandOver::takeFree() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return closed_ || !free_.empty(); });
  // Closing wins over a free buffer: the reader stops even when one is ready.
  if (closed_) return nullptr;
  ConvertedBatch* batch = free_.front();
  free_.pop_front();
  return batch;
}

bool BatchHandOver::tryHold(ConvertedBatch* batch, std::size_t bytes) {
  std::lock_guard lock(mutex_);
  if (!fits(bytes)) return false;
  heldBy(batch) += bytes;
  inFlight_ += bytes;
  return true;
}

bool BatchHandOver::hold(ConvertedBatch* batch, std::size_t bytes) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this, bytes] { return closed_ || fits(bytes); });
  if (closed_) return false;
  heldBy(batch) += bytes;
  inFlight_ += bytes;
  return true;
}

void BatchHandOver::putFull(ConvertedBatch* batch) {
  {
    std::lock_guard lock(mutex_);
    full_.push_back(batch);
  }
  changed_.notify_all();
}

ConvertedBatch* BatchHandOver::takeFull() {
  std::unique_lock lock(mutex_);
  // Ends only on a filled buffer; closed_ plays no part here.
  changed_.wait(lock, [this] { return !full_.empty(); });
  ConvertedBatch* batch = full_.front();
  full_.pop_front();
  return batch;
}

void BatchHandOver::putFree(ConvertedBatch* batch) {
  {
    std::lock_guard lock(mutex_);
    inFlight_ -= heldBy(batch);
    heldBy(batch) = 0;
    free_.push_back(batch);
  }
  changed_.notify_all();
}

void BatchHandOver::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
}

std::size_t BatchHandOver::bytesInFlight() {
  std::lock_guard lock(mutex_);
  return inFlight_;
}

}  // namespace migrel
