/*
 * Checks that paths compare equal when they lead to the same file system entry, through a symbolic
 * link, a hard link or a detour, and that a path leading to no entry gives an empty result.
 */
#include "platform/entry_identity.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/temp_dir.h"
#include "support/test_system.h"

namespace {

namespace fs = std::filesystem;
using migrel::entryIdentityOf;

TEST(EntryIdentityTest, NamesOfOneEntryShareItsIdentityAndOthersDoNot) {
  if (!migrel::test::canMakeSymlinks()) GTEST_SKIP() << "this system makes no symbolic links";
  migrel::test::TempDir dir;
  fs::create_directory(dir / "folder");
  std::ofstream(dir / "folder" / "file") << "x";
  std::ofstream(dir / "other") << "x";
  fs::create_symlink(dir / "folder", dir / "link");
  fs::create_hard_link(dir / "folder" / "file", dir / "hard");

  const auto folder = entryIdentityOf(dir / "folder");
  ASSERT_TRUE(folder);
  EXPECT_EQ(entryIdentityOf(dir / "link"), folder);
  // Both readings of '..' end at folder: dropping "link/.." as text gives dir, and so does
  // following link into folder and going up.
  EXPECT_EQ(entryIdentityOf(dir / "link" / ".." / "folder"), folder);
  EXPECT_EQ(entryIdentityOf(dir / "hard"), entryIdentityOf(dir / "folder" / "file"));
  // Equal content does not count: both files hold the single byte x.
  EXPECT_NE(entryIdentityOf(dir / "other"), entryIdentityOf(dir / "folder" / "file"));

  // Not following the link identifies the link itself.
  const auto link = entryIdentityOf(dir / "link", false);
  ASSERT_TRUE(link);
  EXPECT_NE(link, folder);
  EXPECT_EQ(entryIdentityOf(dir / "folder", false), folder);

  EXPECT_FALSE(entryIdentityOf(dir / "missing"));
  // fs::remove takes a folder only when it is empty, so its file has to go first.
  fs::remove(dir / "folder" / "file");
  fs::remove(dir / "hard");
  fs::remove(dir / "folder");
  EXPECT_FALSE(entryIdentityOf(dir / "link"));  // a dangling link names nothing
  EXPECT_TRUE(entryIdentityOf(dir / "link", false));
}

}  // namespace
