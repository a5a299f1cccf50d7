#include "writer/storage_writer.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>

#include "model/time_scale.h"
#include "model/time_zone.h"
#include "platform/held_folder.h"
#include "sqlite/sqlite_retry.h"
#include "support/log_capture.h"
#include "support/sqlite_faults.h"
#include "support/standard_forwarding_file_system.h"
#include "support/temp_dir.h"
#include "support/test_system.h"
#include "text/utf8.h"
#include "writer/data_file_format.h"
#include "writer/storage_layout.h"
#include "writer_test_util.h"

namespace migrel {
namespace {

namespace fs = std::filesystem;
using migrel::test::LogCapture;
using migrel::test::readFileBytes;
using migrel::test::TempDir;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::Pair;
using writer_test::ManualClock;
using writer_test::readRows;
using writer_test::readStats;
using writer_test::Row;
using writer_test::utcMicros;

using namespace std::chrono_literals;

SyslogMessage message(std::int64_t time, std::string text = "m", std::int32_t originator = 1,
                      std::uint8_t severity = 6, std::uint8_t facility = 16) {
  SyslogMessage m;
  m.time = time;
  m.text = std::move(text);
  m.originator = originator;
  m.severity = severity;
  m.facility = facility;
  return m;
}

class WriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings = writer_test::storageSettings(dir.path());
    settings.flushIntervalMs = 2000;
  }
  void TearDown() override { writer.close(); }

  // Opens the writer and waits for the retention thread's first pass, so that
  // it logs nothing while the test looks at the log.
  void open(const char* zone = "Etc/UTC") {
    ASSERT_TRUE(writer.open(settings, findTimeZone(zone)));
    clock->awaitPauses(++opens);
  }
  fs::path file(const std::string& day, const std::string& hour) const {
    return dir / day / (day + "-" + hour + ".zrd");
  }
  std::vector<std::int64_t> keys(const fs::path& f) const {
    std::vector<std::int64_t> out;
    for (const Row& r : readRows(f)) out.push_back(r.tm);
    return out;
  }
  std::vector<std::string> texts(const fs::path& f) const {
    std::vector<std::string> out;
    if (!fs::exists(f)) return out;
    for (const Row& r : readRows(f)) out.push_back(r.msg);
    return out;
  }

  // Declared first: its hooks must reach every connection the writer opens.
  migrel::test::SqliteFaults faults;
  TempDir dir;
  std::uint64_t opens = 0;
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  WriterSettings settings;
  StorageWriter writer{clock};
};

TEST_F(WriterTest, ANewWriterHasTheDefaultSettings) {
  const WriterSettings defaults;
  EXPECT_EQ(defaults.retentionCheckMinutes, 360u);
  EXPECT_EQ(defaults.flushIntervalMs, 500);
  EXPECT_TRUE(defaults.storageFolder.empty());
  EXPECT_EQ(defaults.retentionDays, 30u);
  EXPECT_EQ(defaults.maxStorageGB, 10u);
  EXPECT_EQ(defaults.hoursPerFile, 24);
}

TEST_F(WriterTest, WritesNothingWhileClosedAndClosesTwiceHarmlessly) {
  LogCapture log;
  EXPECT_FALSE(writer.write(message(utcMicros(2023, 1, 15, 10))));
  EXPECT_TRUE(log.lines().empty());
  open();
  ASSERT_TRUE(writer.write(message(utcMicros(2023, 1, 15, 10))));
  writer.close();
  writer.close();
  LogCapture after;
  EXPECT_FALSE(writer.write(message(utcMicros(2023, 1, 15, 10))));
  EXPECT_TRUE(after.lines().empty());
  EXPECT_EQ(readRows(file("2023-01-15", "00")).size(), 1u);
}

TEST_F(WriterTest, StoresEveryColumnWithItsExactBytes) {
  open();
  SyslogMessage m =
      message(utcMicros(2023, 1, 15, 10), std::string("a\0b\xff\xfe z", 7), 42, 3, 23);
  m.from = std::string("host\0x", 6);
  ASSERT_TRUE(writer.write(m));
  writer.close();
  EXPECT_THAT(readRows(file("2023-01-15", "00")),
              ElementsAre(Row{m.time, 3, 23, 42, m.from, m.text}));
  EXPECT_EQ(readFileBytes(dir / "2023-01-15" / "hpf"), "24");
  // The texts are stored as TEXT, not as BLOBs.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(migrel::toUtf8(file("2023-01-15", "00")).c_str(), &db,
                            SQLITE_OPEN_READONLY, nullptr),
            SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, "SELECT typeof(Frm), typeof(Msg) FROM Syslogs", -1, &stmt, nullptr);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), "text");
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)), "text");
  sqlite3_finalize(stmt);
  sqlite3_close_v2(db);
}

TEST_F(WriterTest, KeysRunOnFromEqualTimesAndSkipTakenKeys) {
  open();
  const std::int64_t t = utcMicros(2023, 1, 15, 10);
  for (std::int64_t time : {t, t, t, t + 1, t + 100, t + 1}) {
    ASSERT_TRUE(writer.write(message(time)));
  }
  writer.close();
  // The last message is older than the sequence at t + 100: it starts one of its
  // own at t + 1 and climbs past the keys t + 1 .. t + 3 that are taken.
  EXPECT_THAT(keys(file("2023-01-15", "00")), ElementsAre(t, t + 1, t + 2, t + 3, t + 4, t + 100));
}

TEST_F(WriterTest, KeySequenceCarriesAcrossFilesAndReopening) {
  settings.hoursPerFile = 1;
  open();
  const std::int64_t t = utcMicros(2023, 1, 15, 10, 59, 59) + 999999;  // last microsecond of 10:00
  ASSERT_TRUE(writer.write(message(t)));
  ASSERT_TRUE(writer.write(message(t)));  // key t + 1 lies in the next hour, but the row stays here
  writer.close();
  open();
  // The sequence t .. t + 1 goes on: key t + 2, in the file of the message's own hour.
  ASSERT_TRUE(writer.write(message(t + 1)));
  writer.close();
  EXPECT_THAT(keys(file("2023-01-15", "10")), ElementsAre(t, t + 1));
  EXPECT_THAT(keys(file("2023-01-15", "11")), ElementsAre(t + 2));
}

TEST_F(WriterTest, GivesUpAfterAThousandTakenKeys) {
  const fs::path f = file("2023-01-15", "00");
  const std::int64_t t = utcMicros(2023, 1, 15, 10);
  {
    // A file whose keys t .. t + 1000 are all taken.
    fs::create_directories(f.parent_path());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(migrel::toUtf8(f).c_str(), &db), SQLITE_OK);
    for (const char* sql : kDataFileSchema) ASSERT_EQ(execWithRetry(db, sql), SQLITE_OK);
    const std::string fill = fmt::format(
        "WITH RECURSIVE k(x) AS (SELECT {0} UNION ALL SELECT x + 1 FROM k WHERE x < {0} + 1000) "
        "INSERT INTO Syslogs(Tm) SELECT x FROM k;",
        t);
    ASSERT_EQ(execWithRetry(db, fill.c_str()), SQLITE_OK);
    sqlite3_close(db);
  }
  open();
  LogCapture log;
  EXPECT_FALSE(writer.write(message(t)));
  EXPECT_THAT(log.texts(),
              ::testing::Contains("[Writer] Failed to write syslog message to file. Error 19: "
                                  "constraint failed"));
  EXPECT_TRUE(writer.write(message(t + 1001)));
}

TEST_F(WriterTest, CommitsTheFirstWriteAfterTheFlushInterval) {
  open();
  const fs::path f = file("2023-01-15", "00");
  const std::int64_t t = utcMicros(2023, 1, 15, 10);
  ASSERT_TRUE(writer.write(message(t)));  // BEGIN at 0 ms
  clock->advance(500ms);
  ASSERT_TRUE(writer.write(message(t + 10)));
  EXPECT_THAT(readRows(f), IsEmpty());
  clock->advance(1600ms);  // 2100 ms after the BEGIN
  ASSERT_TRUE(writer.write(message(t + 20)));
  EXPECT_EQ(readRows(f).size(), 3u);
  EXPECT_THAT(readStats(f), ElementsAre(Pair(6, 3), Pair(14, 3)));

  // A transaction left open by silence stays open until the next write.
  ASSERT_TRUE(writer.write(message(t + 30)));  // new BEGIN
  clock->advance(500ms);
  ASSERT_TRUE(writer.write(message(t + 40)));
  clock->advance(1h);
  EXPECT_EQ(readRows(f).size(), 3u);
  ASSERT_TRUE(writer.write(message(t + 50)));
  EXPECT_EQ(readRows(f).size(), 6u);
  EXPECT_THAT(readStats(f), ElementsAre(Pair(6, 6), Pair(14, 6)));
}

