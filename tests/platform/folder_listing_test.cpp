#include "platform/folder_listing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "platform/file_system.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// A folder whose entries' paths pass 260 characters (MAX_PATH on Windows).
fs::path deepFolder(const fs::path& base) {
  return base / std::string(120, 'a') / std::string(120, 'b') / std::string(40, 'c');
}

TEST(FolderListingTest, ListsKindsAndSizesAlsoBeyond260Characters) {
  migrel::test::TempDir dir;
  migrel::FileSystem& files = migrel::FileSystem::standard();
  const fs::path folder = deepFolder(dir.path());
  ASSERT_GT(folder.native().size(), 260u);
  ASSERT_FALSE(files.createFolders(folder / "day"));
  ASSERT_FALSE(files.writeFile(folder / "data.zrd", "12345"));

  std::error_code error;
  std::vector<migrel::ListedEntry> entries = migrel::listFolder(folder, error);
  ASSERT_FALSE(error) << error.message();
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.path < b.path; });
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].path, folder / "data.zrd");
  EXPECT_EQ(entries[0].kind, migrel::EntryKind::RegularFile);
  EXPECT_EQ(entries[0].size, 5u);
  EXPECT_EQ(entries[1].path, folder / "day");
  EXPECT_EQ(entries[1].kind, migrel::EntryKind::Folder);

  // Removed again through the same listing.
  fs::path failed;
  ASSERT_FALSE(migrel::removeTree(files, dir.path() / std::string(120, 'a'), failed))
      << failed.string();
  EXPECT_EQ(migrel::entryKindOf(dir.path() / std::string(120, 'a')), migrel::EntryKind::Missing);
}

TEST(FolderListingTest, AFolderThatCannotBeListedSaysSo) {
  migrel::test::TempDir dir;
  std::error_code error;
  EXPECT_TRUE(migrel::listFolder(dir.path() / "missing", error).empty());
  EXPECT_TRUE(error);
  ASSERT_FALSE(migrel::FileSystem::standard().writeFile(dir.path() / "file", "x"));
  EXPECT_TRUE(migrel::listFolder(dir.path() / "file", error).empty());
  EXPECT_TRUE(error);
  EXPECT_TRUE(migrel::listFolder(dir.path(), error).size() == 1 && !error);
}

}  // namespace
