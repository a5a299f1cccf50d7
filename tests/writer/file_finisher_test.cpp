#include "writer/file_finisher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/log_capture.h"
#include "support/standard_forwarding_file_system.h"
#include "support/temp_dir.h"
#include "text/utf8.h"
#include "writer/data_file.h"
#include "writer/data_file_format.h"
#include "writer_test_util.h"

namespace migrel {
namespace {

namespace fs = std::filesystem;
using migrel::test::LogCapture;
using migrel::test::TempDir;

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using writer_test::ManualClock;
using writer_test::readRows;

using namespace std::chrono_literals;

fs::path companion(const fs::path& file, const char* suffix) {
  return fs::path(file.string() + suffix);
}

// A data file at `path` holding `rows` rows, left by its writer: what is left
// to finish it is returned.
FileFinish leftFile(const fs::path& path, int rows, FileSystem& files) {
  ManualClock clock;
  KeySequence keys;
  DataFile file(clock, files);
  EXPECT_TRUE(file.open(path, 2000ms));
  EXPECT_TRUE(file.prepareInsert(0));
  SyslogMessage m;
  m.time = 100;
  m.text = "m";
  for (int i = 0; i < rows; ++i) {
    m.severity = static_cast<std::uint8_t>(i % 8);
    EXPECT_EQ(file.write(m, keys), DataFile::WriteResult::kStored);
  }
  return file.leave();
}

bool lacksIndexes(const fs::path& path) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(toUtf8(path).c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  const bool lacks = lacksDataFileIndexes(db);
  sqlite3_close_v2(db);
  return lacks;
}

// A reader in a read transaction on a file keeps its WAL in use, so that the
// file's checkpoint fails (SQLITE_BUSY).
class WalReader {
 public:
  explicit WalReader(const fs::path& path) {
    EXPECT_EQ(sqlite3_open_v2(toUtf8(path).c_str(), &db_, SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db_, "BEGIN; SELECT count(*) FROM Syslogs;", nullptr, nullptr, nullptr),
              SQLITE_OK);
  }
  ~WalReader() { sqlite3_close_v2(db_); }

 private:
  sqlite3* db_ = nullptr;
};

// Files are finished in the order handed over, on the finishing thread or,
// without one, at once: each named file is listed once finished, and each
// failure is kept with its file. A finished file holds its indexes and every
// row by itself (empty -wal, no -shm).
TEST(FileFinisher, FinishesInOrderAndKeepsTheFailures) {
  for (const bool threaded : {true, false}) {
    SCOPED_TRACE(threaded ? "on its thread" : "on the caller's thread");
    TempDir dir;
    const std::vector<fs::path> paths = {dir / "a.zrd", dir / "b.zrd", dir / "c.zrd",
                                         dir / "d.zrd"};
    const bool busy[] = {false, true, false, true};
    std::vector<FileFinish> finishes;
    std::vector<std::unique_ptr<WalReader>> readers;
    for (std::size_t i = 0; i < paths.size(); ++i) {
      finishes.push_back(leftFile(paths[i], 50 + static_cast<int>(i), FileSystem::standard()));
      if (busy[i]) readers.push_back(std::make_unique<WalReader>(paths[i]));
    }
    LogCapture log;
    FileFinisher finisher;
    if (threaded) finisher.start();
    for (std::size_t i = 0; i < paths.size(); ++i) {
      // The third file is finished but not named (its writer never held it).
      finisher.add(std::move(finishes[i]), i == 2 ? fs::path() : paths[i]);
    }
    finisher.stop();
    readers.clear();

    const FileFinisher::Finished finished = finisher.takeFinished();
    EXPECT_THAT(finished.left, ElementsAre(paths[0], paths[1], paths[3]));
    EXPECT_THAT(
        finished.failures,
        ElementsAre(FileFailure{paths[1], FileFailure::Step::kCheckpoint, SQLITE_BUSY, {}},
                    FileFailure{paths[3], FileFailure::Step::kCheckpoint, SQLITE_BUSY, {}}));
    for (std::size_t i = 0; i < paths.size(); ++i) {
      SCOPED_TRACE(paths[i]);
      if (!busy[i]) {
        EXPECT_FALSE(fs::exists(companion(paths[i], "-shm")));
        EXPECT_EQ(fs::file_size(companion(paths[i], "-wal")), 0u);
      }
      EXPECT_FALSE(lacksIndexes(paths[i]));
      EXPECT_EQ(readRows(paths[i]).size(), 50u + i);
    }
    EXPECT_EQ(finisher.takeFinished().left.size(), 0u);
  }
}

// A file system whose removal of a "-shm" file waits until the test opens
// the gate, so that a file stays under way as long as the test needs; every
// removal is recorded in `events` once done.
class GatedFileSystem : public migrel::test::StandardForwardingFileSystem {
 public:
  std::error_code remove(const fs::path& entry) override {
    {
      std::unique_lock lock(mutex_);
      ++entered_;
      changed_.notify_all();
      changed_.wait(lock, [this] { return open_; });
    }
    const std::error_code ec = StandardForwardingFileSystem::remove(entry);
    record("removed " + entry.filename().string());
    return ec;
  }
  // Waits until `count` removals have begun.
  void waitForEntered(int count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return entered_ >= count; });
  }
  void openGate() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  void record(const std::string& event) {
    std::lock_guard lock(mutex_);
    events_.push_back(event);
  }
  std::vector<std::string> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  int entered_ = 0;
  std::vector<std::string> events_;
};

// Whoever opens a file again waits until it is finished, and whoever hands
// over a file while as many as may wait already do waits until the one under
// way is done: each waiting file holds a connection and its page cache.
TEST(FileFinisher, WaitsForAFileUnderWayAndBoundsTheFilesWaiting) {
  struct Case {
    const char* name;
    std::size_t waiting;  // files handed over behind the one under way before the call
    bool reopen;          // the call: waitFor the file under way, or add one more
  };
  const Case cases[] = {
      {"opening the file under way again", 0, true},
      {"handing over one file more than may wait", FileFinisher::kMaxWaiting, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    GatedFileSystem files;
    FileFinisher finisher;
    finisher.start();
    const fs::path first = dir / "first.zrd";
    finisher.add(leftFile(first, 10, files), first);
    for (std::size_t i = 0; i < c.waiting; ++i) {
      const fs::path path = dir / ("waiting" + std::to_string(i) + ".zrd");
      finisher.add(leftFile(path, 10, files), path);
    }
    files.waitForEntered(1);  // the first file is under way, its "-shm" removal held
    const fs::path more = dir / "more.zrd";
    FileFinish another = leftFile(more, 10, files);
    std::thread caller([&] {
      if (c.reopen) {
        finisher.waitFor(first);
      } else {
        finisher.add(std::move(another), more);
      }
      files.record("returned");
    });
    // The call cannot return before the gate opens; had it not waited, it
    // would have returned long before this thread yielded that often.
    for (int i = 0; i < 10000 && files.events().empty(); ++i) std::this_thread::yield();
    files.openGate();
    caller.join();
    finisher.stop();
    const std::vector<std::string> events = files.events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), "removed first.zrd-shm") << ::testing::PrintToString(events);
    EXPECT_EQ(finisher.takeFinished().left.size(), 2u + c.waiting - (c.reopen ? 1u : 0u));
  }
}

}  // namespace
}  // namespace migrel