TEST_F(WriterTest, ExactlyTheFlushIntervalIsDue) {
  open();
  const fs::path f = file("2023-01-15", "00");
  ASSERT_TRUE(writer.write(message(utcMicros(2023, 1, 15, 10))));
  clock->advance(1999ms);
  ASSERT_TRUE(writer.write(message(utcMicros(2023, 1, 15, 11))));
  EXPECT_THAT(readRows(f), IsEmpty());
  clock->advance(1ms);
  ASSERT_TRUE(writer.write(message(utcMicros(2023, 1, 15, 12))));
  EXPECT_EQ(readRows(f).size(), 3u);
}

TEST_F(WriterTest, ADayChangeClosesCreatesAndLogsInOrder) {
  open();
  ASSERT_TRUE(writer.write(message(utcMicros(2023, 1, 15, 23))));
  LogCapture log;
  ASSERT_TRUE(writer.write(message(utcMicros(2023, 1, 16, 0, 5))));
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 3u) << ::testing::PrintToString(log.texts());
  EXPECT_EQ(lines[0].text, "[Writer] File has been closed: " + file("2023-01-15", "00").string());
  EXPECT_EQ(lines[1].text,
            "[Writer] Folder has been created (hpf=24): " + (dir / "2023-01-16").string());
  EXPECT_EQ(lines[2].text, "[Writer] File has been created: " + file("2023-01-16", "00").string());
  for (const auto& line : lines) EXPECT_EQ(line.level, spdlog::level::debug);
  // The closed file was committed when it was left.
  EXPECT_EQ(readRows(file("2023-01-15", "00")).size(), 1u);
}

// Every file the writer leaves is listed once per leaving, in order: for
// another period, for an earlier period it comes back to, and at close.
TEST_F(WriterTest, LeftFilesAreListedInTheOrderTheyWereLeft) {
  settings.hoursPerFile = 1;
  open();
  EXPECT_THAT(writer.takeLeftFiles(), IsEmpty());
  ASSERT_TRUE(writer.write(message(utcMicros(2023, 1, 15, 10))));
  ASSERT_TRUE(writer.write(message(utcMicros(2023, 1, 15, 11))));
  ASSERT_TRUE(writer.write(message(utcMicros(2023, 1, 15, 10, 30))));
  EXPECT_THAT(writer.takeLeftFiles(),
              ElementsAre(file("2023-01-15", "10"), file("2023-01-15", "11")));
  ASSERT_TRUE(writer.write(message(utcMicros(2023, 1, 15, 10, 40))));
  EXPECT_THAT(writer.takeLeftFiles(), IsEmpty());
  writer.close();
  EXPECT_THAT(writer.takeLeftFiles(), ElementsAre(file("2023-01-15", "10")));
}

// A bulk load finishes the files it leaves on a thread of its own: a file is
// listed as left only once finished -- with both indexes, every row in the
// file itself, its -wal empty -- in the order the files were left, and a
// file entered again right after it was left is written on once finished.
TEST_F(WriterTest, BulkLoadListsLeftFilesOnlyOnceFinished) {
  settings.hoursPerFile = 1;
  settings.runsRetention = false;
  settings.bulkLoad = true;
  LogCapture warnings(spdlog::level::warn);
  ASSERT_TRUE(writer.open(settings, findTimeZone("Etc/UTC")));
  const int hours[] = {10, 11, 10, 12, 10, 11, 13, 10};
  std::vector<fs::path> left;
  std::vector<fs::path> listed;
  // (Not the file the writer has entered again: it holds it exclusively.)
  auto takeLeft = [&](const fs::path& open) {
    for (const fs::path& f : writer.takeLeftFiles()) {
      listed.push_back(f);
      if (f == open) continue;
      SCOPED_TRACE(f);
      const std::vector<std::string> schema = writer_test::readSchema(f);
      EXPECT_EQ(std::count_if(schema.begin(), schema.end(),
                              [](const std::string& e) { return e.starts_with("index By"); }),
                2);
      EXPECT_EQ(fs::file_size(fs::path(f.string() + "-wal")), 0u);
    }
  };
  std::map<int, std::size_t> written;
  for (std::size_t step = 0; step < std::size(hours); ++step) {
    const int hour = hours[step];
    if (step > 0) left.push_back(file("2023-01-15", std::to_string(hours[step - 1])));
    std::vector<SyslogMessage> messages;
    for (int i = 0; i < 300; ++i) {
      const auto second = static_cast<int>(written[hour]++);
      messages.push_back(message(utcMicros(2023, 1, 15, hour, second / 60, second % 60), "m",
                                 1 + i % 3, static_cast<std::uint8_t>(i % 8)));
    }
    std::span<const SyslogMessage> rest(messages);
    while (!rest.empty()) {
      const StorageWriter::StretchOutcome outcome = writer.writeStretch(rest);
      ASSERT_FALSE(outcome.failed);
      rest = rest.subspan(outcome.stored);
    }
    takeLeft(file("2023-01-15", std::to_string(hour)));
  }
  writer.close();
  left.push_back(file("2023-01-15", "10"));
  takeLeft({});
  EXPECT_THAT(listed, ElementsAreArray(left));
  EXPECT_THAT(writer.fileFailures(), IsEmpty());
  EXPECT_THAT(warnings.texts(), IsEmpty());
  for (const auto& [hour, count] : written) {
    EXPECT_EQ(readRows(file("2023-01-15", std::to_string(hour))).size(), count) << hour;
  }
}

TEST_F(WriterTest, LogsItsLifecycleAtDebugLevel) {
  LogCapture log;
  settings.maxStorageGB = 7;
  settings.retentionDays = 9;
  open();
  ASSERT_TRUE(writer.write(message(utcMicros(2023, 1, 15, 10))));
  writer.close();
  EXPECT_THAT(
      log.texts(),
      ElementsAre("[Writer] Storage is limited to 7 GB and/or 9 days. Force flush every "
                  "2000 ms.",
                  "[Writer] Storage contains 0 file(s), 0 MB",
                  "[Writer] Folder has been created (hpf=24): " + (dir / "2023-01-15").string(),
                  "[Writer] File has been created: " + file("2023-01-15", "00").string(),
                  "[Writer] File has been closed: " + file("2023-01-15", "00").string(),
                  "[Writer] Storage has been closed: " + dir.path().string()));
  for (const auto& line : log.lines()) EXPECT_EQ(line.level, spdlog::level::debug);
}

TEST_F(WriterTest, HoursPerFileEightPutsTheLastMinuteOfTheDayInTheSixteenHourFile) {
  settings.hoursPerFile = 8;
  open();
  ASSERT_TRUE(writer.write(message(utcMicros(2023, 1, 15, 23, 59))));
  ASSERT_TRUE(writer.write(message(utcMicros(2023, 1, 15, 0, 0))));
  writer.close();
  EXPECT_EQ(readRows(file("2023-01-15", "16")).size(), 1u);
  EXPECT_EQ(readRows(file("2023-01-15", "00")).size(), 1u);
  EXPECT_EQ(readFileBytes(dir / "2023-01-15" / "hpf"), "8");
}

TEST_F(WriterTest, AnExistingFolderKeepsItsOwnHoursPerFile) {
  fs::create_directories(dir / "2023-01-15");
  std::ofstream(dir / "2023-01-15" / "hpf") << "24";
  settings.hoursPerFile = 1;
  open();
  LogCapture log;
  ASSERT_TRUE(writer.write(message(utcMicros(2023, 1, 15, 3))));
  ASSERT_TRUE(writer.write(message(utcMicros(2023, 1, 15, 5))));
  ASSERT_TRUE(writer.write(message(utcMicros(2023, 1, 16, 5))));  // a new folder gets hpf 1
  writer.close();
  EXPECT_EQ(log.texts()[0],
            "[Writer] Folder has been opened (hpf=24): " + (dir / "2023-01-15").string());
  EXPECT_EQ(readRows(file("2023-01-15", "00")).size(), 2u);
  EXPECT_EQ(readRows(file("2023-01-16", "05")).size(), 1u);
  EXPECT_EQ(readFileBytes(dir / "2023-01-16" / "hpf"), "1");
}

