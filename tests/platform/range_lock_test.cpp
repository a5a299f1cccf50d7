#include "platform/range_lock.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using migrel::RangeLock;

// A lock keeps every other holder out of its bytes, this process's other
// handles too, and only of its bytes; it writes nothing and goes with its
// owner. A file that is not there cannot be locked.
TEST(RangeLockTest, KeepsOtherHoldersOutOfItsBytesOnly) {
  migrel::test::TempDir dir;
  const fs::path file = dir / "data";
  std::ofstream(file) << std::string(200, 'x');
  const std::string before = migrel::test::readFileBytes(file);
  std::error_code error;
  {
    RangeLock held;
    ASSERT_EQ(held.take(file, 100, 10, error), RangeLock::Outcome::Taken) << error.message();
    EXPECT_TRUE(held.held());
    // A look at the file elsewhere in this process keeps the lock.
    EXPECT_EQ(migrel::test::readFileBytes(file), before);
    struct Case {
      std::uint64_t offset;
      std::uint64_t length;
      RangeLock::Outcome outcome;
    };
    for (const Case& c :
         {Case{105, 1, RangeLock::Outcome::HeldByOther},
          Case{0, 1 << 20, RangeLock::Outcome::HeldByOther},
          Case{0, 100, RangeLock::Outcome::Taken}, Case{110, 1 << 20, RangeLock::Outcome::Taken}}) {
      SCOPED_TRACE(c.offset);
      RangeLock other;
      EXPECT_EQ(other.take(file, c.offset, c.length, error), c.outcome);
    }
  }
  RangeLock again;
  EXPECT_EQ(again.take(file, 0, 1 << 20, error), RangeLock::Outcome::Taken);
  again.release();
  EXPECT_FALSE(again.held());
  EXPECT_EQ(migrel::test::readFileBytes(file), before);

  EXPECT_EQ(again.take(dir / "missing", 0, 1, error), RangeLock::Outcome::CannotLock);
  EXPECT_EQ(error, std::errc::no_such_file_or_directory);
  EXPECT_FALSE(again.held());
}

}  // namespace
