#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <utility>

#include "legacy/legacy_fixture.h"
#include "legacy/syslog_sources.h"
#include "support/temp_dir.h"

namespace migrel {

namespace {

using migrel::legacy_test::FolderText;
using migrel::legacy_test::RawDb;
using migrel::legacy_test::Row;

// As an upper bound this means "no limit"; it also shows when a read left `to` untouched.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// (bank, time) of each delivered record.
using Delivery = std::vector<std::pair<int, std::int64_t>>;

// Turns a batch of owned pointers into plain values that compare with == and print on failure.
// Source and data are dropped, so tests that care about them look at the batch itself.
Delivery Describe(const LegacyMessageBatch& batch) {
  Delivery out;
  for (const auto& message : batch)
    out.emplace_back(LegacyBankOf(message->ref), LegacyTimeOf(message->ref));
  return out;
}

// A storage holding `rows`, opened read-only.
class ReadFixture {
 public:
  // Writes the files but does not open them, which leaves a test room to alter a bank with raw SQL
  // before it calls Open.
  explicit ReadFixture(const std::vector<Row>& rows) {
    if (rows.empty()) {
      migrel::legacy_test::CreateStorage(dir.path());
    } else {
      // EXPECT rather than ASSERT, because ASSERT returns from the function and cannot be used in
      // a constructor.
      EXPECT_EQ(0u, migrel::legacy_test::AddRows(dir.path(), rows));
    }
    storage.folder = FolderText(dir.path());
  }
  std::uint32_t Open() { return storage.Open(); }

