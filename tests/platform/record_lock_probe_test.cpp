/*
 * Checks the probe that tells which other process holds a record lock on a byte range of a file. A
 * process's own record locks do not conflict with its own requests, so a second process takes the
 * lock and the test asks about ranges around it.
 */
#include "platform/record_lock_probe.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "support/other_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using migrel::otherLockHolder;

// Takes a shared lock on bytes 100..109 of `file` and keeps the file open.
void lockTenBytes(const fs::path& file) {
  // The descriptor is left open on purpose: closing it would drop the process's record locks on
  // the file.
  const int fd = ::open(file.c_str(), O_RDONLY);
  struct flock lock {};
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 100;
  lock.l_len = 10;
  if (fd < 0 || ::fcntl(fd, F_SETLK, &lock) != 0) ::_exit(2);
}

TEST(RecordLockProbeTest, SeesTheLocksOfAnotherProcessOnTheRangeAsked) {
  migrel::test::TempDir dir;
  const fs::path file = dir / "data";
  std::ofstream(file) << std::string(200, 'x');
  const auto before = migrel::test::readFileBytes(file);
  std::error_code error;
  {
    migrel::test::OtherProcess holder([&] { lockTenBytes(file); });
    // The arguments are start and length: byte 105 lies within the locked 100..109, while the
    // range from 110 starts just past it.
    EXPECT_EQ(otherLockHolder(file, 105, 1, error), holder.pid());
    EXPECT_FALSE(error);
    EXPECT_EQ(otherLockHolder(file, 0, 100, error), std::nullopt);  // ends before the lock
    EXPECT_EQ(otherLockHolder(file, 110, 1 << 20, error), std::nullopt);
    EXPECT_EQ(otherLockHolder(file, 0, 1 << 30, error), holder.pid());
  }
  EXPECT_EQ(otherLockHolder(file, 0, 1 << 30, error), std::nullopt);  // the holder is gone
  EXPECT_FALSE(error);
  EXPECT_EQ(migrel::test::readFileBytes(file), before);

  EXPECT_EQ(otherLockHolder(dir / "missing", 0, 1, error), std::nullopt);
  EXPECT_EQ(error, std::errc::no_such_file_or_directory);
}

}  // namespace
