/*
 * Checks the per-key message totals that FileStats keeps for a data file. Totals come in through
 * load, countMessage raises them as pending changes, and takeChanges hands out the new totals in
 * key order and makes them the loaded ones. dropPending goes back to the last taken totals, while
 * clear forgets those too.
 */
#include "writer/file_stats.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace migrel {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

TEST(FileStats, PendingCountsContinueFromTheLoadedTotals) {
  FileStats stats;
  stats.load(28, 5);
  stats.load(4, 7);
  stats.countMessage(28);
  stats.countMessage(28);
  stats.countMessage(4);
  stats.countMessage(12);  // a key the file did not have
  EXPECT_THAT(stats.takeChanges(), ElementsAre(Pair(4, 8), Pair(12, 1), Pair(28, 7)));
  EXPECT_FALSE(stats.hasPending());
  EXPECT_THAT(stats.loaded(), ElementsAre(Pair(4, 8), Pair(12, 1), Pair(28, 7)));

  // After a save the next counts build on the saved totals.
  stats.countMessage(12);
  // Only key 12 changed since the last call, and its new total 2 is returned, not the increment 1.
  EXPECT_THAT(stats.takeChanges(), ElementsAre(Pair(12, 2)));
  EXPECT_THAT(stats.takeChanges(), IsEmpty());
}

TEST(FileStats, LoadingOverwritesAndClearingForgetsEverything) {
  FileStats stats;
  stats.load(3, 1);
  stats.load(3, 9);
  stats.countMessage(3);
  stats.clear();
  EXPECT_THAT(stats.loaded(), IsEmpty());
  stats.countMessage(3);
  EXPECT_THAT(stats.takeChanges(), ElementsAre(Pair(3, 1)));
}

TEST(FileStats, DroppedCountsStartAgainFromTheLastSave) {
  FileStats stats;
  stats.load(6, 4);
  stats.countMessage(6);
  EXPECT_THAT(stats.takeChanges(), ElementsAre(Pair(6, 5)));
  stats.countMessage(6);
  stats.countMessage(14);
  stats.dropPending();
  EXPECT_FALSE(stats.hasPending());
  EXPECT_THAT(stats.loaded(), ::testing::Contains(Pair(6, 5)));
  // Key 6 was at 5 when last taken, so this count gives 6; had the dropped count survived, it
  // would be 7.
  stats.countMessage(6);
  stats.countMessage(14);
  EXPECT_THAT(stats.takeChanges(), ElementsAre(Pair(6, 6), Pair(14, 1)));
}

}  // namespace
}  // namespace migrel
