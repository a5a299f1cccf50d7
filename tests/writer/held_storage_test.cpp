// The storage folder held by the caller, and a folder swapped at the very
// moment an entry below it is created or opened: after every look at the
// path, right before the operation (HeldFolder::runBeforeEachEntry).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <utility>

#include "model/time_zone.h"
#include "platform/held_folder.h"
#include "support/temp_dir.h"
#include "support/test_system.h"
#include "text/utf8.h"
#include "writer/storage_writer.h"
#include "writer_test_util.h"

namespace migrel {
namespace {

namespace fs = std::filesystem;
using writer_test::ManualClock;
using writer_test::readRows;
using writer_test::utcMicros;

SyslogMessage messageAt(std::int64_t time) {
  SyslogMessage m;
  m.time = time;
  m.text = "m";
  m.originator = 1;
  m.severity = 6;
  m.facility = 16;
  return m;
}

#ifndef _WIN32

// Every entry below `folder`, as paths relative to it.
std::set<std::string> entriesUnder(const fs::path& folder) {
  std::set<std::string> entries;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(folder)) {
    entries.insert(fs::relative(e.path(), folder).string());
  }
  return entries;
}

// Moves `entry` aside to `entry`.moved and puts a link to `target` in its
// place; false where the system refuses the move (a folder held on Windows).
bool swapForALink(const fs::path& entry, const fs::path& target) {
  fs::path moved = entry;
  moved += ".moved";
  std::error_code ec;
  fs::rename(entry, moved, ec);
  if (ec) return false;
  fs::create_directory_symlink(target, entry);
  return true;
}

// A folder replaced by a link exactly between the writer's look at its
// path and the creation or opening of an entry below it -- a day folder,
// its hpf file, a data file, its log -- is never written through: the
// write fails, its failure names what took the folder's place, and
// nothing lands where the link leads. What lies in the folder held stays.
TEST(HeldStorageTest, AFolderSwappedForALinkRightBeforeAnEntryIsOpenedIsNotWrittenThrough) {
  if (!test::canMakeSymlinks()) GTEST_SKIP() << "this system makes no symbolic links";
  struct Case {
    const char* name;
    const char* swapped;  // below the test's folder: "storage" or a day folder
    const char* entry;    // below the storage folder: swapped right before this
    bool bulkLoad;
    const char* cause;  // of the data file's failure; empty: the storage replaced
    const char* failed = "2023-01-15-12.zrd";  // the data file that fails
  };
  const Case cases[] = {
      {"day folder, before its data file", "storage/2023-01-15", "2023-01-15/2023-01-15-12.zrd",
       false, "its day folder"},
      {"day folder, before its data file (bulk load)", "storage/2023-01-15",
       "2023-01-15/2023-01-15-12.zrd", true, "its day folder"},
      {"day folder, before the data file's log", "storage/2023-01-15",
       "2023-01-15/2023-01-15-12.zrd-wal", false, nullptr},
      {"day folder, before the log's shared memory", "storage/2023-01-15",
       "2023-01-15/2023-01-15-12.zrd-shm", false, nullptr},
      // Without its hpf file the folder has 24 hours per file.
      {"day folder, before its hpf file", "storage/2023-01-15", "2023-01-15/hpf", false,
       "its day folder", "2023-01-15-00.zrd"},
      {"storage folder, before a day folder", "storage", "2023-01-15", false, ""},
      {"storage folder, before a data file", "storage", "2023-01-15/2023-01-15-12.zrd", false, ""},
  };
  for (const BeneathWalk walk : {BeneathWalk::kKernel, BeneathWalk::kPartByPart})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (walk == BeneathWalk::kKernel ? "" : ", part by part"));
      test::TempDir dir;
      const fs::path storage = dir / "storage";
      const fs::path outside = dir / "outside";
      fs::create_directories(storage);
      // What the link leads to: a folder with a day folder of the same name,
      // so that every path below the link leads somewhere.
      fs::create_directories(outside / "2023-01-15");
      const std::set<std::string> outsideBefore = entriesUnder(outside);
      const bool dayFolderFirst =
          std::string(c.entry) != "2023-01-15" && std::string(c.entry) != "2023-01-15/hpf";
      {
        HeldFolder held;
        ASSERT_FALSE(held.hold(storage));
        held.setWalk(walk);
        std::function<void()> swap = [&] {
          ASSERT_TRUE(swapForALink(dir / c.swapped, c.swapped == std::string("storage")
                                                        ? outside
                                                        : outside / "2023-01-15"));
        };
        held.runBeforeEachEntry([&](const fs::path& entry) {
          if (swap && entry == storage / c.entry) std::exchange(swap, nullptr)();
        });
        WriterSettings settings = writer_test::storageSettings(storage);
        settings.runsRetention = false;
        settings.bulkLoad = c.bulkLoad;
        settings.hoursPerFile = 12;
        settings.heldStorageFolder = &held;
        StorageWriter writer{std::make_shared<ManualClock>()};
        ASSERT_TRUE(writer.open(settings, findTimeZone("Etc/UTC")));
        if (dayFolderFirst) {
          // The day folder is there, with a data file, before the swap.
          ASSERT_TRUE(writer.write(messageAt(utcMicros(2023, 1, 15, 1))));
        }
        const bool stored = writer.write(messageAt(utcMicros(2023, 1, 15, 12)));
        writer.close();
        EXPECT_FALSE(swap) << "the entry was never opened";
        EXPECT_FALSE(stored);
        const fs::path failed = storage / "2023-01-15" / c.failed;
        if (c.cause != nullptr) {
          ASSERT_FALSE(writer.fileFailures().empty());
          const FileFailure& failure = writer.fileFailures().back();
          EXPECT_EQ(failure.path, failed);
          const std::string expected =
              *c.cause != '\0' ? std::string(c.cause) + " " + (storage / "2023-01-15").string() +
                                     " is a symbolic link, which is not followed"
                               : "the storage folder " + storage.string() + " has been replaced";
          EXPECT_THAT(failure.cause, ::testing::StartsWith(expected));
        }
        if (dayFolderFirst) {
          fs::path movedStorage =
              c.swapped == std::string("storage") ? dir / "storage.moved" : storage;
          fs::path movedDay = c.swapped == std::string("storage") ? movedStorage / "2023-01-15"
                                                                  : storage / "2023-01-15.moved";
          EXPECT_EQ(readRows(movedDay / "2023-01-15-00.zrd").size(), 1u);
        }
      }
      EXPECT_EQ(entriesUnder(outside), outsideBefore);
    }
}