TEST_F(WriterTest, ReopeningAnEarlierPeriodContinuesItsStoredCounts) {
  settings.hoursPerFile = 1;
  open();
  ASSERT_TRUE(writer.write(message(utcMicros(2023, 1, 15, 10, 1), "a", 3, 4)));
  ASSERT_TRUE(writer.write(message(utcMicros(2023, 1, 15, 10, 2), "b", 3, 4)));
  ASSERT_TRUE(writer.write(message(utcMicros(2023, 1, 15, 11, 0), "c", 3, 4)));
  LogCapture log;
  ASSERT_TRUE(writer.write(message(utcMicros(2023, 1, 15, 10, 3), "d", 3, 4)));
  writer.close();
  EXPECT_EQ(log.texts()[1], "[Writer] File has been opened: " + file("2023-01-15", "10").string());
  EXPECT_THAT(readStats(file("2023-01-15", "10")), ElementsAre(Pair(4, 3), Pair(28, 3)));
  EXPECT_THAT(readStats(file("2023-01-15", "11")), ElementsAre(Pair(4, 1), Pair(28, 1)));
}

TEST_F(WriterTest, OriginatorZeroCountsTwiceUnderTheSeverityTotal) {
  open();
  ASSERT_TRUE(writer.write(message(utcMicros(2023, 1, 15, 10), "x", 0, 3)));
  ASSERT_TRUE(writer.write(message(utcMicros(2023, 1, 15, 10), "y", 2, 3)));
  writer.close();
  EXPECT_THAT(readStats(file("2023-01-15", "00")), ElementsAre(Pair(3, 3), Pair(19, 1)));
}

TEST_F(WriterTest, FilesFollowWallClockHoursAcrossClockChanges) {
  settings.hoursPerFile = 1;
  open("Europe/Berlin");
  // Spring: 01:30 CET, then 03:00 CEST (02:00 does not exist).
  ASSERT_TRUE(writer.write(message(utcMicros(2023, 3, 26, 0, 30))));
  ASSERT_TRUE(writer.write(message(utcMicros(2023, 3, 26, 1, 0))));
  // Autumn: both passes of 02:30 go to the 02 file; 03:00 CET to the next.
  ASSERT_TRUE(writer.write(message(utcMicros(2023, 10, 29, 0, 30), "first pass")));
  ASSERT_TRUE(writer.write(message(utcMicros(2023, 10, 29, 1, 30), "second pass")));
  ASSERT_TRUE(writer.write(message(utcMicros(2023, 10, 29, 2, 0))));
  writer.close();
  EXPECT_EQ(readRows(file("2023-03-26", "01")).size(), 1u);
  EXPECT_FALSE(fs::exists(file("2023-03-26", "02")));
  EXPECT_EQ(readRows(file("2023-03-26", "03")).size(), 1u);
  std::vector<std::string> texts;
  for (const Row& r : readRows(file("2023-10-29", "02"))) texts.push_back(r.msg);
  EXPECT_THAT(texts, ElementsAre("first pass", "second pass"));
  EXPECT_EQ(readRows(file("2023-10-29", "03")).size(), 1u);
}

// Clocks that go back by two hours, or at a time that is not a whole local
// hour: the later pass reaches into the hour before the one it came from.
TEST_F(WriterTest, FilesFollowWallClockHoursWhenClocksGoBackByOtherThanAnHour) {
  settings.hoursPerFile = 1;
  struct Case {
    const char* zone;
    std::int64_t before;  // a message just before the change ...
    const char* beforeDay;
    const char* beforeHour;
    std::int64_t after;  // ... and one just after it
    const char* afterDay;
    const char* afterHour;
  };
  const Case cases[] = {
      // Troll, 01:00 UTC: 03:00 (+02) goes back to 01:00 (+00).
      {"Antarctica/Troll", utcMicros(2023, 10, 29, 0, 30), "2023-10-29", "02",
       utcMicros(2023, 10, 29, 1, 30), "2023-10-29", "01"},
      // Chatham, 14:00 UTC: 03:45 (+13:45) goes back to 02:45 (+12:45).
      {"Pacific/Chatham", utcMicros(2023, 4, 1, 13, 30), "2023-04-02", "03",
       utcMicros(2023, 4, 1, 14, 5), "2023-04-02", "02"},
      // St. John's, 02:31 UTC: 00:01 (-2:30) goes back to 23:01 (-3:30) of the day before.
      {"America/St_Johns", utcMicros(2010, 11, 7, 2, 30, 30), "2010-11-07", "00",
       utcMicros(2010, 11, 7, 2, 31, 30), "2010-11-06", "23"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zone);
    open(c.zone);
    ASSERT_TRUE(writer.write(message(c.before, "before")));
    ASSERT_TRUE(writer.write(message(c.after, "after")));
    writer.close();
    EXPECT_THAT(texts(file(c.beforeDay, c.beforeHour)), ElementsAre("before"));
    EXPECT_THAT(texts(file(c.afterDay, c.afterHour)), ElementsAre("after"));
  }
}

// Every message of a sweep across offset changes lands in the file named after
// its own wall-clock hour, computed here directly from the offset in force.
TEST_F(WriterTest, EveryMessageAroundOffsetChangesLandsInItsOwnHoursFile) {
  settings.hoursPerFile = 1;
  struct Case {
    const char* zone;
    std::int64_t change;  // an instant at which the zone changes its offset
  };
  const Case cases[] = {
      {"Europe/Berlin", utcMicros(2023, 10, 29, 1)},
      {"Europe/Berlin", utcMicros(2023, 3, 26, 1)},
      {"Antarctica/Troll", utcMicros(2023, 10, 29, 1)},
      {"Antarctica/Troll", utcMicros(2023, 3, 26, 1)},
      {"Pacific/Chatham", utcMicros(2023, 4, 1, 14)},
      {"Pacific/Chatham", utcMicros(2023, 9, 23, 14)},
      {"America/St_Johns", utcMicros(2010, 11, 7, 2, 31)},
      {"Australia/Lord_Howe", utcMicros(2023, 4, 1, 15)},
  };
  constexpr std::int64_t kStep = 60 * 1000000LL - 1;  // one message in every minute
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.zone << " @" << c.change);
    TempDir storage;
    settings.storageFolder = storage.path();
    open(c.zone);
    const date::time_zone& zone = *findTimeZone(c.zone);
    std::map<std::string, std::vector<std::int64_t>> expected;  // file name -> times
    for (std::int64_t t = c.change - 3 * kMicrosecondsPerHour;
         t < c.change + 3 * kMicrosecondsPerHour; t += kStep) {
      ASSERT_TRUE(writer.write(message(t)));
      const std::int32_t hour = writer_test::wallClockHour(t, zone);
      expected[dayFolderName(static_cast<std::int32_t>(floorDiv(hour, 24))) + "/" +
               dataFileName(hour)]
          .push_back(t);
    }
    writer.close();
    std::map<std::string, std::vector<std::int64_t>> stored;
    for (const StorageFileInfo& f : scanStorageFiles(zone, storage.path())) {
      const std::string name =
          f.path.parent_path().filename().string() + "/" + f.path.filename().string();
      for (const Row& r : readRows(f.path)) stored[name].push_back(r.tm);
    }
    EXPECT_EQ(stored, expected);
  }
}

TEST_F(WriterTest, HalfHourAndQuarterHourZonesAndTimesBefore1970) {
  settings.hoursPerFile = 1;
  open("Australia/Lord_Howe");
  ASSERT_TRUE(writer.write(message(utcMicros(2023, 4, 1, 14, 45))));  // 01:45 +11
  ASSERT_TRUE(writer.write(message(utcMicros(2023, 4, 1, 15, 15))));  // 01:45 +10:30
  writer.close();
  EXPECT_EQ(readRows(file("2023-04-02", "01")).size(), 2u);

  open("Asia/Kathmandu");
  ASSERT_TRUE(writer.write(message(utcMicros(2023, 1, 14, 23, 14))));  // 04:59 +5:45
  ASSERT_TRUE(writer.write(message(utcMicros(2023, 1, 14, 23, 15))));  // 05:00
  writer.close();
  EXPECT_EQ(readRows(file("2023-01-15", "04")).size(), 1u);
  EXPECT_EQ(readRows(file("2023-01-15", "05")).size(), 1u);

  open("Etc/UTC");
  ASSERT_TRUE(writer.write(message(-1)));
  writer.close();
  EXPECT_EQ(readRows(file("1969-12-31", "23")).size(), 1u);
}

