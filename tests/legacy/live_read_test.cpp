// A storage opened live (CZRStorageSQLITE::live): read while the syslog
// server still writes it. The server's inserts commit between the reads
// (no read transaction is kept), in a rollback-journal bank and in a WAL
// bank at once; the reads hand out exactly the rows each bank's counters
// counted at the opening, never a later one and never one twice; what
// arrived later is counted at the closing. A lock held for a moment is
// waited for, one held longer fails the opening naming the bank.
//
// The writers are connections of this process (the engine keeps their
// locks apart as another process's), or a lock on SQLite's lock bytes
// taken through a handle of its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iostream>
#include <limits>
#include <memory>
#include <set>

#include "legacy/czr_storage_sqlite.h"
#include "legacy/legacy_fixture.h"
#include "live_writer/server_writer.h"
#include "platform/range_lock.h"
#include "support/temp_dir.h"

// A namespace of its own: the folder's unity builds put this file beside
// others with helpers of the same names.
namespace migrel::live_read {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

constexpr std::int64_t kBase = 130000000000000000;
constexpr int kRows = 200;  // 40 per bank
constexpr std::uint64_t kPendingByte = 0x40000000;

// kRows rows round the banks; info.bank in WAL mode, the others in rollback
// mode with the empty journal the server leaves beside its banks.
void makeStorage(const fs::path& folder) {
  legacy_test::AddRows(folder, legacy_test::RowsEveryMillisecond(kRows, kBase));
  legacy_test::SaveSources(folder, {legacy_test::HostSource()});
  legacy_test::RawDb(folder / "info.bank", false).Exec("PRAGMA journal_mode = WAL;");
}

double milliseconds(std::chrono::nanoseconds d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// The server inserts into warnings.bank (rollback journal) and info.bank
// (WAL) before the opening, and between every two reads it commits again
// in both: the reads keep no lock that would stop it. The rows read are the
// set the counters counted at the opening, each once and in time order; the
// server never failed with SQLITE_BUSY, and what it inserted after the
// opening is what the closing counts as arrived later.
TEST(LiveReadTest, TheServerCommitsBetweenReadsAndTheReadsKeepToTheOpeningsSet) {
  test::TempDir dir;
  makeStorage(dir.path());
  tools::ServerWriter server({.folder = dir.path(),
                              .banks = {"warnings.bank", "info.bank"},
                              .perSecond = 0,
                              .firstTime = kBase + 1000000000,
                              .source = 1,
                              .busyTimeout = std::chrono::milliseconds(2000)});
  server.start();
  server.waitForInserted(10);

  CZRStorageSQLITE storage;
  storage.folder = legacy_test::FolderText(dir.path());
  storage.live = true;
  ASSERT_EQ(storage.Open(), 0u) << storage.OpenFailure();
  const std::int64_t counted = storage.CountMessages(CZRStorage::kAllBanks);
  const LiveReadView view = storage.liveView();
  ASSERT_TRUE(view.live);
  EXPECT_GE(counted, kRows + 10);

  int reads = 0;
  const legacy_test::StepwiseRead read = legacy_test::ReadInSteps(storage, [&] {
    ++reads;
    server.waitForInserted(server.figures().inserted + 2);  // one in each bank
  });
  const tools::ServerWriterFigures figures = server.stop();
  EXPECT_EQ(figures.busy, 0) << figures.firstFailure;
  EXPECT_EQ(figures.failed, 0) << figures.firstFailure;
  EXPECT_EQ(read.status, 0u);
  EXPECT_EQ(read.damage, 0u);
  EXPECT_EQ(static_cast<std::int64_t>(read.refs.size()), counted);
  std::set<std::int64_t> seen;
  std::int64_t previous = std::numeric_limits<std::int64_t>::min();
  for (const std::int64_t ref : read.refs) {
    EXPECT_TRUE(seen.insert(ref).second) << "read twice: " << ref;
    EXPECT_LE(LegacyTimeOf(ref), view.lastTime[static_cast<std::size_t>(LegacyBankOf(ref))]);
    EXPECT_GE(LegacyTimeOf(ref), LegacyTimeOf(previous));
    previous = ref;
  }
  // The server went on committing during the reads: more than the opening saw.
  EXPECT_GT(figures.inserted + kRows, counted + reads);

  storage.Close();
  const LiveReadView closed = storage.liveView();
  EXPECT_EQ(closed.arrivedLaterTotal(), figures.inserted + kRows - counted);
  EXPECT_EQ(closed.arrivedLater[0] + closed.arrivedLater[2] + closed.arrivedLater[4], 0);
  // Figures, not limits: how long one read held the banks, and the longest
  // the server waited for a lock.
  std::cout << "[ figures  ] longest read " << milliseconds(closed.longestRead)
            << " ms, server's longest lock wait " << milliseconds(figures.longestWait)
            << " ms, longest insert " << milliseconds(figures.longestInsert) << " ms, "
            << figures.inserted << " inserts" << std::endl;
  ::testing::Test::RecordProperty("longest_read_us",
                                  static_cast<int>(closed.longestRead.count() / 1000));
  ::testing::Test::RecordProperty("server_longest_wait_us",
                                  static_cast<int>(figures.longestWait.count() / 1000));
}

// Read live with nothing writing: no byte of the six files changes, nor of
// a "-wal" beside a WAL bank; only its "-shm" may, as it does for any
// reader (beside a WAL bank without a "-wal" the engine makes an empty one
// and a "-shm" for its reader). A rollback-journal storage keeps every file
// as it was.
TEST(LiveReadTest, NothingButWhatAReaderKeepsBesideAWalBankChanges) {
  for (const bool wal : {false, true}) {
    SCOPED_TRACE(wal ? "WAL" : "rollback journal");
    test::TempDir dir;
    legacy_test::AddRows(dir.path(), legacy_test::RowsEveryMillisecond(30, kBase));
    legacy_test::SaveSources(dir.path(), {legacy_test::HostSource()});
    // WAL: the last rows still in the banks' logs, with their "-shm".
    if (wal) legacy_test::SwitchToWal(dir.path(), legacy_test::RowsEveryMillisecond(10, kBase + 1));
    // What a reader may add or change: a "-shm", an empty "-wal".
    auto asReaderSees = [](std::map<std::string, std::string> files) {
      std::erase_if(files, [](const auto& entry) {
        return entry.first.ends_with("-shm") ||
               (entry.first.ends_with("-wal") && entry.second.empty());
      });
      return files;
    };
    const auto before = legacy_test::SnapshotFiles(dir.path());
    CZRStorageSQLITE storage;
    storage.folder = legacy_test::FolderText(dir.path());
    storage.live = true;
    ASSERT_EQ(storage.Open(), 0u) << storage.OpenFailure();
    const legacy_test::StepwiseRead read = legacy_test::ReadInSteps(storage, [] {});
    EXPECT_EQ(read.refs.size(), wal ? 40u : 30u);
    storage.Close();
    const auto after = legacy_test::SnapshotFiles(dir.path());
    if (wal) {
      EXPECT_TRUE(asReaderSees(after) == asReaderSees(before));
    } else {
      EXPECT_TRUE(after == before);
    }
  }
}

// A bank whose newest message sits on a damaged page: its newest time
// cannot be read at the opening, so the bank is read without a bound, as
// when not live; the reads meet the damage and report it, and the rows
// before it are read. Never a bank silently left unread.
TEST(LiveReadTest, ABankWhoseNewestTimeCannotBeReadIsReadAndItsDamageReported) {
  for (const bool live : {false, true}) {
    SCOPED_TRACE(live ? "live" : "not live");
    test::TempDir dir;
    std::vector<legacy_test::Row> rows;
    for (std::int64_t t = 1; t <= 40; ++t) {
      rows.push_back(
          {3, kBase + t * 10, 1, "row-" + std::to_string(100 + t) + std::string(3000, 'x')});
    }
    legacy_test::AddRows(dir.path(), rows);
    legacy_test::SaveSources(dir.path(), {legacy_test::HostSource()});
    const int lost = legacy_test::CountMarkers(
        legacy_test::OverwritePageHolding(dir / "info.bank", "row-140"), "row-");
    ASSERT_GT(lost, 0);
    CZRStorageSQLITE storage;
    storage.folder = legacy_test::FolderText(dir.path());
    storage.live = live;
    ASSERT_EQ(storage.Open(), 0u) << storage.OpenFailure();
    const legacy_test::StepwiseRead read = legacy_test::ReadInSteps(storage, [] {});
    EXPECT_EQ(read.refs.size(), static_cast<std::size_t>(40 - lost));
    EXPECT_EQ(read.damage, 1u);
  }
}

// What another connection holds when the storage opens live: a writer in
// the middle of its transaction (rollback journal) or a connection of a WAL
// bank does not keep it from opening, and commits while it is open; a lock
// held for a moment is waited for; one held longer than the wait fails the
// opening, naming the bank, with the advice to run again.
TEST(LiveReadTest, WhatAnotherConnectionHoldsAtTheOpening) {
  struct Case {
    const char* name;
    const char* writerSql;  // run on info.bank before the opening (null: none)
    bool pendingLock;       // a lock on the pending byte, as a writer on its way to commit
    bool letGoWhenWaited;   // that lock goes once the opening waits for it
    const char* failure;    // in OpenFailure; null: the storage opens
  };
  const std::vector<Case> cases = {
      {"a writer in its transaction",
       "BEGIN IMMEDIATE; INSERT INTO Syslog VALUES (1, 1, 'x', NULL, 0);", false, false, nullptr},
      {"a connection of a WAL bank", "PRAGMA journal_mode = WAL; SELECT count(*) FROM Syslog;",
       false, false, nullptr},
      {"a lock held for a moment", nullptr, true, true, nullptr},
      {"a lock held longer than the wait", nullptr, true, false,
       "info.bank: another process holds its lock ("},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    legacy_test::AddRows(dir.path(), legacy_test::RowsEveryMillisecond(30, kBase));
    legacy_test::SaveSources(dir.path(), {legacy_test::HostSource()});
    std::unique_ptr<legacy_test::RawDb> writer;
    if (c.writerSql != nullptr) {
      writer = std::make_unique<legacy_test::RawDb>(dir / "info.bank", false);
      writer->Exec(c.writerSql);
    }
    std::unique_ptr<RangeLock> holder;
    if (c.pendingLock) {
      holder = std::make_unique<RangeLock>();
      std::error_code error;
      ASSERT_EQ(holder->take(dir / "info.bank", kPendingByte, 1, error), RangeLock::Outcome::Taken)
          << error.message();
    }
    CZRStorageSQLITE storage;
    storage.folder = legacy_test::FolderText(dir.path());
    storage.live = true;
    storage.lockWait.limit = std::chrono::milliseconds(c.letGoWhenWaited ? 60000 : 20);
    int waits = 0;
    storage.lockWait.onWait = [&](const std::string& file) {
      EXPECT_THAT(file, HasSubstr("info.bank"));
      ++waits;
      if (c.letGoWhenWaited) holder.reset();
    };
    const std::uint32_t status = storage.Open();
    if (c.failure != nullptr) {
      EXPECT_EQ(status, (3u << 16) | 14u);
      EXPECT_FALSE(storage.IsOpen());
      EXPECT_THAT(storage.OpenFailure(), HasSubstr(c.failure));
      EXPECT_THAT(storage.OpenFailure(), HasSubstr("run again once that process lets go of it"));
      continue;
    }
    ASSERT_EQ(status, 0u) << storage.OpenFailure();
    EXPECT_EQ(waits, c.pendingLock ? 1 : 0);
    EXPECT_EQ(legacy_test::ReadInSteps(storage, [] {}).refs.size(), 30u);
    if (writer) {
      // No transaction of the reader's stands in the way of the commit.
      writer->Exec(c.writerSql[0] == 'B' ? "COMMIT;"
                                         : "INSERT INTO Syslog VALUES (2, 1, 'y', NULL, 0);");
    }
    storage.Close();
    EXPECT_EQ(storage.liveView().arrivedLater[3], writer ? 1 : 0);
  }
}

// A read never waits for one bank's lock while it holds another's: the
// server may hold the one (a transaction that spilled into the file) and
// want to commit the other. Here info.bank is kept from new readers while
// errors.bank, sought first, has rows; while the read waits for info.bank,
// a writer of errors.bank commits without waiting at all.
TEST(LiveReadTest, AReadHoldsNoBankWhileItWaitsForAnother) {
  test::TempDir dir;
  legacy_test::AddRows(dir.path(), legacy_test::RowsEveryMillisecond(30, kBase));
  legacy_test::SaveSources(dir.path(), {legacy_test::HostSource()});
  legacy_test::RawDb server(dir / "errors.bank", false);
  std::unique_ptr<RangeLock> holder;
  int waits = 0;
  int committed = -1;
  CZRStorageSQLITE storage;
  storage.folder = legacy_test::FolderText(dir.path());
  storage.live = true;
  storage.lockWait.limit = std::chrono::milliseconds(60000);
  storage.lockWait.onWait = [&](const std::string& file) {
    EXPECT_THAT(file, HasSubstr("info.bank"));
    if (++waits == 1) {
      // No busy timeout: a lock of the read's on errors.bank would fail it.
      const std::string insert = "INSERT INTO Syslog VALUES (" +
                                 std::to_string(kBase + 1000000000) + ", 1, 'x', NULL, 0);";
      committed = sqlite3_exec(server.get(), insert.c_str(), nullptr, nullptr, nullptr);
    }
    holder.reset();
  };
  ASSERT_EQ(storage.Open(), 0u) << storage.OpenFailure();
  holder = std::make_unique<RangeLock>();
  std::error_code error;
  ASSERT_EQ(holder->take(dir / "info.bank", kPendingByte, 1, error), RangeLock::Outcome::Taken)
      << error.message();
  const legacy_test::StepwiseRead read = legacy_test::ReadInSteps(storage, [] {});
  EXPECT_EQ(read.status, 0u);
  EXPECT_EQ(read.refs.size(), 30u);
  EXPECT_EQ(waits, 1);
  EXPECT_EQ(committed, SQLITE_OK) << sqlite3_errmsg(server.get());
  storage.Close();
  EXPECT_EQ(storage.liveView().arrivedLater[0], 1);
}

}  // namespace
}  // namespace migrel::live_read
