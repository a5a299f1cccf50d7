#include "writer/data_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sqlite/utf8.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "writer_test_util.h"

namespace syslog {
namespace {

namespace fs = std::filesystem;
using migrel_test::LogCapture;
using migrel_test::TempDir;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;
using writer_test::ManualClock;
using writer_test::readRows;
using writer_test::readStats;

using namespace std::chrono_literals;

SyslogMessage message(std::int64_t time, std::int32_t originator, std::uint8_t severity) {
  SyslogMessage m;
  m.time = time;
  m.text = "m";
  m.originator = originator;
  m.severity = severity;
  return m;
}

// A new file, filled over two transactions, closed and reopened: the rows
// reach the file with the commits, and the counts go on from the stored ones.
TEST(DataFile, CommitsOnTheFlushIntervalAndCountsOnFromTheStoredStats) {
  TempDir dir;
  ManualClock clock;
  KeySequence keys;
  const fs::path path = dir / "1970-01-01-00.zrd";
  {
    DataFile file(clock);
    ASSERT_TRUE(file.open(path, 2000ms));
    ASSERT_TRUE(file.prepareInsert(0));
    EXPECT_EQ(file.period(), 0);
    EXPECT_EQ(file.write(message(100, 2, 3), keys), DataFile::WriteResult::kStored);
    clock.advance(1999ms);
    EXPECT_EQ(file.write(message(100, 2, 3), keys), DataFile::WriteResult::kStored);
    EXPECT_THAT(readRows(path), IsEmpty());  // the transaction is still open
    clock.advance(1ms);
    EXPECT_EQ(file.write(message(100, 1, 6), keys), DataFile::WriteResult::kStored);
    EXPECT_EQ(readRows(path).size(), 3u);
    EXPECT_THAT(readStats(path), ElementsAre(Pair(3, 2), Pair(6, 1), Pair(14, 1), Pair(19, 2)));

    EXPECT_EQ(file.write(message(200, 2, 3), keys), DataFile::WriteResult::kStored);
    LogCapture log;
    file.close();
    EXPECT_FALSE(file.period());
    EXPECT_THAT(log.texts(), ElementsAre("[Writer] File has been closed: " + path.string()));
    EXPECT_EQ(file.abandonedMessages(), 0u);
  }
  EXPECT_THAT(readRows(path).size(), 4u);

  DataFile file(clock);
  ASSERT_TRUE(file.open(path, 2000ms));
  ASSERT_TRUE(file.prepareInsert(0));
  EXPECT_EQ(file.write(message(100, 2, 3), keys), DataFile::WriteResult::kStored);
  file.close();
  EXPECT_THAT(readStats(path), ElementsAre(Pair(3, 4), Pair(6, 1), Pair(14, 1), Pair(19, 4)));
}

// Closing checkpoints the file: the -wal file stays, empty, and the data
// file alone holds every row. A reader that keeps the WAL in use makes the
// checkpoint fail, which is logged and kept as a failure of the file for the
// caller; the rows are still all there.
TEST(DataFile, ClosingLeavesAnEmptyWalBehind) {
  for (const bool readerHoldsTheWal : {false, true}) {
    SCOPED_TRACE(readerHoldsTheWal);
    TempDir dir;
    ManualClock clock;
    KeySequence keys;
    const fs::path path = dir / "1970-01-01-00.zrd";
    DataFile file(clock);
    ASSERT_TRUE(file.open(path, 2000ms));
    ASSERT_TRUE(file.prepareInsert(0));
    for (int i = 0; i < 500; ++i) {
      ASSERT_EQ(file.write(message(100, 2, 3), keys), DataFile::WriteResult::kStored);
    }
    sqlite3* reader = nullptr;
    if (readerHoldsTheWal) {
      ASSERT_EQ(
          sqlite3_open_v2(syslog::toUtf8(path).c_str(), &reader, SQLITE_OPEN_READONLY, nullptr),
          SQLITE_OK);
      ASSERT_EQ(
          sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM Syslogs;", nullptr, nullptr, nullptr),
          SQLITE_OK);
    }
    LogCapture log;
    file.close();
    sqlite3_close(reader);

    ASSERT_TRUE(fs::exists(fs::path(path.string() + "-wal")));
    if (readerHoldsTheWal) {
      EXPECT_THAT(log.texts(), Contains("[Writer] Failed to checkpoint file: " + path.string() +
                                        ". Error 5: database is locked"));
      EXPECT_THAT(file.failures(),
                  ElementsAre(FileFailure{path, FileFailure::Step::kCheckpoint, SQLITE_BUSY, {}}));
      EXPECT_EQ(readRows(path).size(), 500u);
    } else {
      EXPECT_THAT(file.failures(), IsEmpty());
      EXPECT_EQ(fs::file_size(fs::path(path.string() + "-wal")), 0u);
      const fs::path alone = dir / "copy.zrd";
      fs::copy_file(path, alone);
      EXPECT_EQ(readRows(alone).size(), 500u);
    }
  }
}

TEST(DataFile, AFileThatCannotBeCreatedLeavesNothingOpen) {
  TempDir dir;
  ManualClock clock;
  DataFile file(clock);
  const fs::path path = dir / "absent" / "1970-01-01-00.zrd";
  LogCapture log;
  EXPECT_FALSE(file.open(path, 2000ms));
  EXPECT_FALSE(file.period());
  ASSERT_EQ(log.texts().size(), 1u);
  EXPECT_EQ(log.texts()[0], "[Writer] Failed to create file: " + path.string() +
                                ". Error 14: unable to open database file");
  // Trying again fails the same way: one failure is kept, not one per try.
  EXPECT_FALSE(file.open(path, 2000ms));
  EXPECT_THAT(file.failures(),
              ElementsAre(FileFailure{path, FileFailure::Step::kCreate, SQLITE_CANTOPEN, {}}));
  file.close();  // harmless
  EXPECT_THAT(log.texts().size(), 2u);
}

}  // namespace
}  // namespace syslog