  // Declared before `storage` on purpose: members are destroyed in reverse order, so the storage
  // goes first and the folder outlives it.
  migrel::test::TempDir dir;
  CZRStorageSQLITE storage;
};

// Shorthand for tests where only bank and time matter; each row gets source 1 and the text "m".
std::vector<Row> Times(std::initializer_list<std::pair<int, std::int64_t>> list) {
  std::vector<Row> rows;
  for (const auto& [bank, tm] : list) rows.push_back(Row{bank, tm, 1, "m"});
  return rows;
}

// The table fixes two orders. Normally a tie runs from the lower bank up, but once the limit falls
// inside a tie, the rest of that time follows from the highest bank down. With limit 2 and time 20
// in banks 0, 1 and 2, the read gives 10, then 20 from bank 0, then banks 2 and 1: four records.
// `to` becomes the last delivered time minus one (19), but stays as passed when nothing is
// delivered or the last record lies exactly at it.
TEST(ReadMessagesTest, MergesTiesAndEndsBatchesOnlyAfterACompleteTimeValue) {
  struct Case {
    const char* what;
    std::vector<Row> rows;
    std::uint32_t count;
    std::uint32_t mask;
    std::int64_t from;
    std::int64_t to;
    Delivery expected;
    std::int64_t expectedTo;
  };
  // Time 20 stands in three banks, so limits of 1, 2 and 10 end before, inside and after the tie.
  const auto threeBanks = Times({{0, 10}, {0, 20}, {1, 20}, {1, 30}, {2, 20}});
  const std::vector<Case> cases = {
      {"limit inside a tie takes the rest of that time, highest bank first",
       threeBanks,
       2,
       0xFF,
       0,
       kMax,
       {{0, 10}, {0, 20}, {2, 20}, {1, 20}},
       19},
      {"the next page continues after the tie", threeBanks, 2, 0xFF, 21, kMax, {{1, 30}}, 29},
      {"below the limit: ascending, lower bank first on a tie",
       threeBanks,
       10,
       0xFF,
       0,
       kMax,
       {{0, 10}, {0, 20}, {1, 20}, {2, 20}, {1, 30}},
       29},
      {"a limit that ends on a lone time takes nothing more",
       threeBanks,
       1,
       0xFF,
       0,
       kMax,
       {{0, 10}},
       9},
      {"banks 0 and 3 at the same time",
       Times({{3, 5}, {0, 5}}),
       10,
       0xFF,
       0,
       kMax,
       {{0, 5}, {3, 5}},
       4},
      {"the range bounds are inclusive",
       Times({{0, 1}, {0, 2}, {1, 3}, {0, 4}}),
       10,
       0xFF,
       2,
       3,
       {{0, 2}, {1, 3}},
       3},
      {"last record at *to leaves *to unchanged",
       Times({{0, 1}, {1, 7}}),
       10,
       0xFF,
       0,
       7,
       {{0, 1}, {1, 7}},
       7},
      {"from above to delivers nothing", threeBanks, 10, 0xFF, 30, 20, {}, 20},
      {"mask selects banks; bits above 4 are ignored",
       threeBanks,
       10,
       0xE2,
       0,
       kMax,
       {{1, 20}, {1, 30}},
       29},
      {"empty storage", {}, 10, 0xFF, 0, kMax, {}, kMax},
      {"all five banks tied, limit on the first",
       Times({{4, 9}, {3, 9}, {2, 9}, {1, 9}, {0, 9}}),
       1,
       0xFF,
       0,
       kMax,
       {{0, 9}, {4, 9}, {3, 9}, {2, 9}, {1, 9}},
       8},
  };
  // Each case gets its own storage, and the in-out arguments are copied because the table is
  // const. The mask 0xE2 sets bit 1 and bits 5 to 7, so only bank 1 is read.
  for (const Case& c : cases) {
    ReadFixture fixture(c.rows);
    ASSERT_EQ(0u, fixture.Open()) << c.what;
    std::uint32_t count = c.count;
    std::int64_t to = c.to;
    LegacyMessageBatch batch;
    EXPECT_EQ(0u, fixture.storage.ReadMessages(&count, c.mask, 0, false, {}, c.from, &to, &batch,
                                               nullptr))
        << c.what;
    EXPECT_EQ(c.expected, Describe(batch)) << c.what;
    EXPECT_EQ(c.expectedTo, to) << c.what;
    // The count stays the requested limit even when completing a tie delivered more; callers must
    // take the number of records from the batch.
    EXPECT_EQ(c.count, count) << c.what;
  }
}

TEST(ReadMessagesTest, CountZeroReturnsAtOnceWithAnOutputAndTakesOneTimeValueWithout) {
  ReadFixture fixture(Times({{0, 20}, {1, 20}, {3, 20}, {1, 30}, {2, 40}}));
  ASSERT_EQ(0u, fixture.Open());
  std::uint32_t count = 0;
  std::int64_t to = kMax;
  LegacyMessageBatch batch;
  // The empty batch already holds zero records, which meets the count, so nothing is read and `to`
  // keeps its value.
  EXPECT_EQ(0u, fixture.storage.ReadMessages(&count, 0xFF, 0, false, {}, 0, &to, &batch, nullptr));
  EXPECT_TRUE(batch.empty());
  EXPECT_EQ(kMax, to);

  // Without a batch the limit is checked only after a whole time value. Time 20 is in banks 0, 1
  // and 3, hence 1, 1, 0, 1, 0 and `to` at 19. The vector starts empty and comes back with five
  // entries.
  std::vector<std::int32_t> perBank;
  EXPECT_EQ(0u,
            fixture.storage.ReadMessages(&count, 0xFF, 0, false, {}, 0, &to, nullptr, &perBank));
  EXPECT_EQ((std::vector<std::int32_t>{1, 1, 0, 1, 0}), perBank);
  EXPECT_EQ(19, to);
}

TEST(ReadMessagesTest, AnOutputAlreadyHoldingTheCountReturnsAtOnce) {
  ReadFixture fixture(Times({{0, 20}}));
  ASSERT_EQ(0u, fixture.Open());
  LegacyMessageBatch batch;
  // The limit counts what the batch holds on entry. Two placeholders meet a count of 2, so nothing
  // is added; with a count of 3 there is room for one record, the row at time 20 in bank 0, whose
  // ref is 160.
  batch.push_back(std::make_unique<LegacyMessage>());
  batch.push_back(std::make_unique<LegacyMessage>());
  std::uint32_t count = 2;
  std::int64_t to = kMax;
  fixture.storage.ReadMessages(&count, 0xFF, 0, false, {}, 0, &to, &batch, nullptr);
  EXPECT_EQ(2u, batch.size());
  count = 3;
  fixture.storage.ReadMessages(&count, 0xFF, 0, false, {}, 0, &to, &batch, nullptr);
  ASSERT_EQ(3u, batch.size());  // appended, not replaced
  EXPECT_EQ(20 * 8, batch[2]->ref);
}

TEST(ReadMessagesTest, CountingModeCountsPerBankWithoutRecords) {
  ReadFixture fixture(Times({{0, 1}, {0, 2}, {2, 2}, {4, 3}, {4, 4}}));
  ASSERT_EQ(0u, fixture.Open());
  std::uint32_t count = 100;
  std::int64_t to = kMax;
  // The 10 shows that counts are added to existing values: bank 0 has two rows and ends at 12. The
  // last time is 4, so `to` becomes 3, just as when records are delivered.
  std::vector<std::int32_t> perBank{10, 0, 0, 0, 0};
  EXPECT_EQ(0u,
            fixture.storage.ReadMessages(&count, 0xFF, 0, false, {}, 0, &to, nullptr, &perBank));
  EXPECT_EQ((std::vector<std::int32_t>{12, 0, 1, 0, 2}), perBank);  // incremented, not reset
  EXPECT_EQ(3, to);
}

TEST(ReadMessagesTest, PagingByTheReturnedTimesVisitsEveryRecordOnce) {
  // Many ties across banks and runs that straddle page ends.
  std::vector<Row> rows;
  // Integer division gives t = 2 and t = 3 the same time: in bank 0 both rows ask for 1002, so the
  // second is stored a tick later. Odd banks are shifted by one tick, and the modulo test leaves
  // gaps, so ties differ in width.
  for (std::int64_t t = 1; t <= 60; ++t) {
    for (int bank = 0; bank < 5; ++bank) {
      if ((t * 7 + bank * 3) % 4 != 0)
        rows.push_back(Row{bank, 1000 + t / 2 * 2 + (bank % 2), 1, "m"});
    }
  }
  // Equal (bank, time) pairs collide on insert and move a tick on; count what was stored.
  ReadFixture fixture(rows);
  ASSERT_EQ(0u, fixture.Open());
  // At most 300 rows are written, so this one read returns them all. CountMessages confirms that
  // before the result serves as the reference for the paged reads.
  std::uint32_t all = 100000;
  std::int64_t to = kMax;
  LegacyMessageBatch everything;
  fixture.storage.ReadMessages(&all, 0xFF, 0, false, {}, 0, &to, &everything, nullptr);
  ASSERT_EQ(static_cast<std::int64_t>(everything.size()), fixture.storage.CountMessages(0xFF));

  for (const std::uint32_t pageSize : {1u, 2u, 3u, 7u}) {
    Delivery seen;
    std::int64_t from = 0;
    for (;;) {
      std::uint32_t count = pageSize;
      std::int64_t pageTo = kMax;
      LegacyMessageBatch page;
      fixture.storage.ReadMessages(&count, 0xFF, 0, false, {}, from, &pageTo, &page, nullptr);
      for (const auto& [bank, time] : Describe(page)) seen.emplace_back(bank, time);
      if (page.size() < pageSize) break;
      // The next page starts one tick after the last delivered time. This loses nothing only
      // because a page never stops inside a tie, which page size 1 tests hardest.
      from = LegacyTimeOf(page.back()->ref) + 1;
    }
    // Both sides are sorted because the order within a tie depends on where the limit fell.
    // Duplicates survive sorting, so a record delivered twice still fails the comparison.
    std::sort(seen.begin(), seen.end());
    Delivery expected = Describe(everything);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, seen) << "page size " << pageSize;
  }
}

TEST(ReadMessagesTest, MaxBytesCutsTheDataAndNullOrEmptyMessagesGiveNoBytes) {
  migrel::test::TempDir dir;
  migrel::legacy_test::AddRows(dir.path(), {{0, 1, 1, "0123456789abcdefghijklmno"}});
  // The temporary connection closes at the end of the statement, before the storage opens the
  // file.
  RawDb(dir / "errors.bank")
      .Exec("INSERT INTO Syslog (Tm, Src, Msg) VALUES (2, 1, NULL), (3, 1, X''), (4, 1, 'text');");
  CZRStorageSQLITE storage;
  storage.folder = FolderText(dir.path());
  ASSERT_EQ(0u, storage.Open());
  struct Case {
    std::int32_t maxBytes;
    std::vector<std::string> expected;
  };
  // The first message is 25 bytes long. A limit of 10 cuts it, 25 just fits, and 0 or a negative
  // value means no limit. NULL and empty blobs still give a record, only with empty data, and a
  // text value arrives as its bytes.
  for (const Case& c : {Case{10, {"0123456789", "", "", "text"}},
                        Case{0, {"0123456789abcdefghijklmno", "", "", "text"}},
                        Case{25, {"0123456789abcdefghijklmno", "", "", "text"}},
                        Case{-1, {"0123456789abcdefghijklmno", "", "", "text"}}}) {
    std::uint32_t count = 10;
    std::int64_t to = kMax;
    LegacyMessageBatch batch;
    storage.ReadMessages(&count, 0xFF, c.maxBytes, false, {}, 0, &to, &batch, nullptr);
    std::vector<std::string> texts;
    for (const auto& message : batch) texts.push_back(migrel::legacy_test::Text(message->data));
    EXPECT_EQ(c.expected, texts) << c.maxBytes;
  }
}

// Values past 100,000 bytes and texts are copied from the bank's pages rather
// than selected (see ReadMessages): the bytes, the cut and the whole size
// come out as for any other value, through every read.
TEST(ReadMessagesTest, LongValuesAndTextsKeepTheirBytesAndWholeSize) {
  migrel::test::TempDir dir;
  std::string longText;
  for (int i = 0; longText.size() < 150001; ++i) longText += std::to_string(i) + ",";
  migrel::legacy_test::AddRows(dir.path(), {{0, 1, 1, longText}, {0, 2, 1, "short"}});
  RawDb(dir / "errors.bank")
      .Exec(
          "INSERT INTO Syslog (Tm, Src, Msg) VALUES (3, 1, CAST(substr(CAST((SELECT Msg FROM "
          "Syslog WHERE Tm = 1) AS TEXT), 2) AS TEXT)), (4, 1, 'text'), (5, 1, 42), "
          "(6, 1, NULL);");
  const std::vector<std::string> whole = {longText, "short", longText.substr(1), "text", "42", ""};
  CZRStorageSQLITE storage;
  storage.folder = FolderText(dir.path());
  ASSERT_EQ(0u, storage.Open());
  for (const std::int32_t maxBytes : {0, 100000, 3}) {
    SCOPED_TRACE(maxBytes);
    const auto cut = [maxBytes](const std::string& text) {
      return maxBytes == 0 ? text : text.substr(0, static_cast<std::size_t>(maxBytes));
    };
    std::uint32_t count = 10;
    std::int64_t to = kMax;
    LegacyMessageBatch merged;
    storage.ReadMessages(&count, 0xFF, maxBytes, false, {}, 0, &to, &merged, nullptr);
    LegacyMessageBatch byRef;
    storage.GetMessages({8, 16, 24, 32, 40, 48}, maxBytes, false, &byRef);
    for (const LegacyMessageBatch* batch : {&merged, &byRef}) {
      ASSERT_EQ(batch->size(), whole.size());
      for (std::size_t i = 0; i < whole.size(); ++i) {
        EXPECT_EQ(migrel::legacy_test::Text((*batch)[i]->data), cut(whole[i])) << i;
        EXPECT_EQ((*batch)[i]->size, whole[i].size()) << i;
        EXPECT_FALSE((*batch)[i]->damaged) << i;
      }
    }
  }
  for (std::size_t i = 0; i < whole.size(); ++i) {
    std::string out = "before:";
    EXPECT_EQ(0u, storage.AppendMessageBytes(static_cast<std::int64_t>(i + 1) * 8, out)) << i;
    EXPECT_EQ(out, "before:" + whole[i]) << i;
  }
  std::string out;
  EXPECT_EQ(CZRStorage::kStatusInvalid, storage.AppendMessageBytes(7 * 8, out));
  EXPECT_EQ(CZRStorage::kStatusInvalid, storage.AppendMessageBytes(8 + 6, out));
  EXPECT_EQ(out, "");
}

TEST(ReadMessagesTest, TheSourceFilterSelectsRecords) {
  ReadFixture fixture({{0, 1, 7}, {1, 2, 3}, {2, 3, 5}, {3, 4, 9}, {4, 5, 7}});
  ASSERT_EQ(0u, fixture.Open());
  struct Case {
    std::vector<std::int32_t> filter;
    std::vector<std::int32_t> sources;
  };
  // The first entry of a filter is the mode: 1 keeps only the listed sources, 0 leaves them out.
  // {1, 7} gives the two rows of source 7, and {0, 7} gives 3, 5 and 9. A lone entry lists no
  // source and filters nothing, so {5} delivers all five rows.
  for (const Case& c : {Case{{1, 7}, {7, 7}}, Case{{0, 7}, {3, 5, 9}}, Case{{5}, {7, 3, 5, 9, 7}},
                        Case{{1, 3, 9}, {3, 9}}, Case{{0, 3, 5, 9}, {7, 7}}}) {
    // Each filter runs with and without a batch. The per-bank counts are filled in both modes and
    // must add up to the same number.
    for (const bool counting : {false, true}) {
      std::uint32_t count = 10;
      std::int64_t to = kMax;
      LegacyMessageBatch batch;
      std::vector<std::int32_t> perBank;
      fixture.storage.ReadMessages(&count, 0xFF, 0, false, c.filter, 0, &to,
                                   counting ? nullptr : &batch, &perBank);
      int total = 0;
      for (const auto n : perBank) total += n;
      EXPECT_EQ(static_cast<int>(c.sources.size()), total);
      if (!counting) {
        std::vector<std::int32_t> sources;
        for (const auto& message : batch) sources.push_back(message->source);
        EXPECT_EQ(c.sources, sources);
      }
    }
  }
}

TEST(ReadMessagesTest, ABankWithoutSyslogContributesNothingAndIsNoFailure) {
  ReadFixture fixture(Times({{0, 1}, {1, 2}}));
  // Dropped before Open, so the storage meets the bank without its table from the start.
  RawDb(fixture.dir / "warnings.bank").Exec("DROP TABLE Syslog;");
  ASSERT_EQ(0u, fixture.Open());
  std::uint32_t count = 10;
  std::int64_t to = kMax;
  LegacyMessageBatch batch;
  EXPECT_EQ(0u, fixture.storage.ReadMessages(&count, 0xFF, 0, false, {}, 0, &to, &batch, nullptr));
  EXPECT_EQ((Delivery{{0, 1}}), Describe(batch));
  // A bank without the table reports 0 like an empty one; -1 is kept for bank numbers out of
  // range.
  EXPECT_EQ(0, fixture.storage.NewestTime(1));
}

// Src and Sources.Id are 64-bit row values: one beyond 32 bits is neither
// cut to its low half nor taken for another source's Id.
TEST(ReadMessagesTest, SourceIdsKeepAllTheir64Bits) {
  // 4294967297 is 2^32 + 1 and 8589934593 is 2 * 2^32 + 1: cut to 32 bits, both would become 1 and
  // merge with the real source 1. The -1 checks that the sign survives as well.
  ReadFixture fixture(Times({{0, 1}}));
  RawDb(fixture.dir / "errors.bank")
      .Exec("INSERT INTO Syslog (Tm, Src, Msg) VALUES (2, 4294967297, 'far'), (3, -1, 'neg');");
  RawDb(fixture.dir / "common.bank")
      .Exec(
          "INSERT INTO Sources (Id, IpStr, Name) VALUES (1, '192.0.2.1', 'one'), "
          "(8589934593, '192.0.2.2', 'far');");
  ASSERT_EQ(0u, fixture.Open());
  std::uint32_t count = 10;
  std::int64_t to = kMax;
  LegacyMessageBatch batch;
  EXPECT_EQ(0u, fixture.storage.ReadMessages(&count, 0xFF, 0, false, {}, 0, &to, &batch, nullptr));
  std::vector<std::int64_t> sources;
  for (const auto& message : batch) sources.push_back(message->source);
  EXPECT_EQ(sources, (std::vector<std::int64_t>{1, 4294967297, -1}));

  CSyslogSources loaded({.locking = true, .indexById = true});
  fixture.storage.LoadSources(loaded);
  std::vector<std::int64_t> ids;
  for (const auto& [id, position] : loaded.ById()) ids.push_back(id);
  EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 8589934593}));
}

