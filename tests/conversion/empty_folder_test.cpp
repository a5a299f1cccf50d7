/*
 * Runs emptyFolder on real temporary folders and checks what is left on disk, the returned error
 * code and the path it reports as failed. An error code converts to true when it holds an error,
 * so EXPECT_FALSE around a call means success. Failures come from a FaultFileSystem passed in
 * place of the standard one, so they don't depend on the permissions of the machine.
 */
#include "conversion/destination/empty_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <utility>
#include <vector>

#include "support/fault_file_system.h"
#include "support/temp_dir.h"
#include "support/test_system.h"

namespace migrel {
namespace {

namespace fs = std::filesystem;

void touch(const fs::path& p) {
  // The temporary stream is closed at the end of the statement, so no open handle is left when the
  // file is removed later.
  std::ofstream(p) << "x";
}

std::size_t entriesIn(const fs::path& folder) {
  std::size_t n = 0;
  // Counts direct entries only, without descending; the cast keeps the unused loop variable from
  // raising a warning.
  for (auto& e : fs::directory_iterator(folder)) (void)e, ++n;
  return n;
}

TEST(EmptyFolder, RemovesFilesFoldersAndLinksButNotTheirTargets) {
  if (!migrel::test::canMakeSymlinks()) GTEST_SKIP() << "this system makes no symbolic links";
  migrel::test::TempDir dir;
  const fs::path target = dir / "target";
  fs::create_directories(target / "sub" / "deeper");
  touch(target / "sub" / "deeper" / "f");
  touch(target / "file");
  fs::create_directory(target / "empty");
  const fs::path outside = dir / "outside";
  fs::create_directory(outside);
  touch(outside / "keep");
  // A removal that followed this link would delete "keep" in the outside folder, which is checked
  // below.
  fs::create_directory_symlink(outside, target / "link");

  fs::path failed;
  EXPECT_FALSE(emptyFolder(target, migrel::FileSystem::standard(), {}, failed));
  EXPECT_TRUE(fs::is_directory(target));
  EXPECT_TRUE(fs::is_empty(target));
  EXPECT_TRUE(fs::exists(outside / "keep"));
  EXPECT_TRUE(failed.empty());
}

TEST(EmptyFolder, KeepsTheEntryOfTheGivenName) {
  migrel::test::TempDir dir;
  touch(dir / ".lock");
  touch(dir / "other");
  fs::path failed;
  EXPECT_FALSE(emptyFolder(dir.path(), migrel::FileSystem::standard(), ".lock", failed));
  EXPECT_TRUE(fs::exists(dir / ".lock"));
  EXPECT_EQ(entriesIn(dir.path()), 1u);
}

// The progress counts the entries directly inside, the kept one left out,
// one call after each removal up to the last.
TEST(EmptyFolder, TellsHowManyEntriesAreGone) {
  migrel::test::TempDir dir;
  touch(dir / ".lock");
  for (const char* name : {"a", "b", "c"}) touch(dir / name);
  fs::create_directories(dir / "d" / "e");
  std::vector<std::pair<std::size_t, std::size_t>> calls;
  fs::path failed;
  EXPECT_FALSE(emptyFolder(
      dir.path(), migrel::FileSystem::standard(), ".lock", failed,
      [&calls](std::size_t removed, std::size_t total) { calls.emplace_back(removed, total); }));
  // The files a, b and c and the folder d make four; e inside d adds nothing to the total. The
  // calls carry counts only, so the order of removal doesn't matter.
  const std::vector<std::pair<std::size_t, std::size_t>> expected = {
      {1, 4}, {2, 4}, {3, 4}, {4, 4}};
  EXPECT_EQ(calls, expected);
  EXPECT_EQ(entriesIn(dir.path()), 1u);
}

TEST(EmptyFolder, StopsAtTheFirstEntryThatCannotBeRemoved) {
  migrel::test::TempDir dir;
  for (const char* name : {"a", "b", "c"}) touch(dir / name);
  migrel::test::FaultFileSystem files;
  files.arm(2, false, std::errc::permission_denied);  // the second entry is held elsewhere
  fs::path failed;
  const std::error_code error = emptyFolder(dir.path(), files, {}, failed);
  EXPECT_EQ(error, std::errc::permission_denied);
  // Two of three removals were tried, so nothing was attempted after the failure.
  EXPECT_EQ(files.count(), 2u);
  EXPECT_EQ(entriesIn(dir.path()), 2u);  // the first removal stays done
  // Directory order is unspecified, so the test can't name the entry that failed, only where it
  // lies.
  EXPECT_EQ(failed.parent_path(), dir.path());
  EXPECT_TRUE(fs::exists(failed));  // the entry named is the one that stayed
}

// The failure names the entry deep inside a folder that stayed, not only the
// folder that could not be removed as a whole.
TEST(EmptyFolder, NamesTheEntryDeepInsideThatCannotBeRemoved) {
  migrel::test::TempDir dir;
  fs::create_directories(dir / "day" / "inner");
  touch(dir / "day" / "inner" / "held");
  touch(dir / "day" / "inner" / "loose");
  migrel::test::FaultFileSystem files;
  // Fails by name rather than by call number, since "loose" may come before or after "held".
  files.failEntry("held", std::errc::device_or_resource_busy);
  fs::path failed;
  EXPECT_EQ(emptyFolder(dir.path(), files, {}, failed), std::errc::device_or_resource_busy);
  EXPECT_EQ(failed, dir / "day" / "inner" / "held");
  EXPECT_TRUE(fs::exists(dir / "day" / "inner" / "held"));
}

TEST(EmptyFolder, MissingFolderIsAFailureNamingIt) {
  migrel::test::TempDir dir;
  fs::path failed;
  // A missing folder doesn't count as already empty, and the path reported is the folder itself.
  EXPECT_EQ(emptyFolder(dir / "missing", migrel::FileSystem::standard(), {}, failed),
            std::errc::no_such_file_or_directory);
  EXPECT_EQ(failed, dir / "missing");
}

}  // namespace
}  // namespace migrel
