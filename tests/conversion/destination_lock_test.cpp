// The destination's lock answers in error codes, each with the entry it
// concerns: a lock another holder has (and who), an entry of the lock file's
// name that is no file of its own (refused, or replaced when asked), and an
// entry that cannot be removed.
#include "conversion/destination/destination_lock.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/lock_file.h"
#include "platform/process.h"
#include "support/fault_file_system.h"
#include "support/temp_dir.h"

namespace migrel {
namespace {

namespace fs = std::filesystem;

TEST(DestinationLock, AHeldLockIsRefusedNamingTheLockFileAndItsHolder) {
  migrel::test::TempDir dir;
  const fs::path file = dir / DestinationLock::kFileName;
  DestinationLock first;
  DestinationLock second;
  fs::path failed = "stale";
  ASSERT_FALSE(first.acquire(dir.path(), failed));
  EXPECT_TRUE(failed.empty());
  EXPECT_TRUE(first.held());

  EXPECT_EQ(second.acquire(dir.path(), failed), lockHeldError());
  EXPECT_EQ(failed, file);
  EXPECT_EQ(second.holder(), std::to_string(migrel::currentProcessId()));
  EXPECT_FALSE(second.held());

  // Let go, the lock file is gone and the lock is free for the next one.
  first.release();
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(second.acquire(dir.path(), failed));
  EXPECT_TRUE(second.held());
}

TEST(DestinationLock, AForeignEntryOfItsNameIsRefusedOrReplaced) {
  migrel::test::TempDir dir;
  const fs::path file = dir / DestinationLock::kFileName;
  fs::create_directories(file / "inside");
  std::ofstream(file / "inside" / "note") << "n";
  DestinationLock lock;
  fs::path failed;
  EXPECT_EQ(lock.acquire(dir.path(), failed), migrel::notALockFileError());
  EXPECT_EQ(failed, file);
  EXPECT_TRUE(fs::is_directory(file));

  // Replaced: an entry below it that stays is named with the system's reason.
  migrel::test::FaultFileSystem files;
  files.failEntry("note", std::errc::permission_denied);
  DestinationLock replacing(files);
  EXPECT_EQ(replacing.acquire(dir.path(), failed, true), std::errc::permission_denied);
  EXPECT_EQ(failed, file / "inside" / "note");
  EXPECT_FALSE(replacing.held());

  EXPECT_FALSE(lock.acquire(dir.path(), failed, true));
  EXPECT_TRUE(fs::is_regular_file(file));
  EXPECT_TRUE(lock.held());
}

}  // namespace
}  // namespace migrel
