/*
 * Runs CreateOrUpgrade on empty, current, damaged and older storage folders and checks what it
 * leaves behind. The results are read through separate raw SQLite connections, so the storage
 * class does not vouch for itself. Failures are compared as one number made of a phase and a code.
 * The version row in common.bank tells whether a run was completed: it is expected after success
 * and must be absent after a failure. An older storage has to go through CreateOrUpgrade before
 * Open accepts it.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "legacy/legacy_fixture.h"
#include "support/temp_dir.h"

namespace migrel {

namespace {

using migrel::legacy_test::FolderText;
using migrel::legacy_test::RawDb;

// Puts the phase in the upper 16 bits and the code in the lower 16: Status(2, 14) is 2 * 65536 +
// 14 = 131086. A code above 65535 would spill into the phase.
constexpr std::uint32_t Status(std::uint32_t phase, std::uint32_t code) {
  return (phase << 16) | code;
}

// Lists what a file contains as "type|name". Sorting by type and then name puts indexes before
// tables and tables before triggers, the order the expected lists follow. SQLite's own objects are
// left out, and a missing file throws instead of being created.
std::vector<std::string> Objects(const std::filesystem::path& file) {
  return RawDb(file, false)
      .Rows(
          "SELECT type, name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY type, "
          "name;");
}

// Gives -999 when Vars has no Version row, and throws when Vars itself is missing. A result of
// -999 thus means that the table was made but no version written.
std::int64_t Version(const std::filesystem::path& folder) {
  return RawDb(folder / "common.bank", false).Int("SELECT Value FROM Vars WHERE Name = 'Version';");
}

TEST(CreateOrUpgradeTest, CreatesAllSixFilesWithTheirTables) {
  migrel::test::TempDir dir;
  CZRStorageSQLITE storage;
  storage.folder = FolderText(dir.path());
  ASSERT_EQ(0u, storage.CreateOrUpgrade());
  // CreateOrUpgrade closes the files it worked on; reading or writing needs a separate Open.
  EXPECT_FALSE(storage.IsOpen());
  EXPECT_EQ(
      (std::vector<std::string>{"table|Backups", "table|DnsCache2", "table|Sources", "table|Vars"}),
      Objects(dir / "common.bank"));
  for (const char* bank : CZRStorageSQLITE::kBankNames) {
    EXPECT_EQ((std::vector<std::string>{"index|BySrc", "table|Srcs", "table|Stats", "table|Syslog",
                                        "trigger|TrDel2", "trigger|TrIns2"}),
              Objects(dir / bank))
        << bank;
  }
  EXPECT_EQ(100, Version(dir.path()));
}

TEST(CreateOrUpgradeTest, RunningAgainKeepsEverythingAndSucceeds) {
  migrel::test::TempDir dir;
  // AddRows creates the storage when there is none, so the first CreateOrUpgrade below already
  // meets a finished one. Bank 0 is errors.bank and bank 4 is debug.bank.
  migrel::legacy_test::AddRows(dir.path(), {{0, 10, 1, "a"}, {4, 10, 2, "b"}});
  CZRStorageSQLITE storage;
  storage.folder = FolderText(dir.path());
  EXPECT_EQ(0u, storage.CreateOrUpgrade());
  EXPECT_EQ(0u, storage.CreateOrUpgrade());
  EXPECT_EQ(std::vector<std::string>{"10|1|a"},
            RawDb(dir / "errors.bank").Rows("SELECT Tm, Src, Msg FROM Syslog;"));
  EXPECT_EQ(std::vector<std::string>{"10|2|b"},
            RawDb(dir / "debug.bank").Rows("SELECT Tm, Src, Msg FROM Syslog;"));
  EXPECT_EQ(100, Version(dir.path()));
}

TEST(CreateOrUpgradeTest, NeedsAnExistingFolder) {
  migrel::test::TempDir dir;
  CZRStorageSQLITE storage;
  storage.folder = FolderText(dir / "missing");
  // Code 14 is SQLITE_CANTOPEN: SQLite can create a file but not the folder around it.
  EXPECT_EQ(Status(2, 14), storage.CreateOrUpgrade());
  EXPECT_FALSE(storage.IsOpen());
}

TEST(CreateOrUpgradeTest, ABankThatIsNoDatabaseFailsAndNothingIsStamped) {
  migrel::test::TempDir dir;
  // Long enough to hold a header, but without the signature SQLite looks for. Opening succeeds all
  // the same, because SQLite reads the file only at the first real access.
  const std::string garbage(8192, 'z');
  std::ofstream(dir / "info.bank", std::ios::binary) << garbage;
  CZRStorageSQLITE storage;
  storage.folder = FolderText(dir.path());
  EXPECT_EQ(Status(8, 260), storage.CreateOrUpgrade());  // journal mode: NOTADB x 10
  EXPECT_FALSE(storage.IsOpen());
  // The foreign file must stay byte for byte as it was.
  EXPECT_EQ(garbage, migrel::test::readFileBytes(dir / "info.bank"));
  EXPECT_EQ(-999, Version(dir.path()));
}

// A storage of the layout before 1.00: DnsCache in common.bank; Ind (first
// part of each message) and Data (aux text and the rest) with the triggers
// TrIns and TrDel in every bank.
void MakeOlderLayout(const std::filesystem::path& folder) {
  {
    RawDb common(folder / "common.bank");
    common.Exec(
        "CREATE TABLE Sources (Id INTEGER PRIMARY KEY, IpHi INTEGER, IpLo INTEGER, IpStr TEXT, "
        "Name TEXT);"
        "CREATE TABLE DnsCache (IpHi INTEGER, IpLo INTEGER, Tm INTEGER, Name TEXT);"
        "INSERT INTO DnsCache VALUES (0, 167772161, 1234, 'host-a');"
        "INSERT INTO DnsCache VALUES (0, 167772162, 1235, NULL);"
        "INSERT INTO Sources VALUES (1, 0, 167772161, '10.0.0.1', 'a');");
  }
  for (const char* bank : CZRStorageSQLITE::kBankNames) {
    // Log is not part of the storage layout. It gives the old triggers something to write to, and
    // it must outlive the migration while the triggers go.
    RawDb db(folder / bank);
    db.Exec(
        "CREATE TABLE Ind (Tm INTEGER, Src INTEGER, Head BLOB, DataId INTEGER);"
        "CREATE TABLE Data (Id INTEGER PRIMARY KEY, Aux TEXT, Pkt BLOB);"
        "CREATE TABLE Log (x);"
        "CREATE TRIGGER TrIns AFTER INSERT ON Ind BEGIN INSERT INTO Log VALUES (1); END;"
        "CREATE TRIGGER TrDel AFTER DELETE ON Ind BEGIN INSERT INTO Log VALUES (2); END;");
  }
  // One row for each case: a message in two parts, one with DataId 0 at the same time, one without
  // any bytes on the next day, and one whose Data row is missing. Times count 864000000000 per
  // day, so 4320000000000000 is the start of day 5000 and 4320864000000000 that of day 5001.
  RawDb errors(folder / "errors.bank");
  errors.Exec(
      "INSERT INTO Data VALUES (7, 'aux-7', X'2074776F');"  // " two"
      "INSERT INTO Data VALUES (8, NULL, X'');"
      "INSERT INTO Ind VALUES (4320000000000000, 1, X'706172742D6F6E65', 7);"  // "part-one"
      "INSERT INTO Ind VALUES (4320000000000000, 1, X'73616D65', 0);"          // same Tm: "same"
      "INSERT INTO Ind VALUES (4320864000000000, 2, NULL, 8);"                 // next day, no bytes
      "INSERT INTO Ind VALUES (4320000000000100, 1, X'6C617465', 99);");       // Data row missing
  RawDb(folder / "debug.bank")
      .Exec("INSERT INTO Ind VALUES (4320000000000000, 1, X'6465627567', 0);");
}

TEST(CreateOrUpgradeTest, MigratesTheOlderLayoutIntoTheCurrentOne) {
  migrel::test::TempDir dir;
  MakeOlderLayout(dir.path());
  CZRStorageSQLITE storage;
  storage.folder = FolderText(dir.path());
  ASSERT_EQ(0u, storage.CreateOrUpgrade());

  // This connection and the one to common.bank stay open during the second CreateOrUpgrade below
  // and then count the rows again.
  RawDb errors(dir / "errors.bank");
  // Ind column 2 followed by Data.Pkt; Aux from Data; a second message of the
  // same time one tick later.
  EXPECT_EQ((std::vector<std::string>{
                "4320000000000000|1|part-one two|aux-7", "4320000000000001|1|same|NULL",
                "4320000000000100|1|late|NULL", "4320864000000000|2|NULL|NULL"}),
            errors.Rows("SELECT Tm, Src, Msg, Aux FROM Syslog ORDER BY Tm;"));
  // The triggers filled Stats and Srcs.
  EXPECT_EQ((std::vector<std::string>{"5000|3", "5001|1"}),
            errors.Rows("SELECT Day, Cnt FROM Stats ORDER BY Day;"));
  // Three of the four messages in errors.bank come from source 1 and one from source 2.
  EXPECT_EQ((std::vector<std::string>{"1|3", "2|1"}),
            errors.Rows("SELECT Id, Cnt FROM Srcs ORDER BY Id;"));
  EXPECT_EQ(std::vector<std::string>{"4320000000000000|1|debug"},
            RawDb(dir / "debug.bank").Rows("SELECT Tm, Src, Msg FROM Syslog;"));
  for (const char* bank : CZRStorageSQLITE::kBankNames) {
    EXPECT_EQ((std::vector<std::string>{"index|BySrc", "table|Log", "table|Srcs", "table|Stats",
                                        "table|Syslog", "trigger|TrDel2", "trigger|TrIns2"}),
              Objects(dir / bank))
        << bank;
  }
  RawDb common(dir / "common.bank");
  EXPECT_EQ((std::vector<std::string>{"0|167772161|1234|host-a", "0|167772162|1235|NULL"}),
            common.Rows("SELECT * FROM DnsCache2 ORDER BY Tm;"));
  EXPECT_EQ(0, common.Int("SELECT count(*) FROM sqlite_master WHERE name = 'DnsCache';"));
  EXPECT_EQ(100, Version(dir.path()));

  // Once migrated, a further run finds nothing more to move.
  ASSERT_EQ(0u, storage.CreateOrUpgrade());
  // The old tables are gone after the first run, so nothing is copied twice.
  EXPECT_EQ(4, errors.Int("SELECT count(*) FROM Syslog;"));
  EXPECT_EQ(2, common.Int("SELECT count(*) FROM DnsCache2;"));
}

TEST(CreateOrUpgradeTest, AMigratedStorageOpensAndReadsInTimeOrder) {
  migrel::test::TempDir dir;
  MakeOlderLayout(dir.path());
  CZRStorageSQLITE storage;
  storage.folder = FolderText(dir.path());
  // Before the migration the read-only open refuses the older common.bank.
  EXPECT_EQ(Status(6, 20), storage.Open());
  ASSERT_EQ(0u, storage.CreateOrUpgrade());
  ASSERT_EQ(0u, storage.Open());
  // Four messages come from errors.bank and one from debug.bank.
  EXPECT_EQ(5, storage.CountMessages(0xFF));
  std::uint32_t count = 10;
  std::int64_t to = INT64_MAX;
  LegacyMessageBatch batch;
  storage.ReadMessages(&count, 0xFF, 0, false, {}, 0, &to, &batch, nullptr);
  std::vector<std::int64_t> refs;
  // A ref is the time multiplied by 8 plus the bank number, so sorting by ref sorts by time and
  // then by bank. At the shared first time, errors.bank (+0) therefore comes before debug.bank
  // (+4).
  for (const auto& message : batch) refs.push_back(message->ref);
  EXPECT_EQ(
      (std::vector<std::int64_t>{4320000000000000 * 8, 4320000000000000 * 8 + 4,
                                 4320000000000001 * 8, 4320000000000100 * 8, 4320864000000000 * 8}),
      refs);
}

TEST(CreateOrUpgradeTest, AnIncompleteMigrationKeepsTheOlderTablesAndReportsIt) {
  migrel::test::TempDir dir;
  MakeOlderLayout(dir.path());
  // Data rows cannot be looked up: the rest of those messages is unreachable.
  RawDb(dir / "errors.bank").Exec("DROP TABLE Data;");
  CZRStorageSQLITE storage;
  storage.folder = FolderText(dir.path());
  EXPECT_EQ(Status(14, 1), storage.CreateOrUpgrade());
  EXPECT_FALSE(storage.IsOpen());
  RawDb errors(dir / "errors.bank");
  // The move is all or nothing for a bank: even the message with DataId 0, which needs no Data
  // row, stays in Ind, and Syslog remains empty.
  EXPECT_EQ(4, errors.Int("SELECT count(*) FROM Ind;"));
  EXPECT_EQ(0, errors.Int("SELECT count(*) FROM Syslog;"));
  EXPECT_EQ(-999, Version(dir.path()));
}

}  // namespace

}  // namespace migrel
