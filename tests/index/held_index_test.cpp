// storage.index created and opened beneath its folder as held.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <utility>

#include "index/storage_index.h"
#include "platform/held_folder.h"
#include "support/temp_dir.h"
#include "support/test_system.h"

namespace migrel {
namespace {

namespace fs = std::filesystem;

// The names of the entries of `folder`.
std::set<std::string> namesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
    names.insert(e.path().filename().string());
  }
  return names;
}

// The folder held swapped for a link right before storage.index, or its
// journal, is opened -- after every look at the path -- while the index is
// created, or later while a connection of the open index writes: the index
// is created and written all the same in the folder held, where it went,
// and not a file is made where the link leads.
TEST(HeldIndexTest, AFolderSwappedForALinkRightBeforeTheIndexOpensIsNotWrittenThrough) {
  if (!test::canMakeSymlinks()) GTEST_SKIP() << "this system makes no symbolic links";
  struct Case {
    const char* entry;  // swapped right before it is opened
    bool whileCreated;  // else while an originator is added
  };
  const Case cases[] = {{StorageIndex::kFileName, true},
                        {"storage.index-journal", true},
                        {StorageIndex::kFileName, false},
                        {"storage.index-journal", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.entry) + (c.whileCreated ? ", created" : ", written"));
    test::TempDir dir;
    const fs::path storage = dir / "storage";
    const fs::path outside = dir / "outside";
    fs::create_directories(storage);
    fs::create_directories(outside);
    HeldFolder held;
    ASSERT_FALSE(held.hold(storage));
    bool swap = false;
    held.runBeforeEachEntry([&](const fs::path& opened) {
      if (!swap || opened != storage / c.entry) return;
      swap = false;
      fs::rename(storage, dir / "moved");
      fs::create_directory_symlink(outside, storage);
    });
    swap = c.whileCreated;
    StorageIndex::create(storage, "Etc/UTC", FileSystem::standard(), &held);
    if (!c.whileCreated) {
      StorageIndex index;
      index.open(storage, &held);
      EXPECT_EQ(index.timeZoneName(), "Etc/UTC");
      swap = true;
      SqliteDatabase db = index.openDatabase(true);
      Originator originator;
      originator.id = "10.0.0.1";
      originator.name = "a";
      index.addOriginator(db.get(), originator);
      EXPECT_EQ(originator.index, 1);
    }
    EXPECT_FALSE(swap) << "never opened";
    EXPECT_TRUE(namesIn(outside).empty());
    ASSERT_TRUE(fs::exists(dir / "moved" / StorageIndex::kFileName));
    // The index in the folder held is whole: it opens by its new path.
    StorageIndex moved;
    moved.open(dir / "moved");
    EXPECT_EQ(moved.originators().size(), c.whileCreated ? 0u : 1u);
  }
}

}  // namespace
}  // namespace migrel
