#include "platform/record_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// Between the start of a run and its summary nothing lies beside the file:
// a run killed in between leaves the folder as it was.
TEST(ReplacedFileTest, NothingLiesBesideTheFileUntilItIsWrittenAndNothingAfterwards) {
  migrel::test::TempDir dir;
  const fs::path file = dir / "summary.json";
  {
    std::error_code error;
    migrel::ReplacedFile summary = migrel::ReplacedFile::open(file, error);
    ASSERT_TRUE(summary.isOpen()) << error.message();
    EXPECT_TRUE(namesIn(dir.path()).empty());
  }
  EXPECT_TRUE(namesIn(dir.path()).empty());  // never written: nothing made

  std::error_code error;
  migrel::ReplacedFile summary = migrel::ReplacedFile::open(file, error);
  ASSERT_TRUE(summary.isOpen()) << error.message();
  ASSERT_FALSE(summary.commit("{}\n"));
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"summary.json"});
  EXPECT_EQ(migrel::test::readFileBytes(file), "{}\n");
}

TEST(ReplacedFileTest, AFolderThatCannotHoldTheFileIsToldAtTheStart) {
  migrel::test::TempDir dir;
  std::error_code error;
  EXPECT_FALSE(migrel::ReplacedFile::open(dir / "missing" / "summary.json", error).isOpen());
  EXPECT_TRUE(error);
}

}  // namespace