TEST_F(WriterTest, LogsOneLinePerDistinctWriteErrorAndTheRecovery) {
  const fs::path f = file("2023-01-15", "00");
  {
    // A file whose triggers refuse severity 7 (a constraint) and fail
    // severity 5 with a runtime error.
    fs::create_directories(f.parent_path());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(migrel::toUtf8(f).c_str(), &db), SQLITE_OK);
    for (const char* sql : kDataFileSchema) ASSERT_EQ(execWithRetry(db, sql), SQLITE_OK);
    ASSERT_EQ(execWithRetry(db,
                            "CREATE TRIGGER r7 BEFORE INSERT ON Syslogs WHEN NEW.Sev = 7 BEGIN "
                            "SELECT RAISE(ABORT, 'refused'); END;"
                            "CREATE TRIGGER r5 BEFORE INSERT ON Syslogs WHEN NEW.Sev = 5 BEGIN "
                            "SELECT abs(-9223372036854775807 - 1); END;"),
              SQLITE_OK);
    sqlite3_close(db);
  }
  open();
  const std::int64_t t = utcMicros(2023, 1, 15, 10);
  ASSERT_TRUE(writer.write(message(t, "first", 1, 1)));
  LogCapture log;
  EXPECT_FALSE(writer.write(message(t, "a", 1, 7)));
  EXPECT_FALSE(writer.write(message(t, "b", 1, 7)));
  EXPECT_FALSE(writer.write(message(t, "c", 1, 5)));
  EXPECT_FALSE(writer.write(message(t, "d", 1, 5)));
  EXPECT_TRUE(writer.write(message(t, "e", 1, 1)));
  EXPECT_TRUE(writer.write(message(t, "f", 1, 1)));
  EXPECT_FALSE(writer.write(message(t, "g", 1, 7)));
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 4u) << ::testing::PrintToString(log.texts());
  EXPECT_EQ(lines[0].text,
            "[Writer] Failed to write syslog message to file. Error 19: constraint failed");
  EXPECT_EQ(lines[1].text,
            "[Writer] Failed to write syslog message to file. Error 1: SQL logic error");
  EXPECT_EQ(lines[2].text, "[Writer] Syslog message has been written to file (error recovery).");
  EXPECT_EQ(lines[3].text, lines[0].text);
  EXPECT_EQ(lines[0].level, spdlog::level::err);
  EXPECT_EQ(lines[1].level, spdlog::level::err);
  EXPECT_EQ(lines[2].level, spdlog::level::debug);
  writer.close();
  EXPECT_EQ(readRows(f).size(), 3u);
}

TEST_F(WriterTest, AFailedCommitFailsItsWriteAndCountsTheAbandonedMessages) {
  open();
  const fs::path f = file("2023-01-15", "00");
  const std::int64_t t = utcMicros(2023, 1, 15, 10);
  ASSERT_TRUE(writer.write(message(t)));
  clock->advance(500ms);
  ASSERT_TRUE(writer.write(message(t + 1)));
  faults.failCommitsInserting("Syslogs");
  clock->advance(2000ms);
  LogCapture log;
  EXPECT_FALSE(writer.write(message(t + 2)));  // its commit fails: all three are lost
  EXPECT_EQ(writer.abandonedMessages(), 2u);   // the two that had been reported as stored
  // Stored messages 0 and 1 (t, t + 1): the two before the third write.
  EXPECT_THAT(writer.abandonedRuns(), ElementsAre(StorageWriter::AbandonedRun{2, 2}));
  EXPECT_EQ(writer.storedMessages(), 2u);
  EXPECT_EQ(log.lines()[0].text,
            "[Writer] Failed to commit transaction. Error 19: constraint failed");
  EXPECT_EQ(log.lines()[0].level, spdlog::level::err);
  EXPECT_THAT(log.texts(), ::testing::Contains("[Writer] File has been closed: " + f.string()));

  faults.failCommitsInserting("");
  ASSERT_TRUE(writer.write(message(t + 3)));  // reopens the file
  writer.close();
  EXPECT_THAT(keys(f), ElementsAre(t + 3));
  EXPECT_THAT(readStats(f), ElementsAre(Pair(6, 1), Pair(14, 1)));
  EXPECT_EQ(writer.abandonedMessages(), 2u);
}

// An interrupted (or full, or failed I/O) insertion makes SQLite roll back the
// whole transaction: the messages written before it in that transaction are
// lost, and neither their rows nor their counts may reach the file.
TEST_F(WriterTest, AnInsertionThatRollsBackTheTransactionAbandonsItsEarlierMessages) {
  open();
  const fs::path f = file("2023-01-15", "00");
  const std::int64_t t = utcMicros(2023, 1, 15, 10);
  ASSERT_TRUE(writer.write(message(t)));
  faults.interruptNextStatement();
  LogCapture log;
  EXPECT_FALSE(writer.write(message(t + 10)));
  EXPECT_EQ(writer.abandonedMessages(), 1u);  // t went down with the transaction
  EXPECT_THAT(writer.abandonedRuns(), ElementsAre(StorageWriter::AbandonedRun{1, 1}));
  EXPECT_EQ(writer.pendingMessages(), 0u);
  EXPECT_THAT(log.texts(),
              ElementsAre("[Writer] Failed to write syslog message to file. Error 9: interrupted",
                          "[Writer] The transaction has been rolled back; 1 message(s) written "
                          "before are lost."));

  EXPECT_TRUE(writer.write(message(t + 20)));  // begins a new transaction
  EXPECT_EQ(writer.pendingMessages(), 1u);
  clock->advance(2500ms);
  EXPECT_TRUE(writer.write(message(t + 30)));  // due: commits t + 20 and t + 30
  EXPECT_EQ(writer.pendingMessages(), 0u);
  EXPECT_THAT(keys(f), ElementsAre(t + 20, t + 30));
  EXPECT_THAT(readStats(f), ElementsAre(Pair(6, 2), Pair(14, 2)));
  writer.close();
  EXPECT_THAT(keys(f), ElementsAre(t + 20, t + 30));
  EXPECT_THAT(readStats(f), ElementsAre(Pair(6, 2), Pair(14, 2)));
  EXPECT_EQ(writer.abandonedMessages(), 1u);
}

TEST_F(WriterTest, ARolledBackTransactionLeavesNothingToCommitAtClose) {
  settings.hoursPerFile = 1;
  open();
  const fs::path f = file("2023-01-15", "10");
  ASSERT_TRUE(writer.write(message(utcMicros(2023, 1, 15, 10, 1), "a", 3, 4)));
  clock->advance(2500ms);
  ASSERT_TRUE(writer.write(message(utcMicros(2023, 1, 15, 10, 2), "b", 3, 4)));  // committed
  ASSERT_TRUE(writer.write(message(utcMicros(2023, 1, 15, 10, 3), "c", 3, 4)));
  ASSERT_TRUE(writer.write(message(utcMicros(2023, 1, 15, 10, 4), "d", 3, 4)));
  faults.interruptNextStatement();
  EXPECT_FALSE(writer.write(message(utcMicros(2023, 1, 15, 10, 5), "e", 3, 4)));
  LogCapture log;
  writer.close();
  EXPECT_THAT(log.texts(), ::testing::Not(::testing::Contains(::testing::HasSubstr("commit"))));
  EXPECT_EQ(writer.abandonedMessages(), 2u);  // c and d
  EXPECT_THAT(writer.abandonedRuns(), ElementsAre(StorageWriter::AbandonedRun{4, 2}));
  EXPECT_THAT(texts(f), ElementsAre("a", "b"));
  EXPECT_THAT(readStats(f), ElementsAre(Pair(4, 2), Pair(28, 2)));

  // Counting goes on from what the file holds.
  open();
  ASSERT_TRUE(writer.write(message(utcMicros(2023, 1, 15, 10, 6), "f", 3, 4)));
  writer.close();
  EXPECT_THAT(texts(f), ElementsAre("a", "b", "f"));
  EXPECT_THAT(readStats(f), ElementsAre(Pair(4, 3), Pair(28, 3)));
}

