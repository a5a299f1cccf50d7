#include "conversion/job/progress_line.h"

#include <gtest/gtest.h>

namespace migrel {
namespace {

using Seconds = std::chrono::duration<double>;

TEST(ProgressLine, ShowsDoneTotalRateAndEta) {
  EXPECT_EQ(formatProgress(50000, 200000, Seconds(2)),
            "50,000 of 200,000 messages (25%), 25,000 msg/s, ETA 0:00:06");
  EXPECT_EQ(formatProgress(0, 200000, Seconds(0)), "0 of 200,000 messages (0%), 0 msg/s");
  EXPECT_EQ(formatProgress(10, 0, Seconds(1)), "10 messages, 10 msg/s");
  // More than the start counted (messages added meanwhile): no ETA, percent capped.
  EXPECT_EQ(formatProgress(12, 10, Seconds(1)), "12 of 10 messages (100%), 12 msg/s");
}

TEST(ProgressLine, FitsTheTerminalWithoutWrapping) {
  const std::string line = "50,000 of 200,000 messages (25%)";  // 32 characters
  const struct {
    int columns;
    std::string shown;
  } cases[] = {
      {0, line},                                // width unknown
      {80, line},                               // room to spare
      {33, line},                               // one column left for the cursor
      {32, "50,000 of 200,000 messages (25%"},  // as wide as the terminal
      {10, "50,000 of"},                        // narrower
      {1, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(fitToColumns(line, c.columns), c.shown) << c.columns;
}

TEST(ProgressLine, FormatsDurationsAndThousands) {
  EXPECT_EQ(formatDuration(Seconds(3725.9)), "1:02:05");
  EXPECT_EQ(formatDuration(Seconds(-1)), "0:00:00");
  EXPECT_EQ(withThousands(0), "0");
  EXPECT_EQ(withThousands(999), "999");
  EXPECT_EQ(withThousands(1000), "1,000");
  EXPECT_EQ(withThousands(-1234567), "-1,234,567");
}

}  // namespace
}  // namespace migrel