// A bank of 400 messages of 3000 bytes each (one leaf page apiece) and one
// healthy message in bank 0.
void MakeBigInfoBank(const std::filesystem::path& folder, const std::string& big) {
  // The large rows make bank 3 long enough that its second half is message data, while the tables'
  // definitions stand at the front. The row in bank 0 shares time 5 with one of them, so it is
  // merged in amid the big rows.
  std::vector<Row> rows;
  for (std::int64_t t = 1; t <= 400; ++t) rows.push_back(Row{3, t, 1, big});
  rows.push_back(Row{0, 5, 1, "fine"});
  migrel::legacy_test::AddRows(folder, rows);
}

TEST(ReadMessagesTest, ATruncatedBankFailsTheOpen) {
  migrel::test::TempDir dir;
  MakeBigInfoBank(dir.path(), std::string(3000, 'x'));
  const auto file = dir / "info.bank";
  // Halving leaves the file shorter than the page count in its header, which SQLite notices at
  // once. The next test keeps the size, so there Open succeeds and the damage shows only while
  // reading.
  std::filesystem::resize_file(file, std::filesystem::file_size(file) / 2);
  CZRStorageSQLITE storage;
  storage.folder = FolderText(dir.path());
  EXPECT_EQ((8u << 16) | 11u, storage.Open());  // the engine's corruption code
  EXPECT_FALSE(storage.IsOpen());
}