TEST_F(WriterTest, AFailedCommitAtAFileChangeOrAtCloseIsCountedToo) {
  settings.hoursPerFile = 1;
  open();
  ASSERT_TRUE(writer.write(message(utcMicros(2023, 1, 15, 10))));
  ASSERT_TRUE(writer.write(message(utcMicros(2023, 1, 15, 10, 30))));
  faults.failCommitsInserting("Syslogs");
  ASSERT_TRUE(writer.write(message(utcMicros(2023, 1, 15, 11))));  // leaves the 10 file
  EXPECT_EQ(writer.abandonedMessages(), 2u);
  writer.close();  // the 11 file's commit fails as well
  EXPECT_EQ(writer.abandonedMessages(), 3u);
  // The two before the 11 file's message, then that one, the last stored.
  EXPECT_THAT(writer.abandonedRuns(),
              ElementsAre(StorageWriter::AbandonedRun{2, 2}, StorageWriter::AbandonedRun{3, 1}));
  faults.failCommitsInserting("");
  EXPECT_THAT(readRows(file("2023-01-15", "10")), IsEmpty());
  EXPECT_THAT(readRows(file("2023-01-15", "11")), IsEmpty());
}

TEST_F(WriterTest, AfterAFailedBeginTheCountsAreSavedWhenTheFileCloses) {
  settings.hoursPerFile = 1;
  fs::create_directories(dir / "2023-01-15");
  std::ofstream(dir / "2023-01-15" / "hpf") << "1";
  for (const char* hour : {"10", "11"}) {
    // The files exist before BEGIN is denied: creating them needs a BEGIN too.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(migrel::toUtf8(file("2023-01-15", hour)).c_str(), &db), SQLITE_OK);
    for (const char* sql : kDataFileSchema) ASSERT_EQ(execWithRetry(db, sql), SQLITE_OK);
    sqlite3_close(db);
  }
  faults.denyBegin(true);
  open();
  LogCapture log;
  const fs::path f10 = file("2023-01-15", "10");
  ASSERT_TRUE(writer.write(message(utcMicros(2023, 1, 15, 10, 1), "a", 2, 3)));
  ASSERT_TRUE(writer.write(message(utcMicros(2023, 1, 15, 10, 2), "b", 2, 3)));
  clock->advance(5s);
  ASSERT_TRUE(writer.write(message(utcMicros(2023, 1, 15, 10, 3), "c", 2, 3)));
  // Each row is committed on its own; the counts wait for the file's close.
  EXPECT_EQ(readRows(f10).size(), 3u);
  EXPECT_THAT(readStats(f10), IsEmpty());
  const auto texts = log.texts();
  EXPECT_EQ(std::count(texts.begin(), texts.end(),
                       "[Writer] Failed to begin transaction. Error 23: authorization denied"),
            1);  // tried once per file, not per message

  ASSERT_TRUE(writer.write(message(utcMicros(2023, 1, 15, 11), "d", 2, 3)));
  EXPECT_THAT(readStats(f10), ElementsAre(Pair(3, 3), Pair(19, 3)));
  faults.denyBegin(false);
  writer.close();
  EXPECT_THAT(readStats(file("2023-01-15", "11")), ElementsAre(Pair(3, 1), Pair(19, 1)));
}

TEST_F(WriterTest, AMissingStorageFolderFailsTheWrite) {
  settings.storageFolder = dir / "absent";
  open();
  LogCapture log;
  EXPECT_FALSE(writer.write(message(utcMicros(2023, 1, 15, 10))));
  const std::string folder = toUtf8(dir / "absent" / "2023-01-15");
  const std::error_code missing = migrel::test::creatingAFolderInAMissingFolderError();
  EXPECT_THAT(log.texts(),
              ElementsAre(fmt::format("[Writer] Failed to create folder: {}. Error {}: {}", folder,
                                      missing.value(), missing.message())));
  fs::create_directories(dir / "absent");
  EXPECT_TRUE(writer.write(message(utcMicros(2023, 1, 15, 10))));
}

TEST_F(WriterTest, AnUnopenableDataFileIsReportedAndRetried) {
  // A folder in the place of the data file cannot be opened as a database.
  fs::create_directories(file("2023-01-15", "00"));
  open();
  LogCapture log;
  EXPECT_FALSE(writer.write(message(utcMicros(2023, 1, 15, 10))));
  ASSERT_FALSE(log.texts().empty());
  EXPECT_EQ(log.texts().back(),
            "[Writer] Failed to open file: " + file("2023-01-15", "00").string() +
                ". Error 14: unable to open database file");
  fs::remove(file("2023-01-15", "00"));
  EXPECT_TRUE(writer.write(message(utcMicros(2023, 1, 15, 10))));
}

// Every file of `folder` with its bytes.
std::map<std::string, std::string> filesIn(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
    files[e.path().filename().string()] = readFileBytes(e.path());
  }
  return files;
}

