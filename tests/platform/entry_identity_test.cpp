#include "platform/entry_identity.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using syslog::identityOf;

TEST(EntryIdentityTest, NamesOfOneEntryShareItsIdentityAndOthersDoNot) {
  migrel_test::TempDir dir;
  fs::create_directory(dir / "folder");
  std::ofstream(dir / "folder" / "file") << "x";
  std::ofstream(dir / "other") << "x";
  fs::create_symlink(dir / "folder", dir / "link");
  fs::create_hard_link(dir / "folder" / "file", dir / "hard");

  const auto folder = identityOf(dir / "folder");
  ASSERT_TRUE(folder);
  EXPECT_EQ(identityOf(dir / "link"), folder);
  EXPECT_EQ(identityOf(dir / "link" / ".." / "folder"), folder);
  EXPECT_EQ(identityOf(dir / "hard"), identityOf(dir / "folder" / "file"));
  EXPECT_NE(identityOf(dir / "other"), identityOf(dir / "folder" / "file"));

  // Not following the link identifies the link itself.
  const auto link = identityOf(dir / "link", false);
  ASSERT_TRUE(link);
  EXPECT_NE(link, folder);
  EXPECT_EQ(identityOf(dir / "folder", false), folder);

  EXPECT_FALSE(identityOf(dir / "missing"));
  fs::remove(dir / "folder" / "file");
  fs::remove(dir / "hard");
  fs::remove(dir / "folder");
  EXPECT_FALSE(identityOf(dir / "link"));  // a dangling link names nothing
  EXPECT_TRUE(identityOf(dir / "link", false));
}

}  // namespace