// The damaged stretch is handed out once, also when a later read passes it again.
TEST(ReadMessagesTest, ADamagedBankIsReportedWhileTheOtherBanksAreDelivered) {
  migrel::test::TempDir dir;
  const std::string big(3000, 'x');
  MakeBigInfoBank(dir.path(), big);
  // Overwrite the second half of the file, keeping its size.
  const auto file = dir / "info.bank";
  std::string bytes = migrel::test::readFileBytes(file);
  std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2), bytes.end(), '\xA5');
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;

  CZRStorageSQLITE storage;
  storage.folder = FolderText(dir.path());
  ASSERT_EQ(0u, storage.Open());
  std::uint32_t count = 1000;
  std::int64_t to = kMax;
  LegacyMessageBatch batch;
  EXPECT_EQ(0u, storage.ReadMessages(&count, 0xFF, 0, false, {}, 0, &to, &batch, nullptr));
  EXPECT_LT(batch.size(), 401u);
  const std::vector<LegacyReadDamage> damage = storage.TakeReadDamage();
  ASSERT_EQ(damage.size(), 1u);
  EXPECT_EQ(damage[0].bank, 3);
  EXPECT_NE(damage[0].code, 0);
  // No row after the damage could be reached: the read did not resume (a
  // seek past the bank's last row finds nothing, which is no row to resume at).
  EXPECT_FALSE(damage[0].resumed);
  EXPECT_TRUE(storage.TakeReadDamage().empty());
  LegacyMessageBatch again;
  to = kMax;
  EXPECT_EQ(0u, storage.ReadMessages(&count, 0xFF, 0, false, {}, 0, &to, &again, nullptr));
  EXPECT_EQ(again.size(), batch.size());
  EXPECT_TRUE(storage.TakeReadDamage().empty());
  // The healthy bank is delivered in full; of the damaged one what could be read.
  bool sawErrorsBank = false;
  for (const auto& message : batch) {
    if (LegacyBankOf(message->ref) == 0) sawErrorsBank = true;
  }
  EXPECT_TRUE(sawErrorsBank);
}