// A day folder or data file replaced by a symbolic link while the writer
// runs is never written through: the write fails, and the failure of the
// data file names the link. The writer left the file and came back to it.
TEST_F(WriterTest, ADayFolderOrDataFileReplacedByALinkIsNotWrittenThrough) {
  if (!migrel::test::canMakeSymlinks()) GTEST_SKIP() << "this system makes no symbolic links";
  TempDir outside;
  const fs::path folder = dir / "2023-01-15";
  const fs::path f = file("2023-01-15", "00");
  struct Case {
    const char* name;
    std::function<void()> replace;
    FileFailure::Step step;
    std::string cause;
  };
  const Case cases[] = {
      {"day folder",
       [&] {
         fs::remove_all(folder);
         fs::create_directory_symlink(outside.path(), folder);
       },
       FileFailure::Step::kCreate,
       "its day folder " + folder.string() + " is a symbolic link, which is not followed"},
      {"data file",
       [&] {
         fs::copy_file(f, outside / "copy.zrd");
         fs::remove(f);
         fs::create_symlink(outside / "copy.zrd", f);
       },
       FileFailure::Step::kOpen, "it is a symbolic link, which is not followed"},
      {"dangling link",
       [&] {
         fs::remove(f);
         fs::create_symlink(outside / "new.zrd", f);
       },
       FileFailure::Step::kOpen, "it is a symbolic link, which is not followed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const fs::directory_entry& e : fs::directory_iterator(outside.path())) fs::remove(e);
    open();
    ASSERT_TRUE(writer.write(message(utcMicros(2023, 1, 15, 10))));
    ASSERT_TRUE(writer.write(message(utcMicros(2023, 1, 16, 10))));  // leaves the file
    c.replace();
    const auto before = filesIn(outside.path());
    LogCapture log;
    EXPECT_FALSE(writer.write(message(utcMicros(2023, 1, 15, 11))));
    ASSERT_FALSE(writer.fileFailures().empty());
    EXPECT_EQ(writer.fileFailures().back(), (FileFailure{f, c.step, SQLITE_CANTOPEN, c.cause}));
    ASSERT_FALSE(log.texts().empty());
    EXPECT_THAT(log.texts().back(), ::testing::HasSubstr(f.string()));
    writer.close();
    EXPECT_EQ(filesIn(outside.path()), before);
    fs::remove_all(folder);
    fs::remove_all(dir / "2023-01-16");
  }
}

// The storage folder held by the caller and then moved away, or replaced by
// a link, between two data files: the next data file is refused, its
// failure naming the storage folder as replaced, and nothing is created or
// written through the link. A path that leads to the folder again is used.
TEST_F(WriterTest, AHeldStorageFolderReplacedBetweenTwoDataFilesIsNotWrittenThrough) {
  if (!migrel::test::canMakeSymlinks()) GTEST_SKIP() << "this system makes no symbolic links";
  TempDir outside;
  const fs::path storage = dir / "storage";
  const fs::path moved = dir / "moved";
  fs::create_directory(storage);
  migrel::HeldFolder held;
  ASSERT_FALSE(held.hold(storage));
  settings.storageFolder = storage;
  settings.heldStorageFolder = &held;
  open();
  ASSERT_TRUE(writer.write(message(utcMicros(2023, 1, 15, 10))));
  fs::rename(storage, moved);
  fs::create_directory_symlink(outside.path(), storage);
  // What the first file's closing would remove through the path.
  const fs::path bait = outside / "2023-01-15" / "2023-01-15-00.zrd-shm";
  fs::create_directory(bait.parent_path());
  std::ofstream(bait) << "not ours";
  LogCapture log;
  EXPECT_FALSE(writer.write(message(utcMicros(2023, 1, 16, 10))));
  const fs::path second = storage / "2023-01-16" / "2023-01-16-00.zrd";
  ASSERT_FALSE(writer.fileFailures().empty());
  EXPECT_EQ(writer.fileFailures().back(),
            (FileFailure{second, FileFailure::Step::kCreate, SQLITE_CANTOPEN,
                         "the storage folder " + storage.string() +
                             " has been replaced since the writing began (moved, removed or "
                             "swapped for a link), and what its path leads to now is not "
                             "written into"}));
  ASSERT_FALSE(log.texts().empty());
  EXPECT_THAT(log.texts().back(), ::testing::HasSubstr(second.string()));
  EXPECT_EQ(filesIn(bait.parent_path()),
            (std::map<std::string, std::string>{{bait.filename().string(), "not ours"}}));
  fs::remove_all(bait.parent_path());
  EXPECT_TRUE(fs::is_empty(outside.path()));
  // Replaced while SQLite opens the next file (the file itself lies in the
  // folder held, its log would be opened through the link): refused before
  // anything else is opened or written.
  fs::remove(storage);
  fs::rename(moved, storage);
  fs::create_directory(outside / "2023-01-17");
  faults.atNextOpen([&] {
    fs::rename(storage, moved);
    fs::create_directory_symlink(outside.path(), storage);
  });
  EXPECT_FALSE(writer.write(message(utcMicros(2023, 1, 17, 10))));
  EXPECT_EQ(writer.fileFailures().back().cause, writer.fileFailures().front().cause);
  EXPECT_TRUE(fs::is_empty(outside / "2023-01-17"));
  // Back where it was held: written into again.
  fs::remove(storage);
  fs::rename(moved, storage);
  EXPECT_TRUE(writer.write(message(utcMicros(2023, 1, 16, 11))));
  writer.close();
  EXPECT_EQ(texts(storage / "2023-01-15" / "2023-01-15-00.zrd").size(), 1u);
  EXPECT_EQ(texts(second).size(), 1u);
}

// The standard file system, with a flush to disk that is counted and fails
// with `flushError` when one is set.
class FlushCountingFileSystem final : public migrel::test::StandardForwardingFileSystem {
 public:
  std::error_code flushToDisk(const fs::path& entry, const std::set<fs::path>& ahead) override {
    flushed.push_back(entry);
    return flushError ? std::make_error_code(*flushError) : standard().flushToDisk(entry, ahead);
  }

  std::vector<fs::path> flushed;
  std::optional<std::errc> flushError;
};

// A bulk load writes the same rows, Stats and schema as a shared writer,
// with no -shm file beside any data file, and flushes the storage folder to
// disk once, when the writer closes. A flush that fails is a failure of the
// storage folder, a full disk named as such.
TEST_F(WriterTest, ABulkLoadWritesTheSameFilesAndFlushesTheStorageOnceAtClose) {
  struct Case {
    const char* name;
    std::optional<std::errc> flushError;
    int code;
  };
  const Case cases[] = {
      {"flushed", std::nullopt, SQLITE_OK},
      {"flush fails", std::errc::io_error, SQLITE_IOERR_FSYNC},
      {"disk full", std::errc::no_space_on_device, SQLITE_FULL},
  };
  std::vector<SyslogMessage> messages;
  for (int i = 0; i < 60; ++i) {
    messages.push_back(message(utcMicros(2023, 1, 15, i % 3 == 0 ? 10 : 30 + i / 3), "m", 1 + i % 5,
                               static_cast<std::uint8_t>(i % 8)));
  }
  settings.hoursPerFile = 1;
  {
    open();
    for (const SyslogMessage& m : messages) ASSERT_TRUE(writer.write(m));
    writer.close();
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir bulkDir;
    FlushCountingFileSystem files;
    files.flushError = c.flushError;
    StorageWriter bulk(clock, files);
    WriterSettings bulkSettings = settings;
    bulkSettings.storageFolder = bulkDir.path();
    bulkSettings.runsRetention = false;
    bulkSettings.bulkLoad = true;
    ASSERT_TRUE(bulk.open(bulkSettings, findTimeZone("Etc/UTC")));
    for (const SyslogMessage& m : messages) {
      ASSERT_TRUE(bulk.write(m));
      for (const auto& entry : fs::recursive_directory_iterator(bulkDir.path())) {
        ASSERT_NE(entry.path().extension(), ".zrd-shm") << entry.path();
      }
    }
    EXPECT_THAT(files.flushed, IsEmpty());
    LogCapture log;
    bulk.close();
    EXPECT_THAT(files.flushed, ElementsAre(bulkDir.path()));

    std::vector<std::string> names;
    for (const auto& day : fs::directory_iterator(dir.path())) {
      for (const auto& entry : fs::directory_iterator(day.path())) {
        // (Made by the reads of this test.)
        if (entry.path().string().ends_with("-shm")) continue;
        const fs::path mirrored = bulkDir / day.path().filename() / entry.path().filename();
        names.push_back(entry.path().filename().string());
        ASSERT_TRUE(fs::exists(mirrored)) << mirrored;
        if (entry.path().extension() != ".zrd") continue;
        EXPECT_EQ(readRows(mirrored), readRows(entry.path()));
        EXPECT_EQ(readStats(mirrored), readStats(entry.path()));
        EXPECT_EQ(writer_test::readSchema(mirrored), writer_test::readSchema(entry.path()));
      }
    }
    // Per hour a data file and its -wal, left and entered again and again; an
    // hpf per day.
    EXPECT_EQ(names.size(), 2u * 21u + 3u);
    if (!c.flushError) {
      EXPECT_THAT(bulk.fileFailures(), IsEmpty());
      continue;
    }
    const std::string cause = std::make_error_code(*c.flushError).message();
    EXPECT_THAT(bulk.fileFailures(),
                ElementsAre(FileFailure{bulkDir.path(), FileFailure::Step::kFlush, c.code, cause}));
    EXPECT_THAT(log.texts(), Contains("[Writer] Failed to flush the storage to disk: " +
                                      bulkDir.path().string() + ". " + cause));
  }
}

// The standard file system, but flushing file by file as on Windows: each
// flush of one file is recorded, and the final flush is handed the files
// flushed ahead.
class FlushAheadFileSystem final : public migrel::test::StandardForwardingFileSystem {
 public:
  bool flushesFileByFile() const override { return true; }
  std::error_code flushFile(const fs::path& file) override {
    std::lock_guard lock(mutex);
    flushedFiles.insert(file);
    return {};
  }
  std::error_code flushToDisk(const fs::path&, const std::set<fs::path>& ahead) override {
    passedOver = ahead;
    return {};
  }

  std::mutex mutex;
  std::set<fs::path> flushedFiles;  // guarded by mutex
  std::set<fs::path> passedOver;
};

// Where the final flush goes file by file, a bulk load flushes each data file
// and its -wal file once it is left, and the final flush passes over those:
// every file of the storage, the one entered again included (its last
// leaving hands it over again), the one open at the end too.
TEST_F(WriterTest, ABulkLoadFlushesLeftFilesAheadAndTheFinalFlushPassesOverThem) {
  const auto wal = [](const fs::path& f) { return fs::path(f.string() + "-wal"); };
  const fs::path ten = file("2023-01-15", "10");
  const fs::path eleven = file("2023-01-15", "11");
  const fs::path twelve = file("2023-01-15", "12");
  FlushAheadFileSystem files;
  StorageWriter bulk(clock, files);
  settings.hoursPerFile = 1;
  settings.runsRetention = false;
  settings.bulkLoad = true;
  ASSERT_TRUE(bulk.open(settings, findTimeZone("Etc/UTC")));
  for (const int hour : {10, 11, 10, 12}) {
    ASSERT_TRUE(bulk.write(message(utcMicros(2023, 1, 15, hour))));
  }
  bulk.close();
  const std::set<fs::path> all = {ten, wal(ten), eleven, wal(eleven), twelve, wal(twelve)};
  EXPECT_EQ(files.passedOver, all);
  EXPECT_EQ(files.flushedFiles, all);
  EXPECT_THAT(bulk.fileFailures(), IsEmpty());
}

// ---- Stretches of messages (writeStretch) ----

// Hands `messages` to writeStretch until each has been looked at; the outcome of
// each message, as write() would have answered it.
std::vector<bool> writeInRuns(StorageWriter& writer, std::span<const SyslogMessage> messages) {
  std::vector<bool> stored;
  while (!messages.empty()) {
    const StorageWriter::StretchOutcome outcome = writer.writeStretch(messages);
    const std::size_t handled = outcome.stored + (outcome.failed ? 1 : 0);
    EXPECT_GT(handled, 0u);
    if (handled == 0) break;
    stored.insert(stored.end(), outcome.stored, true);
    if (outcome.failed) stored.push_back(false);
    messages = messages.subspan(handled);
  }
  return stored;
}

// Everything a storage holds that a reader sees, by path under its folder:
// each data file's rows (in key order), Stats and schema, and each hpf file.
std::map<std::string, std::string> storageContent(const fs::path& folder) {
  std::map<std::string, std::string> content;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(entry.path(), folder).generic_string();
    if (entry.path().extension() == ".zrd") {
      std::string text;
      for (const Row& r : readRows(entry.path())) {
        text += fmt::format("{} {} {} {} {:?} {:?}\n", r.tm, r.sev, r.fac, r.orig, r.frm, r.msg);
      }
      for (const auto& [n, count] : readStats(entry.path()))
        text += fmt::format("N{}={}\n", n, count);
      for (const std::string& line : writer_test::readSchema(entry.path())) text += line + "\n";
      content[name] = text;
    } else if (entry.path().filename() == "hpf") {
      content[name] = readFileBytes(entry.path());
    }
  }
  return content;
}

