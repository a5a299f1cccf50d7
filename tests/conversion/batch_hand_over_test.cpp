// The byte bound of the hand-over between the reading and the writing stage:
// the room both buffers hold never passes the cap, a text longer than the cap
// goes alone, and neither side waits for the other for good.
#include "conversion/transfer/batch_hand_over.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <thread>
#include <vector>

namespace migrel::test {
namespace {

// Texts of `sizes`, in order, through a hand-over of cap `cap`.
struct TextStream {
  std::vector<std::size_t> sizes;
  std::size_t cap;
};

// A reader as the conversion's: per buffer, waits for room for its first
// text, then only tries, and hands the buffer over when a text finds no room;
// a writer takes the buffers and gives them back.
TEST(BatchHandOverTest, BytesInFlightStayWithinTheCapAndALongTextGoesAlone) {
  const std::size_t kCap = 100;
  const std::vector<TextStream> runs = {
      {{10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 5, 5, 5}, kCap},  // up to the cap
      {{30, 250, 30, 30, 250, 250, 1, 99}, kCap},                  // longer than the cap
      {std::vector<std::size_t>(500, 7), kCap},                    // many small ones
      {{0, 0, 100, 0, 1}, kCap},                                   // nothing and all of it
  };
  for (const TextStream& run : runs) {
    BatchHandOver handOver(run.cap);
    std::vector<std::size_t> textsPerBatch;  // the texts' sizes, batch by batch
    std::thread reader([&] {
      std::size_t next = 0;
      while (next < run.sizes.size()) {
        ConvertedBatch* batch = handOver.takeFree();
        ASSERT_NE(batch, nullptr);
        batch->clear();
        for (bool first = true; next < run.sizes.size(); first = false) {
          const std::size_t bytes = run.sizes[next];
          if (first ? !handOver.hold(batch, bytes) : !handOver.tryHold(batch, bytes)) break;
          // What this batch now holds, as its texts.
          batch->texts.append(bytes, 'x');
          EXPECT_TRUE(handOver.bytesInFlight() <= run.cap ||
                      handOver.bytesInFlight() == batch->texts.size())
              << "in flight " << handOver.bytesInFlight() << " beside a batch of "
              << batch->texts.size();
          ++next;
        }
        batch->last = next == run.sizes.size();
        handOver.putFull(batch);
      }
    });
    for (bool last = false; !last;) {
      ConvertedBatch* batch = handOver.takeFull();
      last = batch->last;
      textsPerBatch.push_back(batch->texts.size());
      handOver.putFree(batch);
    }
    reader.join();
    EXPECT_EQ(handOver.bytesInFlight(), 0u);
    std::size_t all = 0;
    for (std::size_t bytes : run.sizes) all += bytes;
    std::size_t handed = 0;
    for (std::size_t bytes : textsPerBatch) {
      // A batch over the cap is a single text.
      if (bytes > run.cap) {
        EXPECT_NE(std::find(run.sizes.begin(), run.sizes.end(), bytes), run.sizes.end());
      }
      handed += bytes;
    }
    EXPECT_EQ(handed, all);
  }
}

TEST(BatchHandOverTest, RoomIsHeldOnlyWhereItFitsAndComesBackWithItsBuffer) {
  BatchHandOver handOver(100);
  ConvertedBatch* first = handOver.takeFree();
  ConvertedBatch* second = handOver.takeFree();
  EXPECT_TRUE(handOver.tryHold(first, 150));  // nothing in flight: goes alone
  EXPECT_FALSE(handOver.tryHold(second, 1));
  EXPECT_EQ(handOver.bytesInFlight(), 150u);
  handOver.putFull(first);
  EXPECT_EQ(handOver.takeFull(), first);
  handOver.putFree(first);
  EXPECT_EQ(handOver.bytesInFlight(), 0u);
  EXPECT_TRUE(handOver.tryHold(second, 60));
  EXPECT_TRUE(handOver.tryHold(second, 40));
  EXPECT_FALSE(handOver.tryHold(second, 1));
  EXPECT_EQ(handOver.bytesInFlight(), 100u);
}

// A reader waiting for room, or for a buffer, is let go when the writer
// stops.
TEST(BatchHandOverTest, CloseReleasesAWaitingReader) {
  BatchHandOver handOver(10);
  ConvertedBatch* first = handOver.takeFree();
  ASSERT_TRUE(handOver.hold(first, 10));
  ConvertedBatch* second = handOver.takeFree();
  std::thread reader([&] {
    EXPECT_FALSE(handOver.hold(second, 5));  // waits: the cap is taken
    EXPECT_EQ(handOver.takeFree(), nullptr);
  });
  handOver.close();
  reader.join();
  EXPECT_EQ(handOver.bytesInFlight(), 10u);
}

}  // namespace
}  // namespace migrel::test