// A damaged page inside a bank: the read goes on with the first row after
// it, whose time the damage names as where it resumed.
TEST(ReadMessagesTest, ADamagedStretchEndsAtTheNextRowRead) {
  migrel::test::TempDir dir;
  std::vector<Row> rows;
  for (std::int64_t t = 1; t <= 40; ++t) {
    rows.push_back(Row{3, t * 10, 1, fmt::format("row-{:03d}-", t) + std::string(3000, 'x')});
  }
  migrel::legacy_test::AddRows(dir.path(), rows);
  const int lost = migrel::legacy_test::CountMarkers(
      migrel::legacy_test::OverwritePageHolding(dir / "info.bank", "row-020-"), "row-");
  ASSERT_EQ(lost, 1);
  CZRStorageSQLITE storage;
  storage.folder = FolderText(dir.path());
  ASSERT_EQ(0u, storage.Open());
  std::uint32_t count = 1000;
  std::int64_t to = kMax;
  LegacyMessageBatch batch;
  EXPECT_EQ(0u, storage.ReadMessages(&count, 0xFF, 0, false, {}, 0, &to, &batch, nullptr));
  EXPECT_EQ(batch.size(), 39u);
  const std::vector<LegacyReadDamage> damage = storage.TakeReadDamage();
  ASSERT_EQ(damage.size(), 1u);
  EXPECT_EQ(damage[0].firstUnread, 191);  // after row 19, the last one read before it
  EXPECT_TRUE(damage[0].resumed);
  EXPECT_EQ(damage[0].resumedAt, 210);  // row 21
}

