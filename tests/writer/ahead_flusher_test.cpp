#include "writer/ahead_flusher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "support/standard_forwarding_file_system.h"

namespace migrel {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Flushes nothing for real: records each flush, fails the files in `failing`,
// and holds the flush of `held` until release() (held() says once it is
// under way), so that a test can act while that flush runs.
class ScriptedFlushes final : public migrel::test::StandardForwardingFileSystem {
 public:
  std::error_code flushFile(const fs::path& file) override {
    std::unique_lock lock(mutex_);
    order_.push_back(file);
    if (file == held_) {
      holding_ = true;
      changed_.notify_all();
      changed_.wait(lock, [this] { return released_; });
    }
    return failing_.count(file) != 0 ? std::make_error_code(std::errc::io_error)
                                     : std::error_code();
  }

  void hold(fs::path file) {
    std::lock_guard lock(mutex_);
    held_ = std::move(file);
  }
  void fail(fs::path file) {
    std::lock_guard lock(mutex_);
    failing_.insert(std::move(file));
  }
  void waitUntilHeld() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return holding_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  std::vector<fs::path> order() {
    std::lock_guard lock(mutex_);
    return order_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  fs::path held_;
  std::set<fs::path> failing_;
  bool holding_ = false;
  bool released_ = false;
  std::vector<fs::path> order_;
};

// Files are flushed in the order handed over, finish() flushes what is still
// queued, and a flush that fails leaves its file to the final flush.
TEST(AheadFlusher, FlushesInOrderAndReturnsWhatWasFlushedWithoutFailure) {
  ScriptedFlushes files;
  files.fail("b");
  AheadFlusher flusher(files);
  flusher.start();
  for (const char* name : {"a", "b", "c"}) flusher.add(name);
  EXPECT_EQ(flusher.finish(), (std::set<fs::path>{"a", "c"}));
  EXPECT_THAT(files.order(), ElementsAre("a", "b", "c"));
  EXPECT_THAT(flusher.finish(), IsEmpty());  // stopped and empty
}

// A file written again is forgotten: taken out of the queue before its
// flush, and a flush under way when it is forgotten does not count; only a
// flush after it is handed over again does.
TEST(AheadFlusher, AForgottenFileCountsOnlyByAFlushAfterItIsHandedOverAgain) {
  ScriptedFlushes files;
  files.hold("a");
  AheadFlusher flusher(files);
  flusher.start();
  flusher.add("a");
  flusher.add("b");
  files.waitUntilHeld();  // a's flush is under way, b waits behind it
  flusher.forget("b");
  std::thread forgetting([&] { flusher.forget("a"); });  // returns once a's flush is over
  files.release();
  forgetting.join();
  EXPECT_EQ(flusher.finish(), std::set<fs::path>{});
  EXPECT_THAT(files.order(), ElementsAre("a"));

  ScriptedFlushes again;
  AheadFlusher second(again);
  second.start();
  second.add("a");
  second.forget("a");
  second.add("a");
  EXPECT_EQ(second.finish(), std::set<fs::path>{"a"});
}

// The last flush of a file decides: a failed one takes back an earlier
// success (which may be older than the file's last write).
TEST(AheadFlusher, AFailedLaterFlushTakesBackAnEarlierOne) {
  ScriptedFlushes files;
  files.hold("b");
  AheadFlusher flusher(files);
  flusher.start();
  flusher.add("a");
  flusher.add("b");
  files.waitUntilHeld();  // a was flushed, without failure
  files.fail("a");
  flusher.add("a");
  files.release();
  EXPECT_EQ(flusher.finish(), std::set<fs::path>{"b"});
  EXPECT_THAT(files.order(), ElementsAre("a", "b", "a"));
}

// Without a started thread nothing is queued: the final flush does it all.
TEST(AheadFlusher, WithoutItsThreadNothingIsFlushedAhead) {
  ScriptedFlushes files;
  AheadFlusher flusher(files);
  flusher.add("a");
  EXPECT_THAT(flusher.finish(), IsEmpty());
  EXPECT_THAT(files.order(), IsEmpty());
}

}  // namespace
}  // namespace migrel
