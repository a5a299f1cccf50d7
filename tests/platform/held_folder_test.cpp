#include "platform/held_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <system_error>

#include "support/temp_dir.h"
#include "support/test_system.h"

namespace {

namespace fs = std::filesystem;
using migrel::HeldFolder;

TEST(HeldFolderTest, HoldsAFolderOnlyAndLetsItGo) {
  migrel::test::TempDir dir;
  fs::create_directory(dir / "folder");
  std::ofstream(dir / "file") << "x";
  HeldFolder held;
  EXPECT_TRUE(held.isStillAtItsPath());  // nothing held: nothing to compare
  ASSERT_FALSE(held.hold(dir / "folder"));
  EXPECT_TRUE(held.isHeld());
  EXPECT_EQ(held.path(), dir / "folder");
  EXPECT_TRUE(held.isStillAtItsPath());

  EXPECT_EQ(held.hold(dir / "file"), std::errc::not_a_directory);
  EXPECT_FALSE(held.isHeld());
  EXPECT_TRUE(held.path().empty());
  EXPECT_EQ(held.hold(dir / "missing"), std::errc::no_such_file_or_directory);
  EXPECT_FALSE(held.isHeld());
  if (migrel::test::canMakeSymlinks()) {
    // A destination configured as a link to its folder holds that folder;
    // the link pointed elsewhere is seen.
    fs::create_directory(dir / "other");
    fs::create_directory_symlink(dir / "folder", dir / "link");
    ASSERT_FALSE(held.hold(dir / "link"));
    EXPECT_TRUE(held.isStillAtItsPath());
    fs::remove(dir / "link");
    fs::create_directory_symlink(dir / "other", dir / "link");
    EXPECT_FALSE(held.isStillAtItsPath());
  }
  ASSERT_FALSE(held.hold(dir / "folder"));
  held.release();
  EXPECT_FALSE(held.isHeld());
  // Released: the folder goes its way.
  fs::rename(dir / "folder", dir / "moved");
}

#ifdef _WIN32

// The handle shares no deletion: the folder cannot be renamed or removed
// while it is held, so its path keeps leading to it (Wine enforces this
// too).
TEST(HeldFolderTest, AHeldFolderCannotBeRenamedOrRemoved) {
  migrel::test::TempDir dir;
  fs::create_directory(dir / "folder");
  HeldFolder held;
  ASSERT_FALSE(held.hold(dir / "folder"));
  std::error_code renamed;
  fs::rename(dir / "folder", dir / "moved", renamed);
  EXPECT_TRUE(renamed);
  std::error_code removed;
  fs::remove(dir / "folder", removed);
  EXPECT_TRUE(removed);
  // Nor can another folder take its place by a rename over it.
  fs::create_directory(dir / "other");
  std::error_code replaced;
  fs::rename(dir / "other", dir / "folder", replaced);
  EXPECT_TRUE(replaced);
  EXPECT_TRUE(fs::is_directory(dir / "other"));
  EXPECT_TRUE(held.isStillAtItsPath());
  // A folder above it: Windows refuses to rename a folder beneath which a
  // handle is open; Wine renames it. Where it is renamed, the path no
  // longer leads to the folder held, and that is seen.
  fs::path movedParent = dir.path();
  movedParent += "-moved";
  std::error_code parentRenamed;
  fs::rename(dir.path(), movedParent, parentRenamed);
  EXPECT_EQ(held.isStillAtItsPath(), static_cast<bool>(parentRenamed));
  if (!parentRenamed) fs::rename(movedParent, dir.path());
  EXPECT_TRUE(held.isStillAtItsPath());
  held.release();
  fs::rename(dir / "folder", dir / "moved");
}

#else

// Where a held folder can be moved (POSIX), a path that no longer leads to
// it is seen, whatever took its place; one that leads back to it again is
// its path again.
TEST(HeldFolderTest, APathThatNoLongerLeadsToTheFolderIsSeen) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& root)> change;
    bool stillAt;
  };
  const Case cases[] = {
      {"moved away", [](const fs::path& r) { fs::rename(r / "a" / "held", r / "a" / "moved"); },
       false},
      {"removed", [](const fs::path& r) { fs::remove(r / "a" / "held"); }, false},
      {"swapped for a folder",
       [](const fs::path& r) {
         fs::rename(r / "a" / "held", r / "a" / "moved");
         fs::create_directory(r / "a" / "held");
       },
       false},
      {"swapped for a link",
       [](const fs::path& r) {
         fs::rename(r / "a" / "held", r / "a" / "moved");
         fs::create_directory_symlink(r / "elsewhere" / "held", r / "a" / "held");
       },
       false},
      // A link that leads to the very folder held: writing through it is
      // writing into that folder.
      {"swapped for a link to itself",
       [](const fs::path& r) {
         fs::rename(r / "a" / "held", r / "a" / "moved");
         fs::create_directory_symlink(r / "a" / "moved", r / "a" / "held");
       },
       true},
      {"a parent swapped for a link",
       [](const fs::path& r) {
         fs::rename(r / "a", r / "moved");
         fs::create_directory_symlink(r / "elsewhere", r / "a");
       },
       false},
      {"a parent swapped for a link leading back",
       [](const fs::path& r) {
         fs::rename(r / "a", r / "moved");
         fs::create_directory_symlink(r / "moved", r / "a");
       },
       true},
      {"moved away and back",
       [](const fs::path& r) {
         fs::rename(r / "a" / "held", r / "a" / "moved");
         fs::rename(r / "a" / "moved", r / "a" / "held");
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    migrel::test::TempDir root;
    fs::create_directories(root / "a" / "held");
    fs::create_directories(root / "elsewhere" / "held");
    HeldFolder held;
    ASSERT_FALSE(held.hold(root / "a" / "held"));
    c.change(root.path());
    EXPECT_EQ(held.isStillAtItsPath(), c.stillAt);
  }
}

#endif

}  // namespace