// A long value is copied from its pages after the row was stepped over: a
// damaged page among them makes the record `damaged` (no bytes), not a
// shorter message, and the rows around it are delivered.
TEST(ReadMessagesTest, ALongValueOnDamagedPagesIsDeliveredDamaged) {
  migrel::test::TempDir dir;
  migrel::legacy_test::AddRows(
      dir.path(), {{0, 1, 1, "first"}, {0, 2, 1, std::string(400000, 'x')}, {0, 3, 1, "last"}});
  // The long value's overflow pages fill most of the file, its rows the start.
  const auto file = dir / "errors.bank";
  std::string bytes = migrel::test::readFileBytes(file);
  std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2), bytes.end(), '\xA5');
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;

  CZRStorageSQLITE storage;
  storage.folder = FolderText(dir.path());
  ASSERT_EQ(0u, storage.Open());
  // Cut to its first 100,000 bytes it lies on sound pages; whole it does not.
  for (const std::int32_t maxBytes : {100000, 0}) {
    SCOPED_TRACE(maxBytes);
    std::uint32_t count = 10;
    std::int64_t to = kMax;
    LegacyMessageBatch batch;
    EXPECT_EQ(0u, storage.ReadMessages(&count, 0xFF, maxBytes, false, {}, 0, &to, &batch, nullptr));
    ASSERT_EQ(batch.size(), 3u);
    EXPECT_EQ(migrel::legacy_test::Text(batch[0]->data), "first");
    EXPECT_EQ(batch[1]->damaged, maxBytes == 0);
    EXPECT_EQ(batch[1]->data.size(), maxBytes == 0 ? 0u : 100000u);
    EXPECT_EQ(migrel::legacy_test::Text(batch[2]->data), "last");
    EXPECT_FALSE(batch[0]->damaged || batch[2]->damaged);
  }
  std::string out;
  EXPECT_NE(0u, storage.AppendMessageBytes(2 * 8, out));
  EXPECT_EQ(out, "");
}

