/*
 * Changes a storage that the fixture has opened for writing and checks the result twice: through
 * the object's own counts and through raw SQL on the bank files. A message travels as a pointer
 * whose ref holds time * 8 + bank; that number picks the bank on insert and names the row on read
 * and delete. Sources live in common.bank, while the banks hold the messages and the per-day and
 * per-source counts. Several tests change a bank through a second connection while the storage
 * stays open.
 */
#include <gtest/gtest.h>

#include "legacy/legacy_fixture.h"
#include "legacy/syslog_sources.h"
#include "support/temp_dir.h"
#include "writable_storage_test.h"

namespace migrel {

namespace {

using migrel::legacy_test::Bytes;
using migrel::legacy_test::FolderText;
using migrel::legacy_test::RawDb;

using migrel::legacy_test::WritableStorageTest;

// The upper address half is all ones on purpose, to exercise an unsigned value that does not fit a
// signed 64-bit column. The lower half equals the id, so sources with different ids have different
// addresses.
SyslogSource Source(std::int32_t id, std::string name, std::string ip) {
  SyslogSource source;
  source.Id = id;
  source.Name = std::move(name);
  source.IpStr = std::move(ip);
  source.IpHi = 0xFFFFFFFFFFFFFFFFull;
  source.IpLo = static_cast<std::uint64_t>(id);
  return source;
}

TEST_F(WritableStorageTest, EqualTimesInOneBankMoveToTheNextFreeTick) {
  LegacyMessage a{100 * 8 + 2, 1, Bytes("a")};
  LegacyMessage b{100 * 8 + 2, 1, Bytes("b")};
  LegacyMessage c{101 * 8 + 2, 1, Bytes("c")};
  LegacyMessage d{100 * 8 + 0, 1, Bytes("d")};  // another bank keeps its time
  // The messages go in by pointer because a moved time is written back. In bank 2, a takes tick
  // 100, b moves to 101, and c, which asked for 101, moves on to 102. Their refs end as 802, 810
  // and 818.
  EXPECT_EQ(0u, storage.AddMessages({&a, &b, &c, &d}));
  EXPECT_EQ(100 * 8 + 2, a.ref);
  EXPECT_EQ(101 * 8 + 2, b.ref);
  EXPECT_EQ(102 * 8 + 2, c.ref);
  EXPECT_EQ(100 * 8 + 0, d.ref);
  EXPECT_EQ((std::vector<std::string>{"100|a", "101|b", "102|c"}),
            Rows("notices.bank", "SELECT Tm, Msg FROM Syslog ORDER BY Tm;"));
  EXPECT_EQ(std::vector<std::string>{"100|d"}, Rows("errors.bank", "SELECT Tm, Msg FROM Syslog;"));
  EXPECT_EQ(4, storage.CountMessages(0xFF));
}

TEST_F(WritableStorageTest, AddMessagesSkipsWhatCannotBeStored) {
  LegacyMessage noSource{8, 0, Bytes("x")};
  LegacyMessage negative{16, -3, Bytes("x")};
  LegacyMessage empty{24, 1, {}};
  LegacyMessage badBank{32 + 5, 1, Bytes("x")};
  // The bad bank is 37 & 7 = 5, one past the last. When nothing in the batch can be stored the
  // word is 0x0000FFFF, the same as for an empty batch.
  EXPECT_EQ(0x0000FFFFu, storage.AddMessages({nullptr, &noSource, &negative, &empty, &badBank}));
  EXPECT_EQ(0x0000FFFFu, storage.AddMessages({}));
  EXPECT_EQ(0, storage.CountMessages(0xFF));
  for (const char* bank : CZRStorageSQLITE::kBankNames) {
    EXPECT_TRUE(Rows(bank, "SELECT * FROM Syslog;").empty()) << bank;
  }
}

TEST_F(WritableStorageTest, BinaryAndLargeMessagesAreStoredByteForByte) {
  // The explicit length of 15 is needed because the text starts with a zero byte; without it the
  // string would be built empty.
  std::string binary("\0<13>\xFF\xFE caf\xC3\xA9 \x80", 15);
  std::string large(3 * 1024 * 1024, 'L');
  // A zero byte far inside the text would expose code that measures the data as a C string.
  large[12345] = '\0';
  LegacyMessage a{1 * 8, 1, Bytes(binary)};
  LegacyMessage b{2 * 8, 1, Bytes(large)};
  EXPECT_EQ(0u, storage.AddMessages({&a, &b}));
  LegacyMessageBatch batch;
  // References 8 and 16 are times 1 and 2 in bank 0. A size limit of 0 means no limit, so the 3
  // MiB message comes back whole.
  storage.GetMessages({8, 16}, 0, false, &batch);
  ASSERT_EQ(2u, batch.size());
  EXPECT_EQ(binary, migrel::legacy_test::Text(batch[0]->data));
  EXPECT_EQ(large, migrel::legacy_test::Text(batch[1]->data));
  batch.clear();
  // With a limit of 100000 the message is still returned, but its data is cut to that many bytes.
  storage.GetMessages({16}, 100000, false, &batch);
  EXPECT_EQ(100000u, batch[0]->data.size());
}

TEST_F(WritableStorageTest, TriggersKeepDayAndSourceCountsThroughInsertsAndDeletes) {
  // One day in ticks of 100 ns: 86400 seconds times 10000000.
  const std::int64_t day = 864000000000;
  LegacyMessage a{(3 * day + 5) * 8 + 1, 4, Bytes("a")};
  LegacyMessage b{(3 * day + 9) * 8 + 1, 6, Bytes("b")};
  // Exactly 4 * day is the first tick of day 4, so this message opens a new day instead of closing
  // day 3. The other two fall in day 3, which gives the counts 2 and 1.
  LegacyMessage c{(4 * day) * 8 + 1, 4, Bytes("c")};
  ASSERT_EQ(0u, storage.AddMessages({&a, &b, &c}));
  EXPECT_EQ((std::vector<std::string>{"3|2", "4|1"}),
            Rows("warnings.bank", "SELECT Day, Cnt FROM Stats ORDER BY Day;"));
  EXPECT_EQ((std::vector<std::string>{"4|2", "6|1"}),
            Rows("warnings.bank", "SELECT Id, Cnt FROM Srcs ORDER BY Id;"));

  // The last message of a day and of a source take their rows with them; a
  // reference that names no message and one with bank bits 7 change nothing.
  EXPECT_EQ(0u, storage.DeleteMessages({c.ref, b.ref, 12345 * 8 + 1, (3 * day + 5) * 8 + 7}));
  EXPECT_EQ(std::vector<std::string>{"3|1"},
            Rows("warnings.bank", "SELECT Day, Cnt FROM Stats ORDER BY Day;"));
  EXPECT_EQ(std::vector<std::string>{"4|1"},
            Rows("warnings.bank", "SELECT Id, Cnt FROM Srcs ORDER BY Id;"));
  EXPECT_EQ(1, storage.CountMessages(0xFF));
  // An empty delete counts as success, unlike an empty add.
  EXPECT_EQ(0u, storage.DeleteMessages({}));
}

TEST_F(WritableStorageTest, SaveSourceInsertsOrReplacesAndLoadSourcesReadsThemBack) {
  EXPECT_EQ(0u, storage.SaveSource(Source(1, "alpha", "10.0.0.1")));
  EXPECT_EQ(0u, storage.SaveSource(Source(2, "", "10.0.0.2")));
  EXPECT_EQ(0u, storage.SaveSource(Source(1, "alpha2", "10.0.0.1")));
  // SQLite integers are signed, so the all-ones upper half is stored as -1. Id 1 was saved twice
  // and shows just the second name.
  EXPECT_EQ((std::vector<std::string>{"1|-1|1|10.0.0.1|alpha2", "2|-1|2|10.0.0.2|"}),
            Rows("common.bank", "SELECT * FROM Sources ORDER BY Id;"));

  CSyslogSources sources(
      {.locking = true, .indexByAddress = true, .indexById = true, .indexByName = true});
  // Put in beforehand to show that loading empties the container first. Otherwise three sources
  // would be listed and the highest Id would be 50.
  SyslogSource stale = Source(50, "stale", "x");
  sources.Add(stale);
  EXPECT_EQ(0u, storage.LoadSources(sources));
  std::vector<SyslogSource> all;
  std::int32_t changes = 0;
  sources.GetAll(all, changes);
  ASSERT_EQ(2u, all.size());
  EXPECT_EQ(2, all[0].Id);  // most recently added first
  // Reading turns the stored -1 back into the unsigned all-ones value.
  EXPECT_EQ(0xFFFFFFFFFFFFFFFFull, all[0].IpHi);
  EXPECT_EQ(2u, all[0].IpLo);
  EXPECT_EQ("", all[0].Name);
  EXPECT_EQ("alpha2", all[1].Name);
  EXPECT_EQ(2, sources.MaxId());
}

TEST_F(WritableStorageTest, LoadSourcesKeepsOneSourcePerDisplayNameTheLastRead) {
  // Ids 1 and 2 have the same name and address, hence the same display name. Id 3 has a NULL name
  // and is shown by its address alone.
  RawDb(dir / "common.bank")
      .Exec(
          "INSERT INTO Sources VALUES (1, 0, 1, '10.0.0.1', 'a');"
          "INSERT INTO Sources VALUES (2, 0, 1, '10.0.0.1', 'a');"
          "INSERT INTO Sources VALUES (3, 0, 3, '10.0.0.3', NULL);");
  CSyslogSources sources({.locking = true, .indexByName = true});
  EXPECT_EQ(0u, storage.LoadSources(sources));
  // The list keeps the three rows; the name index has two entries, the shared one pointing to Id
  // 2, which was read last.
  EXPECT_EQ(3u, sources.Sources().size());
  std::vector<SyslogSource> byName;
  sources.GetByName(byName);
  ASSERT_EQ(2u, byName.size());
  EXPECT_EQ("10.0.0.3", byName[0].DisplayName());
  EXPECT_EQ("a (10.0.0.1)", byName[1].DisplayName());
  EXPECT_EQ(2, byName[1].Id);
}

TEST_F(WritableStorageTest, LoadSourcesWithoutASourcesTableLeavesTheContainerEmpty) {
  RawDb(dir / "common.bank").Exec("DROP TABLE Sources;");
  CSyslogSources sources({.locking = true, .indexByName = true});
  SyslogSource stale = Source(5, "x", "y");
  sources.Add(stale);
  // A missing table counts as success with no sources, and the stale entry is gone from both the
  // list and the index.
  EXPECT_EQ(0u, storage.LoadSources(sources));
  EXPECT_TRUE(sources.Sources().empty());
  EXPECT_TRUE(sources.ByName().empty());
}

TEST_F(WritableStorageTest, PurgeDeletesSourcesThatNoBankRefersTo) {
  for (int id = 1; id <= 5; ++id) storage.SaveSource(Source(id, "s", std::to_string(id)));
  LegacyMessage a{8 * 10 + 0, 1, Bytes("a")};
  LegacyMessage b{8 * 10 + 3, 2, Bytes("b")};
  LegacyMessage c{8 * 11 + 4, 4, Bytes("c")};
  // The references are spread over banks 0, 3 and 4, so the purge has to gather the used ids from
  // several banks before it deletes. Ids 3 and 5 appear in none of them.
  ASSERT_EQ(0u, storage.AddMessages({&a, &b, &c}));
  CSyslogSources sources({.locking = true, .indexById = true});
  storage.LoadSources(sources);
  bool changed = false;
  EXPECT_EQ(0u, storage.PurgeUnusedSources(sources, changed));
  EXPECT_TRUE(changed);
  EXPECT_EQ((std::vector<std::string>{"1", "2", "4"}),
            Rows("common.bank", "SELECT Id FROM Sources ORDER BY Id;"));
  EXPECT_EQ(3u, sources.Sources().size());
  EXPECT_EQ(0u, sources.ById().count(3));
  EXPECT_EQ(0u, sources.ById().count(5));

  // Reset so that the second purge is judged by itself. It finds nothing left to delete and must
  // not report a change.
  changed = false;
  storage.PurgeUnusedSources(sources, changed);
  EXPECT_FALSE(changed);
}

TEST_F(WritableStorageTest, PurgeDeletesNothingWhileABankCannotBeRead) {
  for (int id = 1; id <= 3; ++id) storage.SaveSource(Source(id, "s", std::to_string(id)));
  LegacyMessage a{8 * 10 + 0, 1, Bytes("a")};
  ASSERT_EQ(0u, storage.AddMessages({&a}));
  // Without Srcs this bank cannot say which sources it uses. Ids 2 and 3 appear in no readable
  // bank, yet they might be used here, so the purge keeps them.
  RawDb(dir / "debug.bank").Exec("DROP TABLE Srcs;");
  CSyslogSources sources({.locking = true, .indexById = true});
  storage.LoadSources(sources);
  bool changed = false;
  EXPECT_EQ(0u, storage.PurgeUnusedSources(sources, changed));
  EXPECT_FALSE(changed);
  EXPECT_EQ((std::vector<std::string>{"1", "2", "3"}),
            Rows("common.bank", "SELECT Id FROM Sources ORDER BY Id;"));
  EXPECT_EQ(3u, sources.Sources().size());
}

TEST_F(WritableStorageTest, DeleteOlderThanCutsEachBankAtItsOwnTimeAndRefreshesCounts) {
  std::vector<LegacyMessage> messages;
  for (int bank = 0; bank < 5; ++bank) {
    for (std::int64_t t = 1; t <= 4; ++t) messages.push_back({t * 8 + bank, 1, Bytes("m")});
  }
  // Collected in a second pass, because a vector that grows moves its elements and would leave
  // earlier pointers dangling.
  std::vector<LegacyMessage*> pointers;
  for (auto& m : messages) pointers.push_back(&m);
  ASSERT_EQ(0u, storage.AddMessages(pointers));
  // One cut-off is needed for each of the five banks; a list of three is refused before anything
  // is deleted.
  EXPECT_EQ(0xFFFFFFFFu, storage.DeleteOlderThan({1, 2, 3}, {}));
  // Success is SQLite's done code 101 here, not 0. A message goes when its time is below the
  // cut-off: with times 1 to 4, cut-off 2 leaves three in bank 1, cut-off 3 leaves two in bank 2,
  // and 5 or 100 leaves none.
  EXPECT_EQ(101u, storage.DeleteOlderThan({0, 2, 3, 5, 100}, {}));
  EXPECT_EQ(4, storage.CountMessages(1 << 0));
  EXPECT_EQ(3, storage.CountMessages(1 << 1));
  EXPECT_EQ(2, storage.CountMessages(1 << 2));
  EXPECT_EQ(0, storage.CountMessages(1 << 3));
  EXPECT_EQ(0, storage.CountMessages(1 << 4));
  EXPECT_EQ((std::vector<std::string>{"2", "3", "4"}),
            Rows("warnings.bank", "SELECT Tm FROM Syslog ORDER BY Tm;"));
}

TEST_F(WritableStorageTest, DnsCacheSlotsAreReplacedAsAWhole) {
  EXPECT_EQ(0u, storage.PutDnsCacheEntry(1, 2, "host", 77, 5));
  EXPECT_EQ(0u, storage.PutDnsCacheEntry(3, 4, "", 78, 6));
  // The last argument is the row id of the slot. Slot 5 already holds "host", and this call
  // replaces every column of it. An empty name, as in slot 6, is stored as NULL.
  EXPECT_EQ(0u, storage.PutDnsCacheEntry(9, 9, "other", 79, 5));
  EXPECT_EQ((std::vector<std::string>{"5|9|9|79|other", "6|3|4|78|NULL"}),
            Rows("common.bank", "SELECT _rowid_, * FROM DnsCache2 ORDER BY _rowid_;"));
  EXPECT_EQ(0u, storage.ClearDnsCache());
  EXPECT_TRUE(Rows("common.bank", "SELECT * FROM DnsCache2;").empty());
}

TEST_F(WritableStorageTest, ClearBackupsAndVacuum) {
  RawDb(dir / "common.bank").Exec("INSERT INTO Backups VALUES (1, 0, 'f', NULL);");
  EXPECT_EQ(0u, storage.ClearBackups());
  EXPECT_TRUE(Rows("common.bank", "SELECT * FROM Backups;").empty());
  EXPECT_EQ(0u, storage.Vacuum());
}

TEST_F(WritableStorageTest, AddMessageRefusesMissingMessagesAndBadBanksAndNeedsCreation) {
  std::string aux = "aux";
  EXPECT_EQ(0xFFFFFFFFu, storage.AddMessage(nullptr, &aux));
  LegacyMessage badBank{8 + 6, 1, Bytes("x")};
  // The bank is 14 & 7 = 6, which does not exist. The word differs from the one for a null
  // message, so a caller can tell the two apart.
  EXPECT_EQ(0xFFFFFFFEu, storage.AddMessage(&badBank, &aux));
  // Its insert statement exists only while CreateOrUpgrade runs.
  LegacyMessage message{8 + 1, 1, Bytes("x")};
  // 21 is SQLite's misuse code, the result of running without a prepared statement.
  EXPECT_EQ(21u, storage.AddMessage(&message, &aux));
  EXPECT_EQ(0x0000FFFFu, storage.CommitMessages());
  // The storage's transactions are balanced again: a batch still commits.
  EXPECT_EQ(0u, storage.AddMessages({&message}));
  storage.Close();
  EXPECT_EQ(std::vector<std::string>{"1|x"}, Rows("warnings.bank", "SELECT Tm, Msg FROM Syslog;"));
}

TEST_F(WritableStorageTest, DeleteFilesClosesAndRemovesTheSixFiles) {
  EXPECT_EQ(0u, storage.DeleteFiles());
  EXPECT_FALSE(storage.IsOpen());
  // An empty folder also rules out leftover journal files, not just the six banks.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(WritableStorageTest, DeleteFilesReportsTheFirstFileThatCannotGo) {
#ifdef _WIN32
  GTEST_SKIP() << "an open file cannot be removed on Windows, so the bank cannot vanish under "
                  "its open connection";
#endif
  // POSIX lets an open file be unlinked, so the storage itself notices nothing until it tries to
  // delete the name.
  std::filesystem::remove(dir / "notices.bank");  // the connection keeps its inode
  // The system error number is returned as it is. common.bank and warnings.bank are removed before
  // the missing notices.bank is reached, and info.bank comes after it.
  EXPECT_EQ(static_cast<std::uint32_t>(ENOENT), storage.DeleteFiles());
  EXPECT_FALSE(std::filesystem::exists(dir / "common.bank"));
  EXPECT_FALSE(std::filesystem::exists(dir / "warnings.bank"));
  EXPECT_TRUE(std::filesystem::exists(dir / "info.bank"));  // stopped at the failure
}

}  // namespace

}  // namespace migrel
