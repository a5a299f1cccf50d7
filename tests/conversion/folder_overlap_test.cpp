#include "conversion/destination/folder_overlap.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/temp_dir.h"

namespace migrel {
namespace {

namespace fs = std::filesystem;

// Runs with the current folder set to a temporary one, so relative paths are known.
class FolderOverlapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = fs::current_path();
    fs::create_directories(dir_ / "storage" / "inner");
    fs::create_directories(dir_ / "other");
    fs::create_directory_symlink(dir_ / "storage", dir_ / "link");
    fs::current_path(dir_.path());
  }
  void TearDown() override { fs::current_path(previous_); }

  migrel::test::TempDir dir_;
  fs::path previous_;
};

TEST_F(FolderOverlapTest, SameInsideOrContainingOverlaps) {
  struct Case {
    fs::path source;
    fs::path destination;
    bool overlap;
  };
  const fs::path abs = dir_.path();
  const Case cases[] = {
      {abs / "storage", abs / "storage", true},
      {abs / "storage", abs / "storage/", true},
      {abs / "storage", abs / "storage" / "inner", true},
      {abs / "storage", abs / "storage" / "new" / "deeper", true},  // not yet existing
      {abs / "storage" / "inner", abs / "storage", true},           // destination contains source
      {abs / "storage", "storage", true},                           // relative
      {abs / "storage", "./other/../storage/inner", true},
      {abs / "storage", abs / "link", true},  // through a symlink
      {abs / "link" / "inner", abs / "storage", true},
      {"", abs, true},  // empty = current folder
      {abs / "storage", abs / "other", false},
      {abs / "storage", abs / "storage2", false},  // a shared prefix of text only
      {abs / "storage", abs / "other" / "storage", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(foldersOverlap(c.source, c.destination), c.overlap)
        << c.source << " vs " << c.destination;
  }
}

}  // namespace
}  // namespace migrel
