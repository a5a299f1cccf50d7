#include <gtest/gtest.h>

#include <fstream>

#include "legacy/legacy_fixture.h"
#include "legacy/syslog_sources.h"
#include "support/temp_dir.h"

namespace {

using legacy_test::FolderText;
using legacy_test::RawDb;
using legacy_test::Row;

constexpr std::uint32_t Status(std::uint32_t phase, std::uint32_t code) {
  return (phase << 16) | code;
}

void WriteFile(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(StorageOpenTest, OpensACompleteStorageAndReadsTheCachedCounts) {
  migrel_test::TempDir dir;
  legacy_test::AddRows(dir.path(), {{0, 100}, {0, 200}, {3, 150}});
  CZRStorageSQLITE storage;
  storage.folder = FolderText(dir.path());
  ASSERT_EQ(0u, storage.Open());
  EXPECT_TRUE(storage.IsOpen());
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
  migrel_test::TempDir dir;
  legacy_test::CreateStorage(dir.path());
  CZRStorageSQLITE storage;
  storage.folder = FolderText(dir.path());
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
  std::uint32_t BaseOpen() { return CZRStorage::Open(); }
  std::uint32_t BaseClose() { return CZRStorage::Close(); }
};

TEST(StorageOpenTest, BaseClassOpenAndCloseRefuseTheWrongState) {
  BareStorage storage;
  EXPECT_EQ(0xFFFFFFFFu, storage.BaseClose());
  EXPECT_EQ(0u, storage.BaseOpen());
  EXPECT_EQ(0xFFFFFFFFu, storage.BaseOpen());
  EXPECT_EQ(0u, storage.BaseClose());
}

TEST(StorageOpenTest, FailedOpensReportPhaseAndCodeAndLeaveTheStorageClosed) {
  struct Case {
    const char* what;
    void (*damage)(const std::filesystem::path&);
    std::uint32_t expected;
  };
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
  };
  for (const Case& c : cases) {
    migrel_test::TempDir dir;
    legacy_test::CreateStorage(dir.path());
    c.damage(dir.path());
    CZRStorageSQLITE storage;
    storage.folder = FolderText(dir.path());
    EXPECT_EQ(c.expected, storage.Open()) << c.what;
    EXPECT_FALSE(storage.IsOpen()) << c.what;
    EXPECT_EQ(0xFFFFFFFDu, storage.Reserved()) << c.what;
  }
}

TEST(StorageOpenTest, OpenOnAMissingFolderCreatesItAndFails) {
  migrel_test::TempDir dir;
  const auto folder = dir / "a" / "b";
  CZRStorageSQLITE storage;
  storage.folder = FolderText(folder);
  EXPECT_EQ(Status(2, 14), storage.Open());
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST(StorageOpenTest, ABankWithoutStatsOpensWithAnUnknownCount) {
  migrel_test::TempDir dir;
  legacy_test::AddRows(dir.path(), {{2, 10}, {1, 10}});
  RawDb(dir / "notices.bank").Exec("DROP TABLE Stats;");
  CZRStorageSQLITE storage;
  storage.folder = FolderText(dir.path());
  ASSERT_EQ(0u, storage.Open());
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
  CSyslogSources sources(true, false, false, true);
  EXPECT_EQ(0u, storage.LoadSources(sources));
  EXPECT_TRUE(sources.Sources().empty());
  EXPECT_EQ(0, storage.NewestTime(0));
  std::uint32_t count = 10;
  std::int64_t to = 100;
  LegacyMessageBatch batch;
  storage.ReadMessages(&count, 0xFF, 0, false, {}, 0, &to, &batch, nullptr);
  EXPECT_TRUE(batch.empty());
  EXPECT_EQ(100, to);
}

TEST(StorageOpenTest, ReadingNeverChangesAByteOfTheFiles) {
  migrel_test::TempDir dir;
  SyslogSource source;
  source.Id = 1;
  source.IpStr = "10.0.0.1";
  legacy_test::SaveSources(dir.path(), {source});
  legacy_test::AddRows(dir.path(), {{0, 10}, {1, 10}, {2, 20}, {3, 30}, {4, 40}});
  const auto before = legacy_test::SnapshotFiles(dir.path());

  CZRStorageSQLITE storage;
  storage.folder = FolderText(dir.path());
  ASSERT_EQ(0u, storage.Open());
  CSyslogSources sources(true, false, false, true);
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
  LegacyMessage message{8 * 50, 1, legacy_test::Bytes("x")};
  EXPECT_EQ(8u, storage.AddMessages({&message}));
  EXPECT_EQ(8u, storage.DeleteMessages({10 * 8}));
  EXPECT_NE(0u, storage.SetVarInt(1, "Other"));
  storage.Close();

  EXPECT_EQ(before, legacy_test::SnapshotFiles(dir.path()));
}

TEST(StorageOpenTest, CloseLeavesTheEngineUsableForOtherConnections) {
  migrel_test::TempDir dir;
  legacy_test::CreateStorage(dir.path());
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
  migrel_test::TempDir dir;
  legacy_test::CreateStorage(dir.path());
  {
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
