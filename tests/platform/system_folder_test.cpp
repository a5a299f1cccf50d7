#include "platform/system_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/data_folder.h"
#include "support/temp_dir.h"
#include "support/test_system.h"
#include "text/utf8.h"

namespace {

namespace fs = std::filesystem;
using migrel::systemFolderRefusal;
using ::testing::HasSubstr;

// Every system folder of this machine is refused, and so is what holds one
// (the root of the drive above all); the folders below them that a storage
// may live in are not.
TEST(SystemFolderTest, SystemFoldersAndWhatHoldsThemAreRefused) {
  for (const migrel::SystemFolder& folder : migrel::systemFolders()) {
    std::error_code ec;
    if (!fs::is_directory(folder.path, ec)) continue;
    SCOPED_TRACE(migrel::toUtf8(folder.path.native()));
    // Named with the first role it has ("/root" is a system folder before
    // it is root's home).
    EXPECT_THAT(systemFolderRefusal(folder.path), HasSubstr(" is "));
    // The name with a final separator is the same folder.
    EXPECT_FALSE(systemFolderRefusal(folder.path / "").empty());
  }
  migrel::test::TempDir dir;
  const fs::path root = fs::absolute(dir.path()).root_path();
  EXPECT_THAT(systemFolderRefusal(root), HasSubstr("is the root of a drive or file system"));
  EXPECT_FALSE(systemFolderRefusal(migrel::commonDataFolder()).empty());
  // The default destination and a folder of the tests' own.
  EXPECT_EQ(systemFolderRefusal(migrel::commonDataFolder() / "SyslogStorage"), "");
  EXPECT_EQ(systemFolderRefusal(dir / "storage"), "");
  EXPECT_EQ(systemFolderRefusal(dir.path()), "");
}

// Another name of a system folder is that folder.
TEST(SystemFolderTest, ALinkToASystemFolderIsRefused) {
  if (!migrel::test::canMakeSymlinks()) GTEST_SKIP() << "this system makes no symbolic links";
  migrel::test::TempDir dir;
  fs::create_directory_symlink(migrel::commonDataFolder(), dir / "data");
  EXPECT_FALSE(systemFolderRefusal(dir / "data").empty());
  EXPECT_EQ(systemFolderRefusal(dir / "data" / "SyslogStorage"), "");
}

}  // namespace