// What writing a sequence of messages left: each message's outcome, the log,
// the files left, the failures and lost messages, and the storage.
struct WriteTrace {
  std::vector<bool> stored;
  std::vector<std::string> log;
  std::vector<std::string> leftFiles;
  std::vector<std::string> failures;
  std::uint64_t abandoned = 0;
  std::map<std::string, std::string> content;
};

// Writes `messages` into a fresh storage at `folder` (prepared by
// `prepare`), one write() each or in stretches, and closes it. Paths in the log
// and the failures are given under the storage folder, so that two storages
// compare.
WriteTrace writeOneWay(const fs::path& folder, int hoursPerFile, const char* zone,
                       const std::vector<SyslogMessage>& messages, bool inRuns,
                       const std::function<void(const fs::path&)>& prepare) {
  fs::create_directories(folder);
  if (prepare) prepare(folder);
  WriterSettings settings = writer_test::storageSettings(folder);
  settings.hoursPerFile = static_cast<std::uint8_t>(hoursPerFile);
  settings.runsRetention = false;
  StorageWriter writer(std::make_shared<ManualClock>());
  WriteTrace trace;
  {
    LogCapture log;
    writer.open(settings, findTimeZone(zone));
    if (inRuns) {
      trace.stored = writeInRuns(writer, messages);
    } else {
      for (const SyslogMessage& m : messages) trace.stored.push_back(writer.write(m));
    }
    writer.close();
    for (std::string line : log.texts()) {
      for (std::size_t at; (at = line.find(folder.string())) != std::string::npos;) {
        line.replace(at, folder.string().size(), "<storage>");
      }
      trace.log.push_back(line);
    }
  }
  for (const fs::path& left : writer.takeLeftFiles()) {
    trace.leftFiles.push_back(fs::relative(left, folder).generic_string());
  }
  for (const FileFailure& f : writer.fileFailures()) {
    trace.failures.push_back(fmt::format("{} {} {} {}",
                                         fs::relative(f.path, folder).generic_string(),
                                         static_cast<int>(f.step), f.code, f.cause));
  }
  trace.abandoned = writer.abandonedMessages();
  trace.content = storageContent(folder);
  return trace;
}

// Creates the day folder 2023-01-15 (24 hours per file) and its data file
// with the whole schema, then runs `sql` on the file.
void prepareDayFile(const fs::path& folder, const std::string& sql) {
  const fs::path day = folder / "2023-01-15";
  fs::create_directories(day);
  std::ofstream(day / "hpf") << "24";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(migrel::toUtf8(day / "2023-01-15-00.zrd").c_str(), &db), SQLITE_OK);
  for (const char* statement : kDataFileSchema) ASSERT_EQ(execWithRetry(db, statement), SQLITE_OK);
  ASSERT_EQ(execWithRetry(db, sql.c_str()), SQLITE_OK);
  sqlite3_close(db);
}