TEST(ReadMessagesTest, MissingCountOrToIsRefused) {
  ReadFixture fixture(Times({{0, 1}}));
  ASSERT_EQ(0u, fixture.Open());
  std::uint32_t count = 1;
  std::int64_t to = kMax;
  LegacyMessageBatch batch;
  // Both pointers are required; without either one the call gives the error status and leaves the
  // batch empty.
  EXPECT_EQ(0xFFFFFFFFu,
            fixture.storage.ReadMessages(nullptr, 0xFF, 0, false, {}, 0, &to, &batch, nullptr));
  EXPECT_EQ(0xFFFFFFFFu,
            fixture.storage.ReadMessages(&count, 0xFF, 0, false, {}, 0, nullptr, &batch, nullptr));
  EXPECT_TRUE(batch.empty());
}

TEST(GetMessagesTest, ReadsExistingMessagesInRequestOrderAndSkipsTheRest) {
  ReadFixture fixture({{0, 10, 1, "a"}, {2, 10, 2, "bbbb"}, {4, 30, 3, "c"}});
  ASSERT_EQ(0u, fixture.Open());
  LegacyMessageBatch batch;
  // The refs ask for bank 4 at time 30, a bank 6 that does not exist, bank 0 at time 11 where no
  // row stands, then banks 2 and 0 at time 10. The two misses are skipped without an error, and
  // the limit of 2 cuts "bbbb" to "bb".
  EXPECT_EQ(0u, fixture.storage.GetMessages({30 * 8 + 4, 10 * 8 + 6, 11 * 8, 10 * 8 + 2, 10 * 8}, 2,
                                            false, &batch));
  ASSERT_EQ(3u, batch.size());
  EXPECT_EQ(30 * 8 + 4, batch[0]->ref);
  EXPECT_EQ(3, batch[0]->source);
  EXPECT_EQ(10 * 8 + 2, batch[1]->ref);
  EXPECT_EQ("bb", migrel::legacy_test::Text(batch[1]->data));
  EXPECT_EQ(10 * 8, batch[2]->ref);
  EXPECT_EQ(0xFFFFFFFFu, fixture.storage.GetMessages({10 * 8}, 0, false, nullptr));
}

