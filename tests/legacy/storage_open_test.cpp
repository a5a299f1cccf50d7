/*
 * Builds storages in temporary folders and opens them through CZRStorageSQLITE, checking the
 * returned words, the cached counts and what is left on disk. The usual path is to write the banks
 * with the fixture helpers, damage them with RawDb or WriteFile where a failure is wanted, set the
 * folder and then call Open. Reading tests take a snapshot of the files before Open and compare it
 * after Close. A word of 0 means success; a failed open packs a phase and a code into one word.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "legacy/legacy_fixture.h"
#include "legacy/syslog_sources.h"
#include "support/temp_dir.h"

namespace migrel {

namespace {

using migrel::legacy_test::FolderText;
using migrel::legacy_test::RawDb;
using migrel::legacy_test::Row;

// The phase sits in the upper 16 bits and the code in the lower 16: Status(2, 14) is 2 * 65536 +
// 14 = 131086. A code of 65536 or more would spill into the phase.
constexpr std::uint32_t Status(std::uint32_t phase, std::uint32_t code) {
  return (phase << 16) | code;
}

// The stream is a temporary, so it is flushed and closed at the end of the statement and the bytes
// are on hand for the next open. Truncation drops the earlier content, which is how a valid bank
// becomes a damaged one. A failed write is not reported.
void WriteFile(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(StorageOpenTest, OpensACompleteStorageAndReadsTheCachedCounts) {
  migrel::test::TempDir dir;
  migrel::legacy_test::AddRows(dir.path(), {{0, 100}, {0, 200}, {3, 150}});
  CZRStorageSQLITE storage;
  storage.folder = FolderText(dir.path());
  ASSERT_EQ(0u, storage.Open());
  EXPECT_TRUE(storage.IsOpen());
  // The argument is a bit mask of banks, bit n standing for bank n. The rows give bank 0 two
  // messages and bank 3 one, so mask 1 yields 2, mask 8 yields 1, and bits above the five banks
  // add nothing.
  EXPECT_EQ(3, storage.CountMessages(0xFF));
  EXPECT_EQ(2, storage.CountMessages(1));
  EXPECT_EQ(1, storage.CountMessages(1 << 3));
  EXPECT_EQ(0, storage.CountMessages(1 << 4));
  EXPECT_EQ(0u, storage.Close());
  EXPECT_FALSE(storage.IsOpen());
  // The counts survive closing.
  EXPECT_EQ(3, storage.CountMessages(0xFF));
}

TEST(StorageOpenTest, WrongStateWordsForOpenAndClose) {
  migrel::test::TempDir dir;
  migrel::legacy_test::CreateStorage(dir.path());
  CZRStorageSQLITE storage;
  storage.folder = FolderText(dir.path());
  // Close on a storage that is not open and Open on one that is give the same word, 0x0000FFFF.
  // Operations that need an open storage use 0xFFFFFFFD instead, as the call to Reserved after
  // closing shows.
  EXPECT_EQ(0x0000FFFFu, storage.Close());
  ASSERT_EQ(0u, storage.Open());
  EXPECT_EQ(0x0000FFFFu, storage.Open());
  EXPECT_TRUE(storage.IsOpen());  // the first open stays
  EXPECT_EQ(0x0000FFFFu, storage.CreateOrUpgrade());
  EXPECT_EQ(0x0000FFFFu, storage.Reserved());
  EXPECT_EQ(0u, storage.Close());
  EXPECT_EQ(0xFFFFFFFDu, storage.Reserved());
  // Reusable: open again.
  EXPECT_EQ(0u, storage.Open());
}

// The base class keeps only the open flag.
class BareStorage : public CZRStorageSQLITE {
 public:
  // The qualified call reaches the base class version directly, so no folder is needed and no bank
  // is opened.
  std::uint32_t BaseOpen() { return CZRStorage::Open(); }
  std::uint32_t BaseClose() { return CZRStorage::Close(); }
};

TEST(StorageOpenTest, BaseClassOpenAndCloseRefuseTheWrongState) {
  BareStorage storage;
  // The base class answers a wrong state with 0xFFFFFFFF, whereas CZRStorageSQLITE answers with
  // 0x0000FFFF. Callers that compare words have to know which level replied.
  EXPECT_EQ(0xFFFFFFFFu, storage.BaseClose());
  EXPECT_EQ(0u, storage.BaseOpen());
  EXPECT_EQ(0xFFFFFFFFu, storage.BaseOpen());
  EXPECT_EQ(0u, storage.BaseClose());
}

TEST(StorageOpenTest, FailedOpensReportPhaseAndCodeAndLeaveTheStorageClosed) {
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas in the table cannot capture anything and get the
    // folder as their argument.
    void (*damage)(const std::filesystem::path&);
    std::uint32_t expected;
    const char* failure = "";  // what OpenFailure says after the folder
  };
  // The low half is often an SQLite result code: 14 is "cannot open" and 26 "not a database". The
  // phase tells equal codes apart: code 14 comes with phase 2 for a missing common.bank, phase 8
  // for a missing debug.bank and phase 3 for a path that is not a regular file.
  const std::vector<Case> cases = {
      {"missing common.bank",
       [](const std::filesystem::path& d) { std::filesystem::remove(d / "common.bank"); },
       Status(2, 14)},
      {"no table Sources",
       [](const std::filesystem::path& d) { RawDb(d / "common.bank").Exec("DROP TABLE Sources;"); },
       Status(6, 10)},
      {"no table DnsCache2",
       [](const std::filesystem::path& d) {
         RawDb(d / "common.bank").Exec("DROP TABLE DnsCache2;");
       },
       Status(6, 20)},
      {"common.bank is no database",
       [](const std::filesystem::path& d) { WriteFile(d / "common.bank", std::string(4096, 'x')); },
       Status(6, 260)},
      {"missing debug.bank",
       [](const std::filesystem::path& d) { std::filesystem::remove(d / "debug.bank"); },
       Status(8, 14)},
      {"notices.bank is no database",
       [](const std::filesystem::path& d) {
         WriteFile(d / "notices.bank", "this is not a database file, just some text\n");
       },
       Status(8, 26)},
      // Neither is a storage file: a FIFO would block the open for ever, the
      // device reads as an empty database, the folder as nothing.
      {"errors.bank is a FIFO",
       [](const std::filesystem::path& d) {
         // The real bank has to go first, because mkfifo fails when the path already exists.
         std::filesystem::remove(d / "errors.bank");
         ASSERT_EQ(::mkfifo((d / "errors.bank").c_str(), 0600), 0);
       },
       Status(3, 14), "errors.bank: not a regular file but a FIFO"},
      {"info.bank links to /dev/zero",
       [](const std::filesystem::path& d) {
         // Removed for the same reason: a symbolic link cannot be created over an existing file.
         std::filesystem::remove(d / "info.bank");
         std::filesystem::create_symlink("/dev/zero", d / "info.bank");
       },
       Status(3, 14), "info.bank: not a regular file but a character device"},
      {"common.bank is a folder",
       [](const std::filesystem::path& d) {
         std::filesystem::remove(d / "common.bank");
         std::filesystem::create_directory(d / "common.bank");
       },
       Status(3, 14), "common.bank: not a regular file but a folder"},
  };
  for (const Case& c : cases) {
    // A fresh folder for each case keeps the damage of one from reaching the next.
    migrel::test::TempDir dir;
    migrel::legacy_test::CreateStorage(dir.path());
    c.damage(dir.path());
    CZRStorageSQLITE storage;
    storage.folder = FolderText(dir.path());
    EXPECT_EQ(c.expected, storage.Open()) << c.what;
    // A find result of 0 means the failure text starts with the folder, a slash and the expected
    // words. Cases that leave the failure field empty therefore check just the folder and the
    // slash.
    EXPECT_EQ(storage.OpenFailure().find(dir.path().string() + "/" + c.failure), 0u)
        << c.what << ": " << storage.OpenFailure();
    EXPECT_FALSE(storage.IsOpen()) << c.what;
    // The closed-storage word shows that a failed open leaves no half-open state behind, even when
    // it failed in a late phase such as 8.
    EXPECT_EQ(0xFFFFFFFDu, storage.Reserved()) << c.what;
  }
}

// A mistyped folder must not turn into a tree of empty folders.
TEST(StorageOpenTest, OpenOnAMissingFolderFailsAndCreatesNothing) {
  migrel::test::TempDir dir;
  // Two levels are missing, so creating parents on the way would show up. Checking "a" is enough,
  // since "b" cannot exist without it.
  const auto folder = dir / "a" / "b";
  CZRStorageSQLITE storage;
  storage.folder = FolderText(folder);
  EXPECT_EQ(Status(2, 14), storage.Open());
  EXPECT_FALSE(std::filesystem::exists(dir / "a"));
}

// A bank without its table of messages opens (its messages cannot be read,
// which the caller reports); an empty file is such a bank.
TEST(StorageOpenTest, HasMessageTableTellsTheBanksWithoutSyslog) {
  migrel::test::TempDir dir;
  migrel::legacy_test::AddRows(dir.path(), {{0, 10}, {2, 10}});
  RawDb(dir / "errors.bank").Exec("DROP TABLE Syslog;");
  WriteFile(dir / "info.bank", "");
  CZRStorageSQLITE storage;
  storage.folder = FolderText(dir.path());
  ASSERT_EQ(0u, storage.Open()) << storage.OpenFailure();
  // Indexed by bank number: 0 is errors.bank, which lost its table, and 3 is info.bank, which was
  // overwritten with an empty file. The other three still have theirs.
  const bool expected[] = {false, true, true, false, true};
  for (int bank = 0; bank < CZRStorage::kBankCount; ++bank) {
    EXPECT_EQ(storage.HasMessageTable(bank), expected[bank]) << bank;
  }
  // Bank numbers run from 0 to 4; one past the end answers false instead of failing.
  EXPECT_FALSE(storage.HasMessageTable(5));
}

// A storage in WAL mode, some rows only in the banks' "-wal" files: read
// whole, and not a file created or changed, with and without the "-shm".
TEST(StorageOpenTest, AStorageInWalModeIsReadWholeWithoutTouchingAFile) {
  for (const bool keepShm : {true, false}) {
    SCOPED_TRACE(keepShm ? "with -shm" : "without -shm");
    migrel::test::TempDir dir;
    migrel::legacy_test::SaveSources(dir.path(), {migrel::legacy_test::HostSource()});
    migrel::legacy_test::AddRows(dir.path(), {{0, 10}, {1, 20}, {4, 30}});
    migrel::legacy_test::SwitchToWal(dir.path(), {{0, 40, 1, "logged"}, {3, 50, 1, "logged"}},
                                     keepShm);
    // Guards the premise of the test: without a log file beside the bank, the rows at times 40 and
    // 50 would sit in the main files and reading them would prove nothing.
    ASSERT_TRUE(std::filesystem::exists(dir / "errors.bank-wal"));
    const auto before = migrel::legacy_test::SnapshotFiles(dir.path());

    CZRStorageSQLITE storage;
    storage.folder = FolderText(dir.path());
    ASSERT_EQ(0u, storage.Open()) << storage.OpenFailure();
    CSyslogSources sources({.locking = true, .indexByName = true});
    storage.LoadSources(sources);
    EXPECT_EQ(1, sources.MaxId());
    // The count and the upper time are passed by pointer, so they need variables of their own. 100
    // is well above the five rows, and INT64_MAX keeps the time limit from cutting any of them.
    std::uint32_t count = 100;
    std::int64_t to = INT64_MAX;
    LegacyMessageBatch batch;
    EXPECT_EQ(0u, storage.ReadMessages(&count, 0x1F, 0, false, {}, 0, &to, &batch, nullptr));
    std::vector<std::int64_t> refs;
    for (const auto& message : batch) refs.push_back(message->ref);
    // A reference is time * 8 + bank, so time 20 in bank 1 is 161 and time 50 in bank 3 is 403.
    // The rows of the separate banks come back merged in time order, and the last two come from
    // the logs.
    EXPECT_EQ(refs,
              (std::vector<std::int64_t>{10 * 8, 20 * 8 + 1, 30 * 8 + 4, 40 * 8, 50 * 8 + 3}));
    EXPECT_EQ(5, storage.CountMessages(0x1F));
    // Must come before the second snapshot. The last connection to leave a WAL database normally
    // copies the log into the main file and deletes it, so closing is the step most likely to
    // alter the folder.
    storage.Close();

    EXPECT_EQ(before, migrel::legacy_test::SnapshotFiles(dir.path()));
  }
}

TEST(StorageOpenTest, ABankWithoutStatsOpensWithAnUnknownCount) {
  migrel::test::TempDir dir;
  migrel::legacy_test::AddRows(dir.path(), {{2, 10}, {1, 10}});
  RawDb(dir / "notices.bank").Exec("DROP TABLE Stats;");
  CZRStorageSQLITE storage;
  storage.folder = FolderText(dir.path());
  ASSERT_EQ(0u, storage.Open());
  // -1 stands for a count that is not known, while the open itself still succeeds. The
  // neighbouring bank keeps its own count of 1.
  EXPECT_EQ(-1, storage.CountMessages(1 << 2));
  EXPECT_EQ(1, storage.CountMessages(1 << 1));
  EXPECT_EQ(0, storage.CountMessages(1 << 1 | 1 << 2));  // -1 is added as it is
}

TEST(StorageOpenTest, OperationsThatNeedAnOpenStorageRefuseAClosedOne) {
  CZRStorageSQLITE storage;
  std::int64_t number = 0;
  std::u16string text;
  EXPECT_EQ(0xFFFFFFFDu, storage.DeleteFiles());
  EXPECT_EQ(0xFFFFFFFDu, storage.SetVarText(u"x", "a"));
  EXPECT_EQ(0xFFFFFFFDu, storage.SetVarInt(1, "a"));
  EXPECT_EQ(0xFFFFFFFDu, storage.GetVarText(text, "a"));
  EXPECT_EQ(0xFFFFFFFDu, storage.GetVarInt(number, "a"));
  EXPECT_EQ(0xFFFFFFFDu, storage.Reserved());
  EXPECT_EQ(0xFFFFFFFDu, storage.ClearDnsCache());
  EXPECT_EQ(0xFFFFFFFDu, storage.PutDnsCacheEntry(0, 1, "n", 0, 1));
  EXPECT_EQ(0xFFFFFFFDu, storage.ClearBackups());
  // The others find no connection: the engine's misuse code or nothing.
  SyslogSource source;
  EXPECT_EQ(21u, storage.SaveSource(source));
  CSyslogSources sources({.locking = true, .indexByName = true});
  // Success is reported here although nothing was read, so the return value alone does not tell a
  // caller that the storage was closed.
  EXPECT_EQ(0u, storage.LoadSources(sources));
  EXPECT_TRUE(sources.Sources().empty());
  EXPECT_EQ(0, storage.NewestTime(0));
  std::uint32_t count = 10;
  std::int64_t to = 100;
  LegacyMessageBatch batch;
  // The return value is left unchecked. What the test pins is that the batch stays empty and the
  // upper time keeps the 100 it came in with.
  storage.ReadMessages(&count, 0xFF, 0, false, {}, 0, &to, &batch, nullptr);
  EXPECT_TRUE(batch.empty());
  EXPECT_EQ(100, to);
}

TEST(StorageOpenTest, ReadingNeverChangesAByteOfTheFiles) {
  migrel::test::TempDir dir;
  SyslogSource source;
  source.Id = 1;
  source.IpStr = "10.0.0.1";
  migrel::legacy_test::SaveSources(dir.path(), {source});
  migrel::legacy_test::AddRows(dir.path(), {{0, 10}, {1, 10}, {2, 20}, {3, 30}, {4, 40}});
  // Taken after the fixture has finished writing and before Open, so a difference at the end can
  // come from nothing but the storage object.
  const auto before = migrel::legacy_test::SnapshotFiles(dir.path());

  CZRStorageSQLITE storage;
  storage.folder = FolderText(dir.path());
  ASSERT_EQ(0u, storage.Open());
  CSyslogSources sources({.locking = true, .indexByName = true});
  storage.LoadSources(sources);
  std::uint32_t count = 100;
  std::int64_t to = INT64_MAX;
  LegacyMessageBatch batch;
  EXPECT_EQ(0u, storage.ReadMessages(&count, 0xFF, 100000, false, {}, 0, &to, &batch, nullptr));
  EXPECT_EQ(5u, batch.size());
  storage.GetMessages({10 * 8, 20 * 8 + 2}, 0, false, &batch);
  std::vector<std::int64_t> days;
  storage.ReadDayCounts(0, days);
  std::int64_t version = 0;
  storage.GetVarInt(version, "Version");
  storage.NewestTime(4);
  // Writes on a read-only storage are refused by the engine.
  LegacyMessage message{8 * 50, 1, migrel::legacy_test::Bytes("x")};
  // The message is storable as such (time 50, bank 0, source 1, one byte), so the 8, SQLite's
  // read-only code, comes from the engine and not from the check that skips unusable messages.
  EXPECT_EQ(8u, storage.AddMessages({&message}));
  EXPECT_EQ(8u, storage.DeleteMessages({10 * 8}));
  // Just the failure is pinned here, not its word, whereas the two calls above must return a bare
  // 8.
  EXPECT_NE(0u, storage.SetVarInt(1, "Other"));
  storage.Close();

  EXPECT_EQ(before, migrel::legacy_test::SnapshotFiles(dir.path()));
}

TEST(StorageOpenTest, CloseLeavesTheEngineUsableForOtherConnections) {
  migrel::test::TempDir dir;
  migrel::legacy_test::CreateStorage(dir.path());
  // Opened before the storage and kept across its Close. If closing shut down the SQLite library
  // for the whole process, the insert after the block would fail.
  RawDb other(dir / "other.db");
  other.Exec("CREATE TABLE T (x);");
  {
    CZRStorageSQLITE storage;
    storage.folder = FolderText(dir.path());
    ASSERT_EQ(0u, storage.Open());
    EXPECT_EQ(0u, storage.Close());
  }
  other.Exec("INSERT INTO T VALUES (1);");
  EXPECT_EQ(1, other.Int("SELECT count(*) FROM T;"));
}

TEST(StorageOpenTest, DestructorClosesAnOpenStorage) {
  migrel::test::TempDir dir;
  migrel::legacy_test::CreateStorage(dir.path());
  {
    // The block ends the object's life without a call to Close, so the destructor alone has to
    // release the connections before the locks are tried.
    CZRStorageSQLITE storage;
    storage.folder = FolderText(dir.path());
    ASSERT_EQ(0u, storage.Open());
  }
  // Nothing holds the files: an exclusive lock can be taken on each.
  for (const char* name : {"common.bank", "errors.bank", "debug.bank"}) {
    RawDb db(dir / name, false);
    EXPECT_NO_THROW(db.Exec("BEGIN EXCLUSIVE; COMMIT;")) << name;
  }
}

}  // namespace

}  // namespace migrel
