#include "writer/data_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sqlite/sqlite_retry.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "text/utf8.h"
#include "writer/data_file_format.h"
#include "writer/storage_layout.h"
#include "writer_test_util.h"

namespace migrel {
namespace {

namespace fs = std::filesystem;
using migrel::test::LogCapture;
using migrel::test::TempDir;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;
using writer_test::ManualClock;
using writer_test::readColumn;
using writer_test::readRows;
using writer_test::readSchema;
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
          sqlite3_open_v2(migrel::toUtf8(path).c_str(), &reader, SQLITE_OPEN_READONLY, nullptr),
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

// Creates the data file at `path` with `statements` (a schema or part of
// one) and the data-file pragmas, plus one row of `rows` with originator 1.
void createFile(const fs::path& path, const std::vector<const char*>& statements, int rows) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(migrel::toUtf8(path).c_str(), &db), SQLITE_OK);
  applyDataFilePragmas(db);
  for (const char* sql : statements) ASSERT_EQ(execWithRetry(db, sql), SQLITE_OK);
  for (int i = 0; i < rows; ++i) {
    const std::string insert =
        "INSERT INTO Syslogs VALUES (" + std::to_string(i) + ", 6, 16, 1, '', 'before');";
    ASSERT_EQ(execWithRetry(db, insert.c_str()), SQLITE_OK);
  }
  sqlite3_close(db);
  fs::remove(path.string() + "-shm");  // as a writer leaves it
}

// However the file came to be -- created now, left with its whole schema by
// an earlier writer, or left with its tables only by a writer that never
// closed it -- and however the connection shares it, the closed file holds
// exactly the schema kDataFileSchema creates, in its order, and its indexes
// agree with its rows. A shared connection leaves no -shm file once closed,
// a bulk one never makes one; the -wal file stays, empty.
TEST(DataFile, AClosedFileHoldsTheWholeSchemaWithItsIndexesUpToDate) {
  const std::vector<const char*> whole(kDataFileSchema.begin(), kDataFileSchema.end());
  const std::vector<const char*> tablesOnly(kDataFileTables.begin(), kDataFileTables.end());
  struct Case {
    const char* name;
    std::vector<const char*> existing;  // empty: no file yet
    DataFileAccess access;
  };
  const Case cases[] = {
      {"new, shared", {}, DataFileAccess::kShared},
      {"new, bulk", {}, DataFileAccess::kBulk},
      {"whole schema, shared", whole, DataFileAccess::kShared},
      {"whole schema, bulk", whole, DataFileAccess::kBulk},
      {"tables only, shared", tablesOnly, DataFileAccess::kShared},
      {"tables only, bulk", tablesOnly, DataFileAccess::kBulk},
  };
  TempDir dir;
  const fs::path reference = dir / "reference.zrd";
  createFile(reference, whole, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir / "1970-01-01-00.zrd";
    std::error_code ignored;
    deleteDataFile(path, ignored);
    if (!c.existing.empty()) createFile(path, c.existing, 3);
    ManualClock clock;
    KeySequence keys;
    DataFile file(clock);
    ASSERT_TRUE(file.open(path, 2000ms, c.access));
    ASSERT_TRUE(file.prepareInsert(0));
    for (int i = 0; i < 300; ++i) {
      ASSERT_EQ(file.write(message(1000 + i, 1 + i % 7, static_cast<std::uint8_t>(i % 8)), keys),
                DataFile::WriteResult::kStored);
      if (i == 150) clock.advance(2000ms);  // one commit on the way
    }
    EXPECT_EQ(fs::exists(path.string() + "-shm"), c.access == DataFileAccess::kShared);
    file.close();
    EXPECT_FALSE(fs::exists(path.string() + "-shm"));
    EXPECT_THAT(file.failures(), IsEmpty());
    EXPECT_EQ(readSchema(path), readSchema(reference));
    EXPECT_THAT(readColumn(path, "PRAGMA integrity_check"), ElementsAre("ok"));
    EXPECT_EQ(readRows(path).size(), c.existing.empty() ? 300u : 303u);
    EXPECT_THAT(readColumn(path, "PRAGMA journal_mode"), ElementsAre("wal"));
    EXPECT_EQ(fs::file_size(path.string() + "-wal"), 0u);
  }
}

// Indexes that cannot be created when the file is closed (here another
// writer holds the file) are a failure of the file's creation: logged, kept
// for the caller; the rows stay, and the next writer to close the file
// creates them.
TEST(DataFile, IndexesThatCannotBeCreatedAreAFailureOfTheFile) {
  TempDir dir;
  const fs::path path = dir / "1970-01-01-00.zrd";
  createFile(path, std::vector<const char*>(kDataFileTables.begin(), kDataFileTables.end()), 2);
  ManualClock clock;
  KeySequence keys;
  DataFile file(clock);
  ASSERT_TRUE(file.open(path, 2000ms));
  ASSERT_TRUE(file.prepareInsert(0));
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(migrel::toUtf8(path).c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), SQLITE_OK);
  LogCapture log;
  file.close();
  sqlite3_exec(other, "ROLLBACK;", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_THAT(log.texts(),
              Contains("[Writer] Failed to create file structure. Error 5: database is locked"));
  ASSERT_FALSE(file.failures().empty());
  EXPECT_EQ(file.failures().front(),
            (FileFailure{path, FileFailure::Step::kCreate, SQLITE_BUSY, {}}));
  EXPECT_EQ(readRows(path).size(), 2u);
  EXPECT_THAT(readColumn(path, "SELECT name FROM sqlite_master WHERE type='index'"), IsEmpty());

  DataFile again(clock);
  ASSERT_TRUE(again.open(path, 2000ms));
  again.close();
  EXPECT_THAT(again.failures(), IsEmpty());
  EXPECT_THAT(readColumn(path, "SELECT name FROM sqlite_master WHERE type='index' ORDER BY rowid"),
              ElementsAre("ByOrigBySev", "BySev"));
}

}  // namespace
}  // namespace migrel