TEST(StorageCountsTest, NewestTimeDayCountsAndSourceCounts) {
  const std::int64_t day = 864000000000;
  ReadFixture fixture({{1, 5 * day + 1, 4}, {1, 5 * day + 2, 4}, {1, 7 * day, 9}, {3, 2 * day, 1}});
  ASSERT_EQ(0u, fixture.Open());
  auto& storage = fixture.storage;
  // Three answers to tell apart: a time for a bank with rows, 0 for an empty bank, and -1 for a
  // bank number outside 0 to 4.
  EXPECT_EQ(7 * day, storage.NewestTime(1));
  EXPECT_EQ(0, storage.NewestTime(0));
  EXPECT_EQ(-1, storage.NewestTime(5));
  EXPECT_EQ(-1, storage.NewestTime(-1));

  // Each entry packs the day number into the upper 32 bits and its row count into the lower. Two
  // rows on day 5 give (5 << 32) + 2. The 99 shows that entries are appended, not replaced.
  std::vector<std::int64_t> days{99};
  EXPECT_EQ(0u, storage.ReadDayCounts(1, days));
  EXPECT_EQ((std::vector<std::int64_t>{99, (5LL << 32) + 2, (7LL << 32) + 1}), days);
  EXPECT_EQ(0xFFFFFFFFu, storage.ReadDayCounts(5, days));

  // The two vectors run in parallel: ids[i] has counts[i] rows, so source 4 has two and source 9
  // has one.
  std::vector<std::int32_t> ids;
  std::vector<std::int64_t> counts;
  EXPECT_EQ(0u, storage.ReadSourceCounts(1, ids, counts));
  EXPECT_EQ((std::vector<std::int32_t>{4, 9}), ids);
  EXPECT_EQ((std::vector<std::int64_t>{2, 1}), counts);
  EXPECT_EQ(0xFFFFFFFFu, storage.ReadSourceCounts(7, ids, counts));
}

TEST(StorageCountsTest, DayCountsWidenNegativeValuesWithTheirSign) {
  ReadFixture fixture(Times({{0, 1}}));
  // Stats is rewritten by hand to hold negative values.
  RawDb(fixture.dir / "errors.bank")
      .Exec("DELETE FROM Stats; INSERT INTO Stats VALUES (-1, 3), (2, -1);");
  ASSERT_EQ(0u, fixture.Open());
  std::vector<std::int64_t> days;
  fixture.storage.ReadDayCounts(0, days);
  // The count is added with its sign, not merged as bits: day 2 with count -1 gives 8589934592 -
  // 1, and day -1 with count 3 gives -4294967296 + 3. Code that unpacks such a value must allow
  // for the borrow from the upper half.
  EXPECT_EQ((std::vector<std::int64_t>{-(1LL << 32) + 3, (2LL << 32) - 1}), days);
}

}  // namespace

}  // namespace migrel
