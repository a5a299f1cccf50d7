#include "conversion/empty_folder.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.h"

namespace migrel {
namespace {

namespace fs = std::filesystem;

void touch(const fs::path& p) {
  std::ofstream(p) << "x";
}

TEST(EmptyFolder, RemovesFilesFoldersAndLinksButNotTheirTargets) {
  migrel_test::TempDir dir;
  const fs::path target = dir / "target";
  fs::create_directories(target / "sub" / "deeper");
  touch(target / "sub" / "deeper" / "f");
  touch(target / "file");
  fs::create_directory(target / "empty");
  const fs::path outside = dir / "outside";
  fs::create_directory(outside);
  touch(outside / "keep");
  fs::create_directory_symlink(outside, target / "link");

  EXPECT_TRUE(emptyFolder(target));
  EXPECT_TRUE(fs::is_directory(target));
  EXPECT_TRUE(fs::is_empty(target));
  EXPECT_TRUE(fs::exists(outside / "keep"));
}

TEST(EmptyFolder, StopsAtTheFirstEntryThatCannotBeRemoved) {
  migrel_test::TempDir dir;
  for (const char* name : {"a", "b", "c"}) touch(dir / name);
  int calls = 0;
  const bool emptied = emptyFolder(dir.path(), [&](const fs::path& entry) {
    ++calls;
    if (calls == 2) return false;  // the second entry is held open elsewhere
    return removeEntry(entry);
  });
  EXPECT_FALSE(emptied);
  EXPECT_EQ(calls, 2);
  int left = 0;
  for (auto& e : fs::directory_iterator(dir.path())) (void)e, ++left;
  EXPECT_EQ(left, 2);  // the first removal stays done
}

TEST(EmptyFolder, MissingFolderIsAFailure) {
  migrel_test::TempDir dir;
  EXPECT_FALSE(emptyFolder(dir / "missing"));
}

}  // namespace
}  // namespace migrel
