// The bounded hand-over between the reading and the writing stage of a
// conversion: two batch buffers that go round. The reader fills one while the
// writer writes the other, so at most two batches are in memory at once, and
// batches reach the writer in the order they were read.
//
// Thread safety: one reader thread calls takeFree and putFull, one writer
// thread calls takeFull, putFree and close.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>

#include "conversion/transfer/converted_batch.h"

namespace migrel {

class BatchHandOver {
 public:
  BatchHandOver();
  BatchHandOver(const BatchHandOver&) = delete;
  BatchHandOver& operator=(const BatchHandOver&) = delete;

  // Reader: waits for a buffer to fill; nullptr once close() was called.
  ConvertedBatch* takeFree();
  // Reader: hands a filled buffer to the writer.
  void putFull(ConvertedBatch* batch);

  // Writer: waits for the next filled buffer.
  ConvertedBatch* takeFull();
  // Writer: gives a written buffer back to the reader.
  void putFree(ConvertedBatch* batch);
  // Writer: wants no more batches; a waiting or later takeFree returns nullptr.
  void close();

 private:
  ConvertedBatch buffers_[2];
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<ConvertedBatch*> free_;  // guarded by mutex_
  std::deque<ConvertedBatch*> full_;  // guarded by mutex_
  bool closed_ = false;               // guarded by mutex_
};

}  // namespace migrel
