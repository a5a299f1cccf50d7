// A read-only storage while another connection wants to write its files (the
// 5.x server still running): a lock held for a moment is waited for, one held
// longer or a writer already at work refuses the opening, naming the file
// and the cause, and a writer that comes during the run can change nothing:
// every read sees what the opening counted. Never damage, and the files stay
// byte for byte as they were.
//
// The other connections are of this process: a second SQLite connection, or
// a lock on SQLite's lock bytes taken through a handle of its own (which
// keeps this process's connections out as another process's would).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>

#include "legacy/czr_storage_sqlite.h"
#include "legacy/legacy_fixture.h"
#include "platform/range_lock.h"
#include "support/temp_dir.h"

namespace migrel {
namespace {

namespace fs = std::filesystem;
using legacy_test::Row;
using ::testing::HasSubstr;

// SQLite's lock bytes in a database file.
constexpr std::uint64_t kPendingByte = 0x40000000;
constexpr std::uint64_t kReservedByte = kPendingByte + 1;
constexpr std::uint64_t kSharedFirst = kPendingByte + 2;
constexpr std::uint64_t kSharedSize = 510;

constexpr std::int64_t kBase = 130000000000000000;
constexpr int kRows = 60;  // 12 per bank

enum class Journal { Rollback, Wal };

const char* journalName(Journal journal) {
  return journal == Journal::Rollback ? "rollback journal" : "WAL";
}

// A storage of kRows rows; in WAL mode a third of them still in the banks'
// "-wal" files (with their "-shm").
void makeStorage(const fs::path& folder, Journal journal) {
  const std::vector<Row> rows = legacy_test::RowsEveryMillisecond(kRows, kBase);
  const auto split = rows.begin() + (journal == Journal::Wal ? kRows * 2 / 3 : kRows);
  legacy_test::AddRows(folder, {rows.begin(), split});
  legacy_test::SaveSources(folder, {legacy_test::HostSource()});
  if (journal == Journal::Wal) legacy_test::SwitchToWal(folder, {split, rows.end()});
}

// A lock of another connection on bytes of `file`, held until let go.
std::unique_ptr<RangeLock> holdLock(const fs::path& file, std::uint64_t offset,
                                    std::uint64_t length) {
  auto lock = std::make_unique<RangeLock>();
  std::error_code error;
  EXPECT_EQ(lock->take(file, offset, length, error), RangeLock::Outcome::Taken) << error.message();
  return lock;
}

// What a writer of the 5.x server does: a row in, committed; in WAL mode
// then a checkpoint. The engine's code of the first failure.
int writeARow(sqlite3* db, std::int64_t time, Journal journal) {
  const std::string insert =
      "INSERT INTO Syslog (Tm, Src, Msg) VALUES (" + std::to_string(time) + ", 1, 'late');";
  int rc = sqlite3_exec(db, insert.c_str(), nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK && journal == Journal::Wal) {
    rc = sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE);", nullptr, nullptr, nullptr);
  }
  return rc;
}

// A writer that comes once the storage is open, and tries again before
// every read: it cannot commit (rollback journal) or even start reading
// (WAL, where it would write the log and checkpoint it into the file), and
// the reads deliver exactly the rows counted at the opening. Once the
// storage is closed, the writer gets in.
TEST(WriterDuringReadTest, AWriterThatComesDuringTheRunChangesNothingItReads) {
  for (const Journal journal : {Journal::Rollback, Journal::Wal}) {
    SCOPED_TRACE(journalName(journal));
    test::TempDir dir;
    makeStorage(dir.path(), journal);
    const auto before = legacy_test::SnapshotFiles(dir.path());
    {
      CZRStorageSQLITE storage;
      storage.folder = legacy_test::FolderText(dir.path());
      ASSERT_EQ(storage.Open(), 0u) << storage.OpenFailure();
      EXPECT_EQ(storage.CountMessages(CZRStorage::kAllBanks), kRows);
      legacy_test::RawDb writer(dir / "info.bank", false);
      // As the server keeps its banks: an empty journal stays beside them.
      if (journal == Journal::Rollback) writer.Exec("PRAGMA journal_mode = TRUNCATE;");
      std::int64_t late = kBase + 1000000000;
      int refused = 0;
      const legacy_test::StepwiseRead read = legacy_test::ReadInSteps(storage, [&] {
        const int rc = writeARow(writer.get(), ++late, journal);
        EXPECT_EQ(rc, SQLITE_BUSY) << sqlite3_errmsg(writer.get());
        refused += rc == SQLITE_BUSY;
      });
      EXPECT_EQ(read.status, 0u);
      EXPECT_EQ(read.refs.size(), static_cast<std::size_t>(kRows));
      EXPECT_EQ(read.damage, 0u);
      EXPECT_GT(refused, 5);
      storage.Close();
      EXPECT_TRUE(legacy_test::SnapshotFiles(dir.path()) == before);
      EXPECT_EQ(writeARow(writer.get(), ++late, journal), SQLITE_OK)
          << sqlite3_errmsg(writer.get());
    }
  }
}

// A lock on a bank held by another connection when the storage opens: for a
// moment (waited for; here until the wait has begun), for longer than the
// wait (the opening fails naming the bank and that another process holds
// its lock), or a writer at work (refused at once, in both journal modes).
TEST(WriterDuringReadTest, ALockAtTheOpeningIsWaitedForOrNamed) {
  struct Case {
    const char* name;
    Journal journal;
    std::uint64_t offset;  // of the lock the other connection holds
    std::uint64_t length;
    bool letGoWhenWaited;  // the lock goes once the opening waits for it
    const char* failure;   // in OpenFailure; null: the storage opens
  };
  const std::vector<Case> cases = {
      // A writer on its way to commit, keeping new readers out.
      {"a lock held for a moment", Journal::Rollback, kPendingByte, 1, true, nullptr},
      {"a lock held longer than the wait", Journal::Rollback, kPendingByte, 1, false,
       "info.bank: another process holds its lock ("},
      // RESERVED: a writer has begun a transaction.
      {"a writer at work", Journal::Rollback, kReservedByte, 1, false,
       "info.bank: it is being written by another process ("},
      // EXCLUSIVE: it commits.
      {"a writer committing", Journal::Rollback, kSharedFirst, kSharedSize, false,
       "info.bank: it is being written by another process ("},
      // Every connection of a WAL-mode file holds a shared lock while it is open.
      {"a connection of a WAL-mode file", Journal::Wal, kSharedFirst, kSharedSize, false,
       "info.bank: it is in use by another process ("},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    makeStorage(dir.path(), c.journal);
    const auto before = legacy_test::SnapshotFiles(dir.path());
    std::unique_ptr<RangeLock> holder = holdLock(dir / "info.bank", c.offset, c.length);
    CZRStorageSQLITE storage;
    storage.folder = legacy_test::FolderText(dir.path());
    storage.lockWait.limit = std::chrono::milliseconds(c.letGoWhenWaited ? 60000 : 20);
    int waits = 0;
    storage.lockWait.onWait = [&](const std::string& file) {
      EXPECT_THAT(file, HasSubstr("info.bank"));
      ++waits;
      if (c.letGoWhenWaited) holder.reset();
    };
    const std::uint32_t status = storage.Open();
    if (c.failure == nullptr) {
      ASSERT_EQ(status, 0u) << storage.OpenFailure();
      EXPECT_EQ(waits, 1);
      const legacy_test::StepwiseRead read = legacy_test::ReadInSteps(storage, [] {});
      EXPECT_EQ(read.refs.size(), static_cast<std::size_t>(kRows));
      EXPECT_EQ(read.damage, 0u);
      storage.Close();
    } else {
      EXPECT_EQ(status, (3u << 16) | 14u);
      EXPECT_FALSE(storage.IsOpen());
      EXPECT_THAT(storage.OpenFailure(), HasSubstr(c.failure));
      EXPECT_THAT(storage.OpenFailure(), HasSubstr("stop that process and run again"));
    }
    holder.reset();
    EXPECT_TRUE(legacy_test::SnapshotFiles(dir.path()) == before);
  }
}

}  // namespace
}  // namespace migrel
