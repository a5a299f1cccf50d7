#include "platform/beneath_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "platform/held_folder.h"
#include "support/temp_dir.h"
#include "support/test_system.h"

namespace {

namespace fs = std::filesystem;
using migrel::BeneathWalk;
using migrel::HeldFolder;

std::string contentOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The four operations, each on `entry` below the folder held.
struct Operation {
  const char* name;
  std::function<std::error_code(const HeldFolder&, const fs::path&)> run;
};
const Operation kOperations[] = {
    {"create folder",
     [](const HeldFolder& h, const fs::path& e) { return migrel::createFolderBeneath(h, e); }},
    {"write file",
     [](const HeldFolder& h, const fs::path& e) { return migrel::writeFileBeneath(h, e, "12"); }},
    {"replace file",
     [](const HeldFolder& h, const fs::path& e) { return migrel::replaceFileBeneath(h, e, "12"); }},
};

// Every walk the platform offers: where the system has only one, the two
// are the same.
constexpr BeneathWalk kWalks[] = {BeneathWalk::kKernel, BeneathWalk::kPartByPart};

// Through the hold an entry is created where its path leads below the
// folder held, and written, replaced and removed there.
TEST(BeneathFolderTest, EntriesBelowTheFolderAreMadeWrittenAndRemoved) {
  for (const BeneathWalk walk : kWalks) {
    SCOPED_TRACE(walk == BeneathWalk::kKernel ? "kernel" : "part by part");
    migrel::test::TempDir dir;
    HeldFolder held;
    ASSERT_FALSE(held.hold(dir.path()));
    held.setWalk(walk);
    const fs::path day = dir / "2024-03-20";
    EXPECT_FALSE(migrel::createFolderBeneath(held, day));
    EXPECT_FALSE(migrel::createFolderBeneath(held, day));  // there already: no error
    EXPECT_TRUE(fs::is_directory(day));
    EXPECT_FALSE(migrel::writeFileBeneath(held, day / "hpf", "24"));
    EXPECT_FALSE(migrel::writeFileBeneath(held, day / "hpf", "6"));  // truncated, not appended
    EXPECT_EQ(contentOf(day / "hpf"), "6");
    EXPECT_FALSE(migrel::replaceFileBeneath(held, dir / "migrel.state", "a"));
    EXPECT_FALSE(migrel::replaceFileBeneath(held, dir / "migrel.state", "b"));
    EXPECT_EQ(contentOf(dir / "migrel.state"), "b");
    EXPECT_FALSE(migrel::removeBeneath(held, day / "hpf"));
    EXPECT_FALSE(migrel::removeBeneath(held, day / "hpf"));  // gone already: no error
    EXPECT_FALSE(migrel::removeBeneath(held, day));          // an empty folder
    EXPECT_FALSE(migrel::removeBeneath(held, dir / "missing" / "hpf"));
    EXPECT_FALSE(fs::exists(day));
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(dir.path()), {}),
              std::vector<fs::path>{dir / "migrel.state"});
  }
}

// A path that does not lie below the folder held, or is the folder itself,
// is refused before anything is touched.
TEST(BeneathFolderTest, APathOutsideTheFolderHeldIsRefused) {
  migrel::test::TempDir dir;
  fs::create_directory(dir / "held");
  HeldFolder held;
  ASSERT_FALSE(held.hold(dir / "held"));
  const fs::path outside[] = {dir / "other", dir / "held" / ".." / "other", dir / "held"};
  for (const fs::path& entry : outside) {
    SCOPED_TRACE(entry.string());
    for (const Operation& op : kOperations) {
      SCOPED_TRACE(op.name);
      EXPECT_EQ(op.run(held, entry), std::errc::invalid_argument);
    }
    EXPECT_EQ(migrel::removeBeneath(held, entry), std::errc::invalid_argument);
  }
  EXPECT_FALSE(fs::exists(dir / "other"));
  EXPECT_TRUE(fs::is_directory(dir / "held"));
  HeldFolder nothing;
  EXPECT_EQ(migrel::createFolderBeneath(nothing, dir / "held" / "x"), std::errc::invalid_argument);
}