// Stretches leave what writing one message after the other leaves -- the rows
// under the same keys, the Stats, the schema, the folders, the log lines, the
// files left, the failures -- and answer the same for every message: where
// times repeat, where a file already holds the keys a stretch would take (the
// stretch's statement fails and the messages go one by one, climbing past the
// taken keys), where a file refuses some messages part-way through a stretch
// (each is reported as a failed write() reports it, the others are stored),
// and where a stretch meets a change of data file or day folder, a file it comes
// back to, or a change of the zone's offset.
TEST_F(WriterTest, StretchesWriteWhatWritesOneByOneWrite) {
  const std::int64_t t = utcMicros(2023, 1, 15, 10);
  struct Case {
    const char* name;
    int hoursPerFile;
    const char* zone;
    std::vector<std::int64_t> times;
    std::vector<std::uint8_t> severities = {};  // per message; 6 for those beyond
    std::string prepareSql = {};                // run on 2023-01-15's data file made beforehand
  };
  const Case cases[] = {
      {"equal and close times", 24, "Etc/UTC", {t, t, t, t + 1, t + 100, t + 1, t + 1, t + 2}},
      {"keys the file holds",
       24,
       "Etc/UTC",
       {t, t, t, t, t, t + 50, t + 50},
       {},
       fmt::format("INSERT INTO Syslogs(Tm) VALUES ({}), ({}), ({});", t + 1, t + 3, t + 51)},
      {"messages the file refuses part-way",
       24,
       "Etc/UTC",
       {t, t, t + 10, t + 20, t + 30, t + 40, t + 50, t + 60, t + 70},
       {1, 7, 1, 5, 5, 1, 7, 7, 1},
       "CREATE TRIGGER r7 BEFORE INSERT ON Syslogs WHEN NEW.Sev = 7 BEGIN "
       "SELECT RAISE(ABORT, 'refused'); END;"
       "CREATE TRIGGER r5 BEFORE INSERT ON Syslogs WHEN NEW.Sev = 5 BEGIN "
       "SELECT abs(-9223372036854775807 - 1); END;"},
      {"hourly files, a day change and a file come back to",
       1,
       "Etc/UTC",
       {utcMicros(2023, 1, 15, 22, 59, 59) + 999999, utcMicros(2023, 1, 15, 22, 59, 59) + 999999,
        utcMicros(2023, 1, 15, 23, 30), utcMicros(2023, 1, 15, 23, 31),
        utcMicros(2023, 1, 16, 0, 0), utcMicros(2023, 1, 16, 0, 10), utcMicros(2023, 1, 15, 23, 45),
        utcMicros(2023, 1, 16, 0, 20)}},
      {"clocks going back", 1, "Europe/Berlin",
       [] {
         std::vector<std::int64_t> times;
         for (int minute = 0; minute <= 150; minute += 15) {
           times.push_back(utcMicros(2023, 10, 29, 0) + minute * 60 * 1000000LL);
         }
         return times;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<SyslogMessage> messages;
    for (std::size_t i = 0; i < c.times.size(); ++i) {
      const std::uint8_t severity = i < c.severities.size() ? c.severities[i] : 6;
      messages.push_back(message(c.times[i], fmt::format("m{}", i),
                                 static_cast<std::int32_t>(1 + i % 3), severity,
                                 static_cast<std::uint8_t>(16 + i % 4)));
    }
    std::function<void(const fs::path&)> prepare;
    if (!c.prepareSql.empty()) {
      prepare = [&](const fs::path& folder) { prepareDayFile(folder, c.prepareSql); };
    }
    const fs::path base = dir / c.name;
    const WriteTrace single =
        writeOneWay(base / "single", c.hoursPerFile, c.zone, messages, false, prepare);
    const WriteTrace stretches =
        writeOneWay(base / "stretches", c.hoursPerFile, c.zone, messages, true, prepare);
    EXPECT_EQ(stretches.stored, single.stored);
    EXPECT_EQ(stretches.log, single.log);
    EXPECT_EQ(stretches.leftFiles, single.leftFiles);
    EXPECT_EQ(stretches.failures, single.failures);
    EXPECT_EQ(stretches.abandoned, single.abandoned);
    EXPECT_EQ(stretches.content, single.content);
    EXPECT_FALSE(single.content.empty());
  }
}

// A stretch takes the messages of one data file: at a change of file the call
// ends, and the next one goes on in the next file.
TEST_F(WriterTest, AStretchEndsWhereItsDataFileChanges) {
  settings.hoursPerFile = 1;
  open();
  const std::vector<SyslogMessage> messages = {
      message(utcMicros(2023, 1, 15, 10)), message(utcMicros(2023, 1, 15, 10, 30)),
      message(utcMicros(2023, 1, 15, 11)), message(utcMicros(2023, 1, 15, 11, 10)),
      message(utcMicros(2023, 1, 15, 10, 40))};
  std::span<const SyslogMessage> rest(messages);
  for (const std::size_t expected : {2u, 2u, 1u}) {
    const StorageWriter::StretchOutcome outcome = writer.writeStretch(rest);
    EXPECT_EQ(outcome.stored, expected);
    EXPECT_FALSE(outcome.failed);
    rest = rest.subspan(outcome.stored);
  }
  EXPECT_THAT(writer.takeLeftFiles(),
              ElementsAre(file("2023-01-15", "10"), file("2023-01-15", "11")));
  writer.close();
  EXPECT_EQ(readRows(file("2023-01-15", "10")).size(), 3u);
  EXPECT_EQ(readRows(file("2023-01-15", "11")).size(), 2u);
  EXPECT_EQ(writer.writeStretch(messages).failed, true);  // closed: the first fails
}

// The commit rule is looked at after each stretch: the first stretch that ends at
// least the flush interval after the BEGIN commits, with its own rows and
// their counts.
TEST_F(WriterTest, StretchesCommitOnceDueAfterTheirLastMessage) {
  open();
  const fs::path f = file("2023-01-15", "00");
  const std::int64_t t = utcMicros(2023, 1, 15, 10);
  const auto stretch = [&](std::int64_t from, int count) {
    std::vector<SyslogMessage> messages;
    for (int i = 0; i < count; ++i) messages.push_back(message(from + i));
    const StorageWriter::StretchOutcome outcome = writer.writeStretch(messages);
    EXPECT_EQ(outcome.stored, messages.size());
    EXPECT_FALSE(outcome.failed);
  };
  stretch(t, 3);  // BEGIN at 0 ms
  clock->advance(1999ms);
  stretch(t + 10, 2);
  EXPECT_THAT(readRows(f), IsEmpty());
  clock->advance(1ms);
  stretch(t + 20, 4);
  EXPECT_EQ(readRows(f).size(), 9u);
  EXPECT_THAT(readStats(f), ElementsAre(Pair(6, 9), Pair(14, 9)));
  stretch(t + 30, 2);  // a new BEGIN
  EXPECT_EQ(readRows(f).size(), 9u);
}

// A commit that fails after a stretch fails the stretch's last message (as the write
// that committed) and loses the others with the transaction; one that fails
// when a stretch leaves a file ends the call after the next file's first
// message, so that its caller hears of it there.
TEST_F(WriterTest, AFailedCommitAfterOrBeforeAStretchIsReportedAtItsMessage) {
  settings.hoursPerFile = 1;
  open();
  const std::int64_t t = utcMicros(2023, 1, 15, 10);
  ASSERT_TRUE(writer.write(message(t)));
  faults.failCommitsInserting("Syslogs");
  clock->advance(2000ms);
  const std::vector<SyslogMessage> due = {message(t + 1), message(t + 2), message(t + 3)};
  StorageWriter::StretchOutcome outcome = writer.writeStretch(due);
  EXPECT_EQ(outcome.stored, 2u);
  EXPECT_TRUE(outcome.failed);
  EXPECT_EQ(writer.abandonedMessages(), 3u);  // t, t + 1, t + 2
  EXPECT_EQ(writer.fileFailures().size(), 1u);
  EXPECT_THAT(writer.takeLeftFiles(), ElementsAre(file("2023-01-15", "10")));

  faults.failCommitsInserting("");
  const std::vector<SyslogMessage> before = {message(t + 4), message(t + 5)};
  ASSERT_EQ(writer.writeStretch(before).stored, 2u);
  faults.failCommitsInserting("Syslogs");
  const std::vector<SyslogMessage> next = {message(utcMicros(2023, 1, 15, 11)),
                                           message(utcMicros(2023, 1, 15, 11, 1)),
                                           message(utcMicros(2023, 1, 15, 11, 2))};
  outcome = writer.writeStretch(next);  // leaving the 10 file loses t + 4 and t + 5
  EXPECT_EQ(outcome.stored, 1u);
  EXPECT_FALSE(outcome.failed);
  EXPECT_EQ(writer.abandonedMessages(), 5u);
  // Stored: t (0), t + 1 and t + 2 (1, 2), t + 4 and t + 5 (3, 4), the 11 file's first (5).
  EXPECT_THAT(writer.abandonedRuns(),
              ElementsAre(StorageWriter::AbandonedRun{3, 3}, StorageWriter::AbandonedRun{5, 2}));
  EXPECT_EQ(writer.storedMessages(), 6u);
  EXPECT_EQ(writer.pendingMessages(), 1u);
  EXPECT_EQ(writer.fileFailures().size(), 1u);  // the same failure of the same file, kept once
  faults.failCommitsInserting("");
  outcome = writer.writeStretch(std::span(next).subspan(1));
  EXPECT_EQ(outcome.stored, 2u);
  writer.close();
  EXPECT_THAT(readRows(file("2023-01-15", "10")), IsEmpty());
  EXPECT_EQ(readRows(file("2023-01-15", "11")).size(), 3u);
}

// A stretch whose statement rolls back the transaction (interrupted here; a full
// disk or an I/O error alike) loses the transaction's earlier messages, with
// the lines of a failed write; its own messages are then written one by one,
// and the call ends after the first, where the caller hears of the loss.
TEST_F(WriterTest, AStretchThatRollsBackTheTransactionIsWrittenAgainOneByOne) {
  open();
  const fs::path f = file("2023-01-15", "00");
  const std::int64_t t = utcMicros(2023, 1, 15, 10);
  ASSERT_TRUE(writer.write(message(t)));
  const std::vector<SyslogMessage> stretch = {message(t + 10), message(t + 20), message(t + 30)};
  faults.interruptNextStatement();
  LogCapture log;
  const StorageWriter::StretchOutcome outcome = writer.writeStretch(stretch);
  EXPECT_EQ(outcome.stored, 1u);
  EXPECT_FALSE(outcome.failed);
  EXPECT_EQ(writer.abandonedMessages(), 1u);  // t went down with the transaction
  ASSERT_EQ(writer.fileFailures().size(), 1u);
  EXPECT_EQ(writer.fileFailures()[0].step, FileFailure::Step::kWrite);
  EXPECT_EQ(writer.fileFailures()[0].code, SQLITE_INTERRUPT);
  EXPECT_THAT(log.texts(),
              ElementsAre("[Writer] Failed to write syslog message to file. Error 9: interrupted",
                          "[Writer] The transaction has been rolled back; 1 message(s) written "
                          "before are lost.",
                          "[Writer] Syslog message has been written to file (error recovery)."));
  EXPECT_EQ(writer.writeStretch(std::span(stretch).subspan(1)).stored, 2u);
  writer.close();
  EXPECT_THAT(keys(f), ElementsAre(t + 10, t + 20, t + 30));
  EXPECT_THAT(readStats(f), ElementsAre(Pair(6, 3), Pair(14, 3)));
  EXPECT_EQ(writer.abandonedMessages(), 1u);
}

}  // namespace
}  // namespace migrel