#endif

// The storage folder moved aside right before a day folder is created in
// it. Where the folder held can be moved (POSIX), the day folder is made in
// the folder held, where it went, and the data file is refused, naming the
// storage folder as replaced; nothing is made at the path. Where it cannot
// (Windows, Wine too: held without delete sharing) the move fails and the
// message is stored.
TEST(HeldStorageTest, AStorageFolderMovedRightBeforeADayFolderIsCreated) {
  test::TempDir dir;
  const fs::path storage = dir / "storage";
  fs::create_directories(storage);
  bool moved = false;
  {
    HeldFolder held;
    ASSERT_FALSE(held.hold(storage));
    bool once = true;
    held.runBeforeEachEntry([&](const fs::path& entry) {
      if (!once || entry != storage / "2023-01-15") return;  // the day folder's creation
      once = false;
      std::error_code ec;
      fs::rename(storage, dir / "moved", ec);
      moved = !ec;
      if (moved) fs::create_directory(storage);  // a new, empty folder at the path
    });
    WriterSettings settings = writer_test::storageSettings(storage);
    settings.runsRetention = false;
    settings.heldStorageFolder = &held;
    StorageWriter writer{std::make_shared<ManualClock>()};
    ASSERT_TRUE(writer.open(settings, findTimeZone("Etc/UTC")));
    const bool stored = writer.write(messageAt(utcMicros(2023, 1, 15, 12)));
    writer.close();
    EXPECT_FALSE(once);
#ifdef _WIN32
    EXPECT_FALSE(moved);
#endif
    EXPECT_EQ(stored, !moved);
    if (moved) {
      EXPECT_TRUE(fs::is_empty(storage));
      EXPECT_TRUE(fs::is_directory(dir / "moved" / "2023-01-15"));
      ASSERT_FALSE(writer.fileFailures().empty());
      EXPECT_THAT(
          writer.fileFailures().back().cause,
          ::testing::StartsWith("the storage folder " + toUtf8(storage) + " has been replaced"));
    } else {
      EXPECT_EQ(readRows(storage / "2023-01-15" / "2023-01-15-00.zrd").size(), 1u);
    }
  }
}

}  // namespace
}  // namespace migrel
