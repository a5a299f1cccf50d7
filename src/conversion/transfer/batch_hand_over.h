// The bounded hand-over between the reading and the writing stage of a
// conversion: two batch buffers that go round, and a cap on the message text
// they hold. The reader fills one while the writer writes the other, so at
// most two batches are in memory at once, and batches reach the writer in the
// order they were read.
//
// Bytes in flight: the reader holds room for each text before it puts it
// into a buffer (hold, tryHold); the room is released when the writer gives
// that buffer back. The bytes held by both buffers together never exceed the
// cap, except by a single text longer than the cap, which is then the only one
// in flight. The reader waits for room only with an empty buffer, so the
// bytes it waits for are the writer's to give back.
//
// Thread safety: one reader thread calls takeFree, tryHold, hold and putFull,
// one writer thread calls takeFull, putFree and close; bytesInFlight may be
// called from either.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

#include "conversion/transfer/converted_batch.h"

namespace migrel {

class BatchHandOver {
 public:
  // `capBytes`: the most text the two buffers hold together.
  explicit BatchHandOver(std::size_t capBytes);
  BatchHandOver(const BatchHandOver&) = delete;
  BatchHandOver& operator=(const BatchHandOver&) = delete;

  // Reader: waits for a buffer to fill; nullptr once close() was called.
  ConvertedBatch* takeFree();
  // Reader: holds room for `bytes` more text in `batch` (taken with takeFree)
  // when they fit beside the bytes in flight, or when nothing is in flight;
  // false, holding nothing, otherwise. Never waits.
  bool tryHold(ConvertedBatch* batch, std::size_t bytes);
  // Reader, with a `batch` that holds no room yet: waits until tryHold would
  // succeed and holds the room; false, holding nothing, once close() was
  // called.
  bool hold(ConvertedBatch* batch, std::size_t bytes);
  // Reader: hands a filled buffer to the writer.
  void putFull(ConvertedBatch* batch);

  // Writer: waits for the next filled buffer.
  ConvertedBatch* takeFull();
  // Writer: gives a written buffer back to the reader, with the room it held.
  void putFree(ConvertedBatch* batch);
  // Writer: wants no more batches; a waiting or later takeFree or hold
  // returns nullptr or false.
  void close();

  // The room the buffers hold now.
  std::size_t bytesInFlight();

 private:
  // Whether `bytes` more fit; requires mutex_.
  bool fits(std::size_t bytes) const {
    return inFlight_ == 0 || (inFlight_ <= cap_ && bytes <= cap_ - inFlight_);
  }
  std::size_t& heldBy(ConvertedBatch* batch) { return held_[batch == &buffers_[0] ? 0 : 1]; }

  const std::size_t cap_;
  ConvertedBatch buffers_[2];
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<ConvertedBatch*> free_;  // guarded by mutex_
  std::deque<ConvertedBatch*> full_;  // guarded by mutex_
  std::size_t held_[2] = {};          // room held by each buffer; guarded by mutex_
  std::size_t inFlight_ = 0;          // their sum; guarded by mutex_
  bool closed_ = false;               // guarded by mutex_
};

}  // namespace migrel