#ifndef _WIN32

// A folder below the folder held replaced by a link, the entry itself a
// link, or the folder held itself moved and a link put in its place: no
// operation goes through a link. The first two are refused (ELOOP); the
// last reaches the folder held where it went, never the link's target.
TEST(BeneathFolderTest, NoOperationGoesThroughALink) {
  for (const BeneathWalk walk : kWalks) {
    SCOPED_TRACE(walk == BeneathWalk::kKernel ? "kernel" : "part by part");
    for (const Operation& op : kOperations) {
      SCOPED_TRACE(op.name);
      migrel::test::TempDir dir;
      const fs::path storage = dir / "storage";
      const fs::path outside = dir / "outside";
      fs::create_directories(storage);
      fs::create_directories(outside / "2024-03-20");
      HeldFolder held;
      ASSERT_FALSE(held.hold(storage));
      held.setWalk(walk);

      // A day folder that is a link to a folder outside.
      fs::create_directory_symlink(outside, storage / "2024-03-20");
      EXPECT_EQ(op.run(held, storage / "2024-03-20" / "2024-03-20"),
                std::errc::too_many_symbolic_link_levels);
      EXPECT_EQ(op.run(held, storage / "2024-03-20" / "hpf"),
                std::errc::too_many_symbolic_link_levels);
      EXPECT_EQ(migrel::removeBeneath(held, storage / "2024-03-20" / "2024-03-20"),
                std::errc::too_many_symbolic_link_levels);
      // The entry itself a dangling link: refused, or (a replacement)
      // replaced itself; never is its target made. A link is removed as
      // a link.
      fs::create_symlink(outside / "target", storage / "hpf");
      op.run(held, storage / "hpf");
      EXPECT_FALSE(fs::exists(outside / "target"));
      EXPECT_FALSE(migrel::removeBeneath(held, storage / "2024-03-20"));
      EXPECT_TRUE(fs::is_directory(outside / "2024-03-20"));
      EXPECT_FALSE(fs::exists(storage / "2024-03-20"));

      // The folder held moved aside and a link to `outside` in its place.
      fs::rename(storage, dir / "moved");
      fs::create_directory_symlink(outside, storage);
      EXPECT_FALSE(op.run(held, storage / "2024-03-21"));
      EXPECT_TRUE(fs::exists(dir / "moved" / "2024-03-21"));
      EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(outside), {}),
                std::vector<fs::path>{outside / "2024-03-20"});
      EXPECT_TRUE(fs::is_empty(outside / "2024-03-20"));
    }
  }
}

#endif

// The hook runs right before the operation, with the entry's whole path:
// a link made there, after every look at the path, is still not followed
// (POSIX); the entry is reached by its path where the folder held cannot
// be replaced (Windows).
TEST(BeneathFolderTest, TheHookRunsRightBeforeTheEntryIsTouched) {
  migrel::test::TempDir dir;
  const fs::path day = dir / "2024-03-20";
  fs::create_directory(day);
  fs::create_directory(dir / "outside");
  HeldFolder held;
  ASSERT_FALSE(held.hold(dir.path()));
  std::vector<fs::path> seen;
  bool swap = migrel::test::canMakeSymlinks();
  held.runBeforeEachEntry([&](const fs::path& entry) {
    seen.push_back(entry);
    if (!std::exchange(swap, false)) return;
    fs::rename(day, dir / "moved");
    fs::create_directory_symlink(dir / "outside", day);
  });
  const std::error_code written = migrel::writeFileBeneath(held, day / "hpf", "24");
  EXPECT_EQ(seen, std::vector<fs::path>{day / "hpf"});
#ifndef _WIN32
  if (migrel::test::canMakeSymlinks()) {
    EXPECT_EQ(written, std::errc::too_many_symbolic_link_levels);
    EXPECT_TRUE(fs::is_empty(dir / "outside"));
    EXPECT_TRUE(fs::is_empty(dir / "moved"));
  }
#else
  (void)written;
#endif
}

}  // namespace
