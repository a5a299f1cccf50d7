// End-to-end conversions through ConversionJob: a 5.x storage in, a 6.2
// storage out, read back and compared.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>
#include <utility>

#include "conversion/destination/destination_record.h"
#include "conversion/job/progress_line.h"
#include "conversion/job/run_summary_text.h"
#include "conversion/job/run_verify.h"
#include "conversion/source/originator_plan.h"
#include "conversion/verify/destination_verify.h"
#include "conversion_fixture.h"
#include "index/storage_index.h"
#include "model/pri_prefix.h"
#include "model/syslog_codes.h"
#include "model/time_scale.h"
#include "model/time_zone.h"
#include "support/fault_file_system.h"
#include "support/fault_vfs.h"
#include "support/log_capture.h"
#include "support/sqlite_faults.h"
#include "support/standard_forwarding_file_system.h"
#include "support/test_system.h"
#include "text/utf8.h"
#include "writer/storage_layout.h"
#include "writer/writer_clock.h"

namespace migrel::test {
namespace {

namespace fs = std::filesystem;
using migrel::ConversionJob;
using migrel::ConversionState;
using migrel::legacy_test::AddRows;
using migrel::legacy_test::Row;
using migrel::legacy_test::SaveSources;
using migrel::legacy_test::Source;
using ::testing::HasSubstr;
using ::testing::StartsWith;

const std::int64_t kBase = ticksAt(2024, 3, 20, 12);

// `count` rows of one source spread over all five banks, one per millisecond.
std::vector<Row> manyRows(int count, std::int32_t src) {
  return migrel::legacy_test::RowsEveryMillisecond(count, kBase, src);
}

// The one source of most cases: 1, "a" at 10.0.0.1.
const std::vector<SyslogSource> kSourceA = {Source(1, "10.0.0.1", "a")};

std::u16string repeated(const std::u16string& line, int times) {
  std::u16string text;
  for (int i = 0; i < times; ++i) text += line;
  return text;
}

TEST_F(ConversionTest, EmptyStorageFinishesWithAZeroCount) {
  migrel::legacy_test::CreateStorage(source_);
  const auto before = migrel::legacy_test::SnapshotFiles(source_);
  ConversionJob job;
  ASSERT_TRUE(convert(job, request()));
  EXPECT_EQ(job.state(), ConversionState::Finished);
  EXPECT_EQ(job.results(), originatorsLine(0) + countLine(0) + u"Finished.\r\n");
  EXPECT_EQ(ui_.finalResults(), job.results());
  EXPECT_TRUE(ui_.confirms.empty());  // the destination did not exist
  EXPECT_TRUE(storedRows().empty());
  expectIntegrity();
  EXPECT_EQ(migrel::legacy_test::SnapshotFiles(source_), before);
}

// What each record becomes, by bank, prefix and default facility. Without a
// prefix a message keeps its bank's class as severity: errors 3, warnings 4,
// notices 5, info 6, debug 7.
TEST_F(ConversionTest, PriPrefixOrBankSeverityAndDefaultFacility) {
  struct Case {
    int bank;
    std::string msg;
    int fac;  // -1: the default facility
    int sev;
    std::string text;
  };
  const Case cases[] = {
      {0, "<14>hello", 1, 6, "hello"},
      {0, "plain error", -1, 3, "plain error"},
      {1, "plain warning", -1, 4, "plain warning"},
      {1, "<13>prefixed warning", 1, 5, "prefixed warning"},
      {2, "notice", -1, 5, "notice"},
      {3, "info without prefix", -1, 6, "info without prefix"},
      {4, "<191>local7 debug", 23, 7, "local7 debug"},
      {4, "debug without prefix", -1, 7, "debug without prefix"},
      {2, "<999>wrapped", 28, 7, "wrapped"},
      {3, "<0>", 0, 0, ""},
      {1, "<1234>four digits", -1, 4, "<1234>four digits"},
      {0, " <13>leading blank", -1, 3, " <13>leading blank"},
      {4, "\xFF\xFE not utf-8 \xC3", -1, 7, "\xFF\xFE not utf-8 \xC3"},
      {3, std::string("zero\0inside", 11), -1, 6, std::string("zero\0inside", 11)},
  };
  std::vector<Row> rows;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    rows.push_back({cases[i].bank, kBase + static_cast<std::int64_t>(i) * 10, 1, cases[i].msg});
  }
  SaveSources(source_, {Source(1, "10.0.0.1", "alpha")});
  ASSERT_EQ(AddRows(source_, rows), 0u);
  const auto before = migrel::legacy_test::SnapshotFiles(source_);

  for (std::uint8_t facility : {16, 3}) {
    SCOPED_TRACE(facility);
    fs::remove_all(destination_);
    ConversionJob job;
    ASSERT_TRUE(convert(job, request(24, facility)));
    EXPECT_EQ(job.state(), ConversionState::Finished);
    EXPECT_EQ(job.errorCount(), 0u) << migrel::toUtf8(job.results());
    const auto stored = storedRows();
    ASSERT_EQ(stored.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      EXPECT_EQ(stored[i].tm, migrel::toStorageTime(rows[i].tm)) << i;
      EXPECT_EQ(stored[i].sev, cases[i].sev) << i;
      EXPECT_EQ(stored[i].fac, cases[i].fac < 0 ? facility : cases[i].fac) << i;
      EXPECT_EQ(stored[i].orig, 1) << i;
      EXPECT_EQ(stored[i].msg, cases[i].text) << i;
    }
    const migrel::DestinationVerification check = migrel::verifyDestination(destination_);
    EXPECT_TRUE(migrel::compareWithRun(destination_, check, job.tally()).empty());
    expectIntegrity();
  }
  EXPECT_EQ(migrel::legacy_test::SnapshotFiles(source_), before);
}

// The batch read cuts long texts; the conversion must not.
TEST_F(ConversionTest, LongMessagesArriveWhole) {
  // Around the batch read's limit, and three of 20 MB (each read from its
  // bank's pages and handed over alone) at one time value in three banks,
  // with and without a prefix, between short ones.
  struct Long {
    std::size_t length;
    int bank;
    std::int64_t time;
    bool prefix;
  };
  constexpr std::size_t k20MB = std::size_t{20} << 20;
  const Long longs[] = {{99999, 3, 0, true},   {100000, 3, 10, true}, {100001, 3, 20, true},
                        {250000, 3, 30, true}, {5, 0, 40, false},     {k20MB, 1, 50, true},
                        {k20MB, 2, 50, false}, {k20MB, 4, 50, true},  {7, 0, 60, true}};
  std::vector<Row> rows;
  std::vector<std::string> expected;
  for (const Long& l : longs) {
    std::string text = l.prefix ? "<13>" : "";
    while (text.size() < l.length) text += "abcdefghijklmnopqrstuvwxyz";
    text.resize(l.length);
    expected.push_back(l.prefix ? text.substr(4) : text);
    rows.push_back({l.bank, kBase + l.time, 1, std::move(text)});
  }
  SaveSources(source_, {Source(1, "10.0.0.1", "a")});
  ASSERT_EQ(AddRows(source_, rows), 0u);
  ConversionJob job;
  ASSERT_TRUE(convert(job, request()));
  EXPECT_EQ(job.errorCount(), 0u);
  const auto stored = storedRows();
  ASSERT_EQ(stored.size(), std::size(longs));
  for (std::size_t i = 0; i < std::size(longs); ++i) {
    // Not EXPECT_EQ: a difference would print 20 MB.
    EXPECT_TRUE(stored[i].msg == expected[i]) << i << ": " << stored[i].msg.size() << " bytes";
    EXPECT_EQ(stored[i].fac, longs[i].prefix ? 1 : 16) << i;
  }
}

TEST_F(ConversionTest, HoursPerFileLaysOutLocalPeriods) {
  // Europe/Berlin changes to summer time at 2024-03-31 01:00 UTC (02:00 -> 03:00 local).
  SaveSources(source_, {Source(1, "10.0.0.1", "")});
  ASSERT_EQ(AddRows(source_, {{3, ticksAt(2024, 3, 30, 22, 59), 1, "a"},  // 23:59 CET
                              {3, ticksAt(2024, 3, 31, 0, 30), 1, "b"},   // 01:30 CET
                              {3, ticksAt(2024, 3, 31, 1, 30), 1, "c"},   // 03:30 CEST
                              {3, ticksAt(2024, 3, 31, 4, 0), 1, "d"}}),  // 06:00 CEST
            0u);
  ConversionJob job;
  ASSERT_TRUE(convert(job, request(6, 16, "Europe/Berlin")));
  const auto stored = storedRows();
  ASSERT_EQ(stored.size(), 4u);
  EXPECT_EQ(stored[0].file, destination_ / "2024-03-30" / "2024-03-30-18.zrd");
  EXPECT_EQ(stored[1].file, destination_ / "2024-03-31" / "2024-03-31-00.zrd");
  EXPECT_EQ(stored[2].file, destination_ / "2024-03-31" / "2024-03-31-00.zrd");
  EXPECT_EQ(stored[3].file, destination_ / "2024-03-31" / "2024-03-31-06.zrd");
  EXPECT_EQ(readFileBytes(destination_ / "2024-03-31" / "hpf"), "6");
  migrel::legacy_test::RawDb index(destination_ / "storage.index", false);
  EXPECT_EQ(index.Rows("SELECT Value FROM Settings WHERE Name = 'timezone'"),
            std::vector<std::string>{"Europe/Berlin"});
}

TEST(HoursPerFile, OnlyDivisorsBelowADayAreTaken) {
  struct Case {
    int item;
    int hours;
  };
  const Case cases[] = {{1, 1},   {2, 2},   {3, 3},   {4, 4},   {6, 6},      {8, 8},
                        {12, 12}, {24, 24}, {5, 24},  {7, 24},  {9, 24},     {10, 24},
                        {11, 24}, {0, 24},  {36, 24}, {-1, 24}, {256 + 6, 6}};
  for (const Case& c : cases) EXPECT_EQ(migrel::hoursPerFileFor(c.item), c.hours) << c.item;
}

// The second, empty read changes no count: its count line would repeat the
// first one's.
TEST_F(ConversionTest, ExactlyOneFullBatchNeedsASecondRead) {
  SaveSources(source_, {Source(1, "10.0.0.1", "a")});
  ASSERT_EQ(AddRows(source_, manyRows(100000, 1)), 0u);
  ConversionJob job;
  ASSERT_TRUE(convert(job, request()));
  EXPECT_EQ(job.state(), ConversionState::Finished);
  EXPECT_EQ(job.results(), originatorsLine(1) + countLine(100000) + u"Finished.\r\n");
  EXPECT_EQ(job.tally().converted(), 100000);
  const migrel::DestinationVerification check = migrel::verifyDestination(destination_);
  EXPECT_TRUE(migrel::compareWithRun(destination_, check, job.tally()).empty());
}

// A cancel takes effect at the next record of the batch being written, not at
// the batch's end (minutes on a slow disk); a cancel after the end does nothing.
TEST_F(ConversionTest, CancelTakesEffectInTheCurrentBatch) {
  ASSERT_NO_FATAL_FAILURE(freshSource(manyRows(150000, 1), kSourceA));
  RecordingUi ui;
  ConversionJob job;
  ASSERT_TRUE(job.start(request(), ui));
  job.cancel();  // the worker is still inside its first batch
  job.join();
  EXPECT_EQ(job.state(), ConversionState::Canceled);
  EXPECT_FALSE(job.cancel());
  // The batch stopped where the cancel came: its count line counts what was
  // written, and all of that was committed.
  const std::int64_t written = job.tally().messagesRead.load();
  EXPECT_LT(written, 100000);
  EXPECT_EQ(job.results(), originatorsLine(1) + countLine(written) + u"Canceled.\r\n");
  EXPECT_EQ(ui.finalResults(), job.results());
  EXPECT_EQ(storedRows().size(), static_cast<std::size_t>(written));
  EXPECT_EQ(job.tally().converted(), written);
}

// Source Ids are compared whole: 4294967297 is not source 1, though its
// low 32 bits are.
TEST_F(ConversionTest, UnknownSourceIsReportedAndSkipped) {
  SaveSources(source_, {Source(1, "10.0.0.1", "a")});
  ASSERT_EQ(AddRows(source_, {{0, kBase, 1, "known"},
                              {1, kBase + 10, 7, "unknown"},
                              {2, kBase + 20, 1, "known too"}}),
            0u);
  migrel::legacy_test::RawDb(source_ / "info.bank", false)
      .Exec(fmt::format("INSERT INTO Syslog (Tm, Src, Msg) VALUES ({}, 4294967297, 'far');",
                        kBase + 15));
  ConversionJob job;
  ASSERT_TRUE(convert(job, request()));
  EXPECT_EQ(job.state(), ConversionState::Finished);
  EXPECT_EQ(job.errorCount(), 2u);
  EXPECT_EQ(job.results(),
            originatorsLine(1) +
                repeated(u"Unknown syslog originator in the source storage.\r\n", 2) +
                countLine(4) +
                u"2 messages were not converted: their source Ids 7, 4294967297 are not in "
                u"the Sources table.\r\n" +
                u"Finished.\r\n");
  const auto stored = storedRows();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[1].msg, "known too");
  EXPECT_EQ(job.tally().converted(), 2);
}

// A bank without table Syslog (an empty file among them) is reported by its
// path once the run starts; the other banks convert.
TEST_F(ConversionTest, BanksWithoutTheirTableOfMessagesAreReported) {
  SaveSources(source_, {Source(1, "10.0.0.1", "a")});
  ASSERT_EQ(AddRows(source_, manyRows(10, 1)), 0u);
  migrel::legacy_test::RawDb(source_ / "info.bank", false).Exec("DROP TABLE Syslog;");
  fs::resize_file(source_ / "debug.bank", 0);
  ConversionJob job;
  ASSERT_TRUE(convert(job, request()));
  EXPECT_EQ(job.state(), ConversionState::Finished);
  EXPECT_EQ(job.errorCount(), 2u);
  const std::string results = migrel::toUtf8(job.results());
  for (const char* bank : {"info.bank", "debug.bank"}) {
    EXPECT_THAT(results, HasSubstr((source_ / bank).string() +
                                   ": the bank has no table Syslog; the messages it may have "
                                   "held are not in the source storage and cannot be converted."));
  }
  EXPECT_EQ(job.tally().converted(), 6);
}

// The 1001st error stops the run where it comes, in a full batch as in the
// last, short one: the results end with what was not converted and how much
// of the source was not read, never with "Finished.".
TEST_F(ConversionTest, MoreThanAThousandErrorsStopTheConversion) {
  struct Case {
    int messages;
    ConversionState end;
    std::u16string ending;
  };
  const std::u16string notConverted =
      u"1001 messages were not converted: their source Id 99 is not in the Sources table.\r\n";
  const Case cases[] = {
      {100000, ConversionState::StoppedOnErrors,
       notConverted +
           u"Stopped after more than 1000 errors: 98999 messages of the source storage were not "
           u"read.\r\n"},
      {1500, ConversionState::StoppedOnErrors,
       notConverted +
           u"Stopped after more than 1000 errors: 499 messages of the source storage were not "
           u"read.\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.messages);
    ASSERT_NO_FATAL_FAILURE(freshSource(manyRows(c.messages, 99), kSourceA));
    ConversionJob job;
    ASSERT_TRUE(convert(job, request()));
    EXPECT_EQ(job.state(), c.end);
    EXPECT_EQ(job.errorCount(), 1001u);
    EXPECT_EQ(job.results(),
              originatorsLine(1) +
                  repeated(u"Unknown syslog originator in the source storage.\r\n", 1001) +
                  countLine(1001) + c.ending);
    EXPECT_EQ(ui_.finalResults().size(), job.results().size());
    // What was written is all there; the source was not read to its end.
    const migrel::RunVerifyOutcome check = migrel::verifyWrittenPart(destination_, job);
    EXPECT_TRUE(check.passed) << check.line;
    // The outcome first: incomplete, whatever the read-back says.
    EXPECT_THAT(check.line, StartsWith("incomplete: the run stopped after more than 1,000 errors, "
                                       "before the end of the source; what was written passed: "));
  }
}

// The limit itself; the job turning into StoppedOnErrors at the 1001st error
// is shown end to end above.
TEST_F(ConversionTest, ResultsLogAllowsAThousandErrors) {
  migrel::ResultsLog log;
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(log.appendError(u"e"));
  EXPECT_FALSE(log.appendError(u"e"));
  EXPECT_EQ(log.errorCount(), 1001u);
  EXPECT_EQ(log.text(), repeated(u"e\r\n", 1001));

  ConversionJob job;
  EXPECT_EQ(job.state(), ConversionState::Idle);
  EXPECT_FALSE(job.cancel());  // only a running conversion can be canceled
}

// An existing destination holding an earlier storage: declined, accepted,
// and one that cannot be emptied.
TEST_F(ConversionTest, ExistingDestinationIsEmptiedOnlyAfterConfirmation) {
  SaveSources(source_, {Source(1, "10.0.0.1", "a")});
  ASSERT_EQ(AddRows(source_, manyRows(10, 1)), 0u);
  fs::create_directories(destination_ / "2020-01-01");
  std::ofstream(destination_ / "storage.index") << "x";

  {  // declined: nothing touched, no message, the source closed again
    ui_.answer = false;
    ConversionJob job;
    EXPECT_FALSE(job.start(request(), ui_));
    EXPECT_EQ(job.state(), ConversionState::Idle);
    ASSERT_EQ(ui_.confirms.size(), 1u);
    EXPECT_EQ(ui_.confirms[0].first, u"Destination Storage Folder");
    // The fixed warning, and what emptying would delete.
    EXPECT_EQ(ui_.confirms[0].second,
              u"WARNING: All files that are currently in the destination folder will be "
              u"deleted.\n2 entries (1 byte) will be deleted.");
    EXPECT_FALSE(ui_.foreign[0]);
    EXPECT_TRUE(ui_.errors.empty());
    EXPECT_EQ(migrel::test::readFileBytes(destination_ / "storage.index"), "x");
  }
  {  // cannot be emptied: the entries before the failing one are gone, the
     // one that stayed is named with the reason
    ui_.answer = true;
    migrel::test::FaultFileSystem files;
    files.failEntry("storage.index", std::errc::permission_denied);
    ConversionJob job(files);
    EXPECT_FALSE(job.start(request(), ui_));
    EXPECT_EQ(job.state(), ConversionState::Idle);
    ASSERT_EQ(ui_.errors.size(), 1u);
    EXPECT_EQ(ui_.errors[0].first, u"Destination Storage Folder");
    EXPECT_EQ(ui_.errors[0].second,
              u"Failed to create the destination storage folder: the folder already exists and "
              u"is not empty.\n" +
                  (destination_ / "storage.index").u16string() + u": Permission denied");
    EXPECT_TRUE(fs::exists(destination_ / "storage.index"));
  }
  {  // accepted
    ui_.errors.clear();
    ConversionJob job;
    ASSERT_TRUE(convert(job, request()));
    EXPECT_TRUE(ui_.errors.empty());
    EXPECT_FALSE(fs::exists(destination_ / "2020-01-01"));
    EXPECT_EQ(storedRows().size(), 10u);
  }
}

// What is asked before an existing destination is emptied: nothing for an
// empty folder, a question of its own naming the entries that are no part of
// a storage (the first few, and how many), sizes in readable units.
TEST_F(ConversionTest, QuestionBeforeEmptyingFitsWhatTheDestinationHolds) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::size_t>> files;  // name, size
    std::u16string question;  // before the list of names; empty: none asked
    std::size_t named;        // names listed, each on a line of its own
    std::u16string end;       // after the list
  };
  const Case cases[] = {
      {"empty folder", {}, u"", 0, u""},
      {"a personal file",
       {{"storage.index", 3}, {"notes.txt", 17}},
       u"The destination storage folder holds 1 entry that is not part of a storage:",
       1,
       u"\n  notes.txt\nThe conversion deletes everything in the folder (20 bytes), folders "
       u"with what they hold.\n\nDelete this entry and convert?"},
      // A folder is one entry of the list and of the count, whatever it holds.
      {"a file and a folder of the user's",
       {{"notes.txt", 17}, {"photos/one.jpg", 5}, {"photos/two.jpg", 5}},
       u"The destination storage folder holds 2 entries that are not part of a storage:",
       2,
       u"\n  notes.txt\n  photos\nThe conversion deletes everything in the folder (27 bytes), "
       u"folders with what they hold.\n\nDelete these 2 entries and convert?"},
      {"the record of an earlier conversion, not foreign",
       {{"storage.index", 3}, {"migrel.state", 60}, {"notes.txt", 17}},
       u"The destination storage folder holds 1 entry that is not part of a storage:",
       1,
       u"\n  notes.txt\nThe conversion deletes everything in the folder (80 bytes), folders "
       u"with what they hold.\n\nDelete this entry and convert?"},
      {"many foreign entries, large",
       {{"a", 41598996}, {"b", 0}, {"c", 0}, {"d", 0}, {"e", 0}, {"f", 0}, {"g", 0}},
       u"The destination storage folder holds 7 entries that are not part of a storage:",
       6,  // five names and "..."
       u"\n  ...\nThe conversion deletes everything in the folder (41.6 MB), folders with what "
       u"they hold.\n\nDelete these 7 entries and convert?"},
  };
  SaveSources(source_, {Source(1, "10.0.0.1", "a")});
  ASSERT_EQ(AddRows(source_, manyRows(10, 1)), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(destination_);
    fs::create_directories(destination_);
    for (const auto& [name, size] : c.files) {
      fs::create_directories((destination_ / name).parent_path());
      std::ofstream(destination_ / name).close();
      fs::resize_file(destination_ / name, size);  // sparse: its size, not its blocks
    }
    ui_.confirms.clear();
    ui_.foreign.clear();
    ui_.answer = false;
    ConversionJob job;
    const bool started = job.start(request(), ui_);
    EXPECT_EQ(started, c.question.empty());
    if (c.question.empty()) {
      EXPECT_TRUE(ui_.confirms.empty());
      job.join();
      continue;
    }
    ASSERT_EQ(ui_.confirms.size(), 1u);
    const std::u16string& asked = ui_.confirms[0].second;
    EXPECT_EQ(asked.substr(0, c.question.size()), c.question);
    ASSERT_GE(asked.size(), c.end.size());
    EXPECT_EQ(asked.substr(asked.size() - c.end.size()), c.end);
    std::size_t listed = 0;
    for (std::size_t at = asked.find(u"\n  "); at != std::u16string::npos;
         at = asked.find(u"\n  ", at + 1)) {
      ++listed;
    }
    EXPECT_EQ(listed, c.named);
    EXPECT_TRUE(ui_.foreign[0]);
    for (const auto& [name, size] : c.files) EXPECT_TRUE(fs::exists(destination_ / name));
  }
}

TEST_F(ConversionTest, MissingParentsOfTheDestinationAreCreated) {
  migrel::legacy_test::CreateStorage(source_);
  destination_ = dir_ / "a" / "b" / "storage";
  ConversionJob job;
  ASSERT_TRUE(convert(job, request()));
  EXPECT_TRUE(fs::exists(destination_ / "storage.index"));
  EXPECT_TRUE(ui_.confirms.empty());
}

// A start that fails leaves no empty folder behind that it created: neither
// the destination nor its parents; one that holds what the start wrote
// (the index) stays, with the folders above it.
TEST_F(ConversionTest, AFailedStartRemovesTheEmptyFoldersItCreated) {
  SaveSources(source_, {Source(1, "10.0.0.1", "a"), Source(2, "10.0.0.1", "b")});
  fs::create_directories(dir_ / "kept");
  destination_ = dir_ / "kept" / "a" / "b" / "storage";
  {  // the lock cannot be taken once the folders are made
    migrel::test::FaultFileSystem files;
    files.failEntry(DestinationLock::kFileName, std::errc::io_error);
    ConversionJob job(files);
    EXPECT_FALSE(job.start(request(), ui_));
    EXPECT_EQ(ui_.errors.size(), 1u);
    EXPECT_FALSE(fs::exists(dir_ / "kept" / "a"));
    EXPECT_TRUE(fs::is_directory(dir_ / "kept"));
  }
  {  // the originators fail after the index was created
    ConversionJob job;
    EXPECT_FALSE(job.start(request(), ui_));
    EXPECT_TRUE(fs::exists(destination_ / "storage.index"));
  }
}

TEST_F(ConversionTest, WithoutAZoneTheMachineZoneIsUsed) {
  SaveSources(source_, {Source(1, "10.0.0.1", "a")});
  ASSERT_EQ(AddRows(source_, {{3, ticksAt(2024, 3, 20, 23, 30), 1, "late"}}), 0u);
  migrel::ConversionRequest r = request();
  r.storageZone = nullptr;  // the tests run with TZ=UTC
  ConversionJob job;
  ASSERT_TRUE(convert(job, r));
  migrel::legacy_test::RawDb index(destination_ / "storage.index", false);
  EXPECT_EQ(index.Rows("SELECT Value FROM Settings WHERE Name = 'timezone'"),
            std::vector<std::string>{std::string(migrel::findTimeZone("UTC")->name())});
  ASSERT_EQ(storedRows().size(), 1u);
  EXPECT_EQ(storedRows()[0].file.filename(), "2024-03-20-00.zrd");
}

// A mistyped source folder, or one without a 5.x storage, is named as such;
// nothing is created, neither the folder nor the destination.
TEST_F(ConversionTest, MissingSourceFailsToOpen) {
  const struct {
    const char* name;
    fs::path folder;
    std::u16string failure;
  } cases[] = {
      {"missing folder", source_ / "typo" / "var",
       u"The source storage folder does not exist: " + (source_ / "typo" / "var").u16string()},
      {"folder without common.bank", source_,
       source_.u16string() + u" holds no 5.x storage: common.bank is missing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ui_.errors.clear();
    migrel::ConversionRequest r = request();
    r.sourceFolder = c.folder;
    ConversionJob job;
    EXPECT_FALSE(job.start(r, ui_));
    ASSERT_EQ(ui_.errors.size(), 1u);
    EXPECT_EQ(ui_.errors[0].first, u"Opening Source Storage Folder");
    EXPECT_EQ(ui_.errors[0].second, u"Failed to open the syslog storage folder.\n" + c.failure);
    EXPECT_TRUE(fs::is_empty(source_));
    EXPECT_FALSE(fs::exists(destination_));
  }
}

// A destination that is the source, lies inside it or contains it would
// delete the 5.x storage when emptied: refused before anything is touched.
TEST_F(ConversionTest, DestinationOverlappingTheSourceIsRefused) {
  SaveSources(source_, {Source(1, "10.0.0.1", "a")});
  ASSERT_EQ(AddRows(source_, manyRows(10, 1)), 0u);
  const auto before = migrel::legacy_test::SnapshotFiles(source_);
  const fs::path previous = fs::current_path();
  fs::current_path(dir_.path());

  std::vector<fs::path> destinations = {source_, source_ / "inner", dir_.path(), "legacy",
                                        "./legacy/../legacy/x"};
  // Another name of the source through a link, where links can be made.
  if (migrel::test::canMakeSymlinks()) {
    fs::create_directory_symlink(source_, dir_ / "link");
    destinations.push_back(dir_ / "link");
  }
  for (const fs::path& destination : destinations) {
    SCOPED_TRACE(destination);
    ui_.errors.clear();
    destination_ = destination;
    ConversionJob job;
    EXPECT_FALSE(job.start(request(), ui_));
    EXPECT_TRUE(ui_.confirms.empty());
    ASSERT_EQ(ui_.errors.size(), 1u);
    EXPECT_EQ(ui_.errors[0].first, u"Destination Storage Folder");
    // The fixed line, and beneath it the destination and how it meets the source.
    const std::u16string fixed =
        u"The destination storage folder must not be the source storage folder, lie "
        u"inside it or contain it.\n";
    EXPECT_EQ(ui_.errors[0].second.substr(0, fixed.size()), fixed);
    EXPECT_NE(ui_.errors[0].second.find(u"the source storage folder", fixed.size()),
              std::u16string::npos);
    EXPECT_EQ(migrel::legacy_test::SnapshotFiles(source_), before);
    EXPECT_FALSE(fs::exists(source_ / "inner"));
  }
  fs::current_path(previous);
}

// Sources with one display name become one originator, and the messages of
// all of them arrive.
TEST_F(ConversionTest, SourcesSharingADisplayNameAllConvert) {
  SaveSources(source_,
              {Source(1, "10.0.0.1", "a"), Source(2, "10.0.0.1", "a"), Source(3, "10.0.0.2", "")});
  ASSERT_EQ(AddRows(source_,
                    {{0, kBase, 1, "one"}, {0, kBase + 10, 2, "two"}, {0, kBase + 20, 3, "three"}}),
            0u);
  ConversionJob job;
  ASSERT_TRUE(convert(job, request()));
  EXPECT_EQ(job.errorCount(), 0u);
  EXPECT_EQ(job.results(), originatorsLine(2) + countLine(3) + u"Finished.\r\n");
  const auto stored = storedRows();
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored[0].orig, stored[1].orig);
  EXPECT_NE(stored[0].orig, stored[2].orig);
  migrel::legacy_test::RawDb index(destination_ / "storage.index", false);
  EXPECT_EQ(index.Int("SELECT count(*) FROM Originators"), 2);
}

// Every table of an index database, row by row in rowid order: rows, Indx
// values, the AUTOINCREMENT sequence and the Changes counters.
std::vector<std::string> indexContent(const fs::path& file) {
  migrel::legacy_test::RawDb db(file, false);
  std::vector<std::string> content;
  for (const std::string& table :
       db.Rows("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")) {
    content.push_back("table " + table);
    for (std::string& row : db.Rows("SELECT * FROM \"" + table + "\" ORDER BY rowid")) {
      content.push_back(std::move(row));
    }
  }
  return content;
}

// The index that adding `sources` (in display-name order) one per
// transaction, each followed by a reload, leaves; stops at the first failure.
void addOneByOne(const fs::path& folder, const std::vector<SyslogSource>& sources) {
  migrel::StorageIndex::create(folder, "UTC");
  migrel::StorageIndex index;
  index.open(folder);
  for (const SyslogSource& s : sources) {
    migrel::Originator originator;
    originator.index = -1;
    originator.id = s.IpStr;
    originator.name = s.Name;
    originator.enabled = true;
    migrel::SqliteDatabase connection = index.openDatabase(true);
    try {
      index.addOriginator(connection.get(), originator);
      index.reload(connection.get());
    } catch (const std::exception&) {
      return;
    }
  }
}

// Many sources go into the index in one transaction, which must leave the
// same index as one transaction per source, also when one of them fails
// (a second source with the same address): those before it stay, it and the
// later ones are absent, and the failure says how to go on.
TEST_F(ConversionTest, OriginatorsAddedTogetherLeaveTheIndexOfSingleAdds) {
  constexpr int kSources = 120;
  struct Case {
    int duplicateAt;  // the source whose address repeats source 7's; -1: none
    std::u16string error;
  };
  const Case cases[] = {
      {-1, u""},
      {90,
       u"Failed to create originator 10.0.1.7 / n0090: Failed to add originator: 10.0.1.7 / "
       u"n0090. Error 19: constraint failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.duplicateAt);
    fs::remove_all(source_);
    fs::remove_all(destination_);
    fs::create_directories(source_);
    std::vector<SyslogSource> sources;
    for (int i = 0; i < kSources; ++i) {
      const int address = i == c.duplicateAt ? 7 : i;
      sources.push_back(Source(i + 1, fmt::format("10.0.{}.{}", 1 + address / 250, address % 250),
                               fmt::format("n{:04d}", i)));
    }
    SaveSources(source_, sources);

    RecordingUi ui;
    ConversionJob job;
    const bool started = job.start(request(), ui);
    job.join();
    const fs::path reference = dir_.path() / "reference";
    fs::remove_all(reference);
    addOneByOne(reference, sources);
    EXPECT_EQ(indexContent(destination_ / "storage.index"),
              indexContent(reference / "storage.index"));
    if (c.error.empty()) {
      EXPECT_TRUE(started);
      EXPECT_EQ(job.results(), originatorsLine(kSources) + countLine(0) + u"Finished.\r\n");
    } else {
      EXPECT_FALSE(started);
      ASSERT_EQ(ui.errors.size(), 1u);
      // How to go on, and what the start leaves in the destination.
      EXPECT_EQ(ui.errors[0].second,
                c.error + u"\n" + migrel::fromUtf8(migrel::sameAddressHint()) +
                    u"\nLeft in the destination storage folder: the storage index this start "
                    u"created (" +
                    (destination_ / "storage.index").u16string() +
                    u"), with 90 originators and no messages. A conversion into the folder "
                    u"replaces it.");
      migrel::legacy_test::RawDb index(destination_ / "storage.index", false);
      EXPECT_EQ(index.Int("SELECT count(*) FROM Originators"), c.duplicateAt);
    }
  }
}

// Messages of a transaction whose COMMIT fails are reported and not counted
// as converted, and the check agrees with what is really stored.
TEST_F(ConversionTest, MessagesLostToAFailedCommitAreReported) {
  SaveSources(source_, {Source(1, "10.0.0.1", "a")});
  ASSERT_EQ(AddRows(source_, {{0, ticksAt(2024, 3, 20, 10), 1, "day one"},
                              {0, ticksAt(2024, 3, 20, 11), 1, "day one too"},
                              {0, ticksAt(2024, 3, 21, 10), 1, "day two"}}),
            0u);
  SqliteFaults faults;
  faults.failCommitsInserting("Syslogs");
  ConversionJob job;
  ASSERT_TRUE(convert(job, request()));
  EXPECT_EQ(job.state(), ConversionState::Finished);
  EXPECT_GE(job.errorCount(), 1u);
  const std::u16string results = job.results();
  EXPECT_NE(results.find(u"2 syslog messages were lost: the destination storage failed to "
                         u"commit them.\r\n"),
            std::u16string::npos);
  EXPECT_NE(results.find(u"1 syslog messages were lost"), std::u16string::npos);
  EXPECT_EQ(job.tally().converted(), 0);
  EXPECT_TRUE(storedRows().empty());
  const migrel::DestinationVerification check = migrel::verifyDestination(destination_);
  EXPECT_TRUE(migrel::compareWithRun(destination_, check, job.tally()).empty());
}

// The reader runs a batch ahead of the writer: a cancel stops the batch
// being written at its next record and drops the batch already read, both
// unwritten and uncounted.
TEST_F(ConversionTest, CancelDropsTheBatchReadAhead) {
  ASSERT_NO_FATAL_FAILURE(freshSource(manyRows(450000, 1), kSourceA));
  ConversionJob job;
  ASSERT_TRUE(job.start(request(), ui_));
  while (job.results().find(countLine(100000)) == std::u16string::npos) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  job.cancel();
  job.join();
  ASSERT_EQ(job.state(), ConversionState::Canceled);
  const std::int64_t written = job.tally().messagesRead.load();
  EXPECT_GE(written, 100000);
  EXPECT_LT(written, 450000);
  const std::u16string ending = countLine(written) + u"Canceled.\r\n";
  const std::u16string results = job.results();
  ASSERT_GE(results.size(), ending.size());
  EXPECT_EQ(results.substr(results.size() - ending.size()), ending);
  EXPECT_EQ(storedRows().size(), static_cast<std::size_t>(written));
  EXPECT_EQ(job.tally().converted(), written);
}

// Every COMMIT fails while the reader keeps reading ahead: each message is
// either reported lost or reported as failed, the count lines keep their
// order, and nothing is stored.
TEST_F(ConversionTest, FailingCommitsWhileBothStagesRun) {
  ASSERT_NO_FATAL_FAILURE(freshSource(manyRows(250000, 1), kSourceA));
  SqliteFaults faults;
  faults.failCommitsInserting("Syslogs");
  ConversionJob job;
  ASSERT_TRUE(convert(job, request()));
  EXPECT_EQ(job.state(), ConversionState::Finished);

  const CommitFailureLines lines = sortCommitFailureLines(job.results());
  EXPECT_THAT(lines.progress,
              ::testing::ElementsAre("100000 syslog messages have been converted.",
                                     "200000 syslog messages have been converted.",
                                     "250000 syslog messages have been converted.", "Finished."));
  EXPECT_EQ(lines.lost + lines.failed, 250000);
  EXPECT_EQ(job.tally().converted(), 0);
  EXPECT_TRUE(storedRows().empty());
  const migrel::DestinationVerification check = migrel::verifyDestination(destination_);
  EXPECT_TRUE(migrel::compareWithRun(destination_, check, job.tally()).empty());
}

// The 1001st error comes in the second of three full batches while the
// reader has the third in hand: the rest of the second batch and the third
// are neither written nor counted, and no line follows the count line.
TEST_F(ConversionTest, ErrorLimitWhileBothStagesRun) {
  SaveSources(source_, {Source(1, "10.0.0.1", "a")});
  std::vector<Row> rows = manyRows(350000, 1);
  for (int i = 150000; i < 151200; ++i) rows[static_cast<std::size_t>(i)].src = 99;
  ASSERT_EQ(AddRows(source_, rows), 0u);
  ConversionJob job;
  ASSERT_TRUE(convert(job, request()));
  EXPECT_EQ(job.state(), ConversionState::StoppedOnErrors);
  EXPECT_EQ(job.errorCount(), 1001u);
  EXPECT_EQ(job.results(),
            originatorsLine(1) + countLine(100000) +
                repeated(u"Unknown syslog originator in the source storage.\r\n", 1001) +
                countLine(151001) +
                u"1001 messages were not converted: their source Id 99 is not in the Sources "
                u"table.\r\n" +
                u"Stopped after more than 1000 errors: 198999 messages of the source storage "
                u"were not read.\r\n");
  EXPECT_EQ(job.tally().messagesRead.load(), 151001);
  EXPECT_EQ(job.tally().converted(), 150000);
  EXPECT_EQ(storedRows().size(), 150000u);
  const migrel::DestinationVerification check = migrel::verifyDestination(destination_);
  EXPECT_TRUE(migrel::compareWithRun(destination_, check, job.tally()).empty());
}

// Reports of both stages keep the places a single thread gives them: those
// of a record (unknown source, a time no reference holds) where the read
// passes it, a damaged stretch before the records of the read that met it,
// the rows before 1601 after the last count line.
TEST_F(ConversionTest, ReportsKeepTheirPlacesAcrossBatches) {
  SaveSources(source_, {Source(1, "10.0.0.1", "a")});
  std::vector<Row> rows = manyRows(120000, 1);
  for (std::size_t i = 105000; i < 115000; i += 5) rows[i].msg = fmt::format("row-{:06}-", i);
  rows[10].src = 99;
  rows[100010].src = 99;
  ASSERT_EQ(AddRows(source_, rows), 0u);
  addRowsOutOfRange();
  const std::string page =
      migrel::legacy_test::OverwritePageHolding(source_ / "errors.bank", "row-110000-");
  const std::int64_t lost = migrel::legacy_test::CountMarkers(page, "row-");
  ASSERT_GT(lost, 5);

  ConversionJob job;
  ASSERT_TRUE(convert(job, request()));
  EXPECT_EQ(job.state(), ConversionState::Finished);
  const std::int64_t read = 120001 - lost;
  const std::vector<std::string> expected = {
      migrel::toUtf8(originatorsLine(1)),
      "Unknown syslog originator in the source storage.\r\n",
      migrel::toUtf8(countLine(100000)),
      "errors.bank is damaged: its messages from ",
      "Unknown syslog originator in the source storage.\r\n",
      "errors.bank: message at time 1152921504606846976 (",
      migrel::toUtf8(countLine(read)),
      "debug.bank: 2 messages not converted: their times lie before 1601-01-01",
      "2 messages were not converted: their source Id 99 is not in the Sources table.\r\n",
      "1 messages were not converted: their times lie beyond what a message reference can hold "
      "(at 5254-",
      "Finished.\r\n",
  };
  const std::string results = migrel::toUtf8(job.results());
  std::vector<std::string> lines = resultLines(job.results());
  for (std::string& line : lines) line += "\r\n";  // some expected texts end there
  ASSERT_EQ(lines.size(), expected.size()) << results;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].rfind(expected[i], 0), 0u) << lines[i];
  }
  EXPECT_EQ(job.errorCount(), 5u);
  EXPECT_EQ(job.tally().unreadable, lost);
  EXPECT_EQ(job.tally().beforeRange, 2);
  EXPECT_EQ(job.tally().converted(), read - 3);
  EXPECT_TRUE(migrel::compareWithRun(destination_, migrel::verifyDestination(destination_),
                                     job.tally(), job.totalMessages())
                  .empty());
}

// The checkpoint of the last data file, when the writer closes at the end,
// fails: the file then keeps its latest rows in its -wal file only. Every
// message is still there, but the run says which file and why, counts it as
// an error, and the tally keeps a full disk for the summary.
TEST_F(ConversionTest, AFailedFinalCheckpointIsReportedNamingTheFile) {
  SaveSources(source_, {Source(1, "10.0.0.1", "a")});
  ASSERT_EQ(AddRows(source_, manyRows(200, 1)), 0u);
  const fs::path day = destination_ / "2024-03-20";
  const fs::path file = day / "2024-03-20-00.zrd";
  FaultVfs vfs;

  // The writes of a clean run in the day folder; the checkpoint's are the last.
  vfs.arm(day, IoOperation::Write, 0, false);
  {
    ConversionJob job;
    ASSERT_TRUE(convert(job, request()));
    ASSERT_EQ(job.errorCount(), 0u) << migrel::toUtf8(job.results());
  }
  const std::uint64_t writes = vfs.count(IoOperation::Write);
  ASSERT_GT(writes, 0u);

  struct Case {
    const char* name;
    IoOperation operation;
    std::uint64_t n;
    bool fullDisk;
    std::string cause;
  };
  const Case cases[] = {
      // Truncating the -wal file is the last step of the checkpoint.
      {"truncate fails", IoOperation::Truncate, 1, false, "Error 10: disk I/O error"},
      // The last page the checkpoint copies into the data file finds no room.
      {"disk full", IoOperation::Write, writes, true, "the destination's disk is full"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vfs.arm(day, c.operation, c.n, true);
    if (c.fullDisk) vfs.failWritesAsFullDisk();
    ConversionJob job;
    ASSERT_TRUE(convert(job, request()));
    ASSERT_GE(vfs.failed(), 1u);
    vfs.disarm();

    EXPECT_EQ(job.state(), ConversionState::Finished);
    EXPECT_EQ(job.errorCount(), 1u);
    EXPECT_THAT(migrel::toUtf8(job.results()),
                HasSubstr("Failed to checkpoint the data file " + file.string() + ": " + c.cause +
                          ". It may keep some of its messages in " + file.string() +
                          "-wal, which must stay beside it.\r\nFinished.\r\n"));
    const migrel::TransferTally& tally = job.tally();
    EXPECT_EQ(tally.converted(), 200);
    EXPECT_EQ(tally.fileFailures, 1);
    EXPECT_EQ(tally.diskFullFile, c.fullDisk ? file.string() : "");
    EXPECT_GT(fs::file_size(file.string() + "-wal"), 0u);
    // The check reads the rows of the -wal file too, and leaves no "-shm"
    // file behind.
    EXPECT_TRUE(migrel::verifyDestination(destination_).problems.empty());
    EXPECT_FALSE(fs::exists(file.string() + "-shm"));
    // With its -wal file beside it the data file holds every message.
    EXPECT_EQ(storedRows().size(), 200u);
    expectIntegrity();
  }
}

// Every entry of `folder` and below whose name ends in "-shm".
std::vector<std::string> sharedMemoryFiles(const fs::path& folder) {
  std::vector<std::string> found;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.size() > 4 && name.ends_with("-shm")) found.push_back(entry.path().string());
  }
  return found;
}

// A data file closed for good keeps nothing beside it but its empty -wal
// file: no "-shm" file is left by the writer, which also reopens files it
// comes back to (the hours alternate below), nor by the early read-back and
// the check at the end.
TEST_F(ConversionTest, DataFilesKeepOnlyTheirEmptyWalBesideThem) {
  constexpr std::int64_t kHour = 36000000000LL;  // ticks
  std::vector<Row> rows;
  for (int i = 0; i < 120; ++i) rows.push_back({i % 5, kBase + (i % 6) * kHour + i, 1, "m"});
  SaveSources(source_, {Source(1, "10.0.0.1", "a")});
  ASSERT_EQ(AddRows(source_, rows), 0u);
  ConversionJob job;
  ASSERT_TRUE(convert(job, request(1)));
  ASSERT_EQ(job.errorCount(), 0u) << migrel::toUtf8(job.results());
  const migrel::RunVerifyOutcome check = migrel::verifyFinishedRun(destination_, job);
  EXPECT_TRUE(check.passed) << check.line;
  EXPECT_THAT(sharedMemoryFiles(destination_), ::testing::IsEmpty());
  const std::vector<fs::path> files = migrel::listDataFiles(destination_);
  EXPECT_EQ(files.size(), 6u);
  for (const fs::path& file : files) {
    EXPECT_EQ(fs::file_size(file.string() + "-wal"), 0u) << file;
  }
  EXPECT_EQ(storedRows().size(), rows.size());
}

// A wall clock that leaps seven hours at each pause of a retention thread, so
// that a writer running retention would make a pass at every look.
class LeapingClock : public migrel::WriterClock {
 public:
  TimePoint now() override {
    return std::chrono::system_clock::now() + std::chrono::hours(7) * pauses_.load();
  }
  void pause(std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
             std::chrono::milliseconds, const std::atomic<bool>& stopRequested) override {
    ++pauses_;
    wake.wait_for(lock, std::chrono::milliseconds(1), [&] { return stopRequested.load(); });
  }
  int pauses() const { return pauses_.load(); }

 private:
  std::atomic<int> pauses_{0};
};

// A conversion runs no retention: messages from 1990 lie far beyond the
// retention period, and a pass during the run (a long one, or after the clock
// stepped forward) would delete the files it has just written.
TEST_F(ConversionTest, RunsNoRetentionOverTheFilesItWrites) {
  std::vector<Row> rows;
  for (int day = 0; day < 40; ++day) {
    for (int bank = 0; bank < 5; ++bank) {
      rows.push_back({bank, ticksAt(1990, 1, 1 + day % 28, day / 28) + bank, 1, "old"});
    }
  }
  SaveSources(source_, {Source(1, "10.0.0.1", "a")});
  ASSERT_EQ(AddRows(source_, rows), 0u);
  const auto clock = std::make_shared<LeapingClock>();
  {
    ConversionJob job(migrel::FileSystem::standard(), clock);
    ASSERT_TRUE(convert(job, request(1)));
    ASSERT_EQ(job.errorCount(), 0u) << migrel::toUtf8(job.results());
    const migrel::RunVerifyOutcome check = migrel::verifyFinishedRun(destination_, job);
    EXPECT_TRUE(check.passed) << check.line;
  }
  EXPECT_EQ(clock->pauses(), 0);  // no retention thread ever looked at its schedule
  EXPECT_EQ(storedRows().size(), rows.size());
}

// Creates what it is asked to, but each day folder as a symbolic link to
// `target`: as if the folder were replaced by one right after its creation.
class DayFolderLinkingFileSystem final : public migrel::test::StandardForwardingFileSystem {
 public:
  explicit DayFolderLinkingFileSystem(fs::path target) : target_(std::move(target)) {}

  std::error_code createFolderBelow(const migrel::HeldFolder* held,
                                    const fs::path& folder) override {
    if (!migrel::isDayFolderName(folder.filename().string())) {
      return standard().createFolderBelow(held, folder);
    }
    std::error_code ec;
    fs::create_directory_symlink(target_, folder, ec);
    return ec;
  }

 private:
  fs::path target_;
};

// A day folder that is a symbolic link is not written through: its data
// file fails, named with the link, and the run reports it as an error.
TEST_F(ConversionTest, ADayFolderReplacedByALinkFailsItsDataFile) {
  if (!migrel::test::canMakeSymlinks()) GTEST_SKIP() << "this system makes no symbolic links";
  SaveSources(source_, {Source(1, "10.0.0.1", "a")});
  ASSERT_EQ(AddRows(source_, manyRows(20, 1)), 0u);
  const fs::path outside = dir_ / "outside";
  fs::create_directories(outside);
  DayFolderLinkingFileSystem files(outside);
  ConversionJob job(files);
  ASSERT_TRUE(convert(job, request()));
  const fs::path day = destination_ / "2024-03-20";
  EXPECT_THAT(migrel::toUtf8(job.results()),
              HasSubstr("Failed to create the data file " + (day / "2024-03-20-00.zrd").string() +
                        ": its day folder " + day.string() +
                        " is a symbolic link, which is not followed.\r\n"));
  EXPECT_GT(job.errorCount(), 0u);
  EXPECT_EQ(job.tally().converted(), 0);
  EXPECT_TRUE(fs::is_empty(outside));
}

// The standard file system that, right after it wrote the hpf file of day
// folder `day`, runs `swap` once: between the data files of two days.
class SwappingFileSystem final : public migrel::test::StandardForwardingFileSystem {
 public:
  SwappingFileSystem(std::string day, std::function<void()> swap)
      : day_(std::move(day)), swap_(std::move(swap)) {}

  std::error_code writeFileBelow(const migrel::HeldFolder* held, const fs::path& file,
                                 std::string_view bytes) override {
    const std::error_code ec = standard().writeFileBelow(held, file, bytes);
    if (swap_ && file.parent_path().filename() == day_) std::exchange(swap_, nullptr)();
    return ec;
  }

 private:
  std::string day_;
  std::function<void()> swap_;
};

// Moves `entry` aside to `entry`.moved, as a swap leaves it; false (and
// nothing moved) where the system refuses.
bool moveAside(const fs::path& entry) {
  fs::path moved = entry;
  moved += ".moved";
  std::error_code ec;
  fs::rename(entry, moved, ec);
  return !ec;
}

// Every entry below `folder`, as paths relative to it.
std::set<std::string> entriesBelow(const fs::path& folder) {
  std::set<std::string> entries;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(folder)) {
    entries.insert(fs::relative(e.path(), folder).string());
  }
  return entries;
}

// The destination folder, or a folder above it, replaced by a link while
// the run writes: not a file is created or written through the link (the
// destination was held since its checks), each data file after the swap is
// an error line naming the destination as replaced, and the check fails.
TEST_F(ConversionTest, ADestinationReplacedByALinkDuringTheRunIsNotWrittenThrough) {
  if (!migrel::test::canMakeSymlinks()) GTEST_SKIP() << "this system makes no symbolic links";
  struct Case {
    const char* name;
    fs::path replaced;  // relative to dir_: the destination or a folder above it
  };
  const Case cases[] = {{"destination", "parent/dest"}, {"parent folder", "parent"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path root = dir_ / c.name;
    const fs::path destination = root / "parent" / "dest";
    // What the link leads to: a folder that also holds a "dest" folder,
    // so that the destination's path leads to a folder after the swap.
    const fs::path outside = root / "outside";
    fs::create_directories(outside / "dest");
    // Another run's lock where the path leads after the swap: not ours to remove.
    std::ofstream(outside / "dest" / ".migrel.lock") << "4242";
    fs::create_directories(destination);
    ASSERT_NO_FATAL_FAILURE(freshSource(manyRows(20, 1), kSourceA));
    ASSERT_EQ(AddRows(source_,
                      migrel::legacy_test::RowsEveryMillisecond(20, ticksAt(2024, 3, 21, 12), 1)),
              0u);
    const fs::path target = c.replaced == "parent" ? outside : outside / "dest";
    SwappingFileSystem files("2024-03-21", [&] {
      ASSERT_TRUE(moveAside(root / c.replaced));
      fs::create_directory_symlink(target, root / c.replaced);
    });
    {
      ConversionJob job(files);
      migrel::ConversionRequest r = request();
      r.destinationFolder = destination;
      ASSERT_TRUE(convert(job, r));
      const std::string results = migrel::toUtf8(job.results());
      EXPECT_THAT(results, HasSubstr("Failed to create the data file " +
                                     (destination / "2024-03-21" / "2024-03-21-00.zrd").string() +
                                     ": the storage folder " + destination.string() +
                                     " has been replaced since the writing began"));
      EXPECT_GT(job.errorCount(), 0u);
      EXPECT_FALSE(migrel::verifyFinishedRun(destination, job).passed);
      // The record of the run's end goes into the folder held as well.
      EXPECT_FALSE(job.recordOutcome("failed"));
    }  // the job lets go of the destination's lock
    const std::set<std::string> untouched = {"dest", (fs::path("dest") / ".migrel.lock").string()};
    EXPECT_EQ(entriesBelow(outside), untouched);
    // What was written before the swap stays in the folder held.
    const fs::path moved = root / (c.replaced.string() + ".moved");
    const fs::path held = c.replaced == "parent" ? moved / "dest" : moved;
    EXPECT_TRUE(fs::is_regular_file(held / "2024-03-20" / "2024-03-20-00.zrd"));
    EXPECT_TRUE(fs::is_regular_file(held / migrel::DestinationRecord::kFileName));
  }
}

// The destination, or a folder above it, swapped for a new folder of the
// same path between two data files (no link needed: on every system). Where
// the folder held can be moved (POSIX; a folder above it under Wine), nothing
// is written into the new folder and the data files after the swap are
// error lines naming the destination as replaced. Windows refuses to move
// the folder held (it is held without delete sharing): the run goes on.
TEST_F(ConversionTest, ADestinationSwappedForAnotherFolderDuringTheRunIsNotWrittenInto) {
  const fs::path destinationItself = fs::path("parent") / "dest";
  for (const fs::path& replaced : {destinationItself, fs::path("parent")}) {
    SCOPED_TRACE(replaced.string());
    const fs::path root = dir_ / ("swap-" + replaced.filename().string());
    const fs::path destination = root / "parent" / "dest";
    fs::create_directories(destination);
    ASSERT_NO_FATAL_FAILURE(freshSource(manyRows(20, 1), kSourceA));
    ASSERT_EQ(AddRows(source_,
                      migrel::legacy_test::RowsEveryMillisecond(20, ticksAt(2024, 3, 21, 12), 1)),
              0u);
    bool moved = false;
    SwappingFileSystem files("2024-03-21", [&] {
      moved = moveAside(root / replaced);
      if (moved) fs::create_directories(destination);  // a new, empty folder at the path
    });
    ConversionJob job(files);
    migrel::ConversionRequest r = request();
    r.destinationFolder = destination;
    ASSERT_TRUE(convert(job, r));
#ifdef _WIN32
    if (replaced == destinationItself) {
      EXPECT_FALSE(moved);
    }
#else
    ASSERT_TRUE(moved);
#endif
    if (!moved) {
      EXPECT_EQ(job.errorCount(), 0u);
      EXPECT_EQ(job.tally().converted(), 40);
      continue;
    }
    EXPECT_THAT(migrel::toUtf8(job.results()),
                HasSubstr("Failed to create the data file " +
                          (destination / "2024-03-21" / "2024-03-21-00.zrd").string() +
                          ": the storage folder " + destination.string() +
                          " has been replaced since the writing began"));
    EXPECT_GT(job.errorCount(), 0u);
    EXPECT_TRUE(fs::is_empty(destination));
  }
}

// The standard file system whose flush to disk fails with EIO.
class FlushFailingFileSystem final : public migrel::test::StandardForwardingFileSystem {
 public:
  std::error_code flushToDisk(const fs::path&, const std::set<fs::path>&) override {
    return std::make_error_code(std::errc::io_error);
  }
};

// The data files are flushed to disk once, when the writer closes; when that
// fails the run says so in an error line naming the destination, before its
// last line. The messages are in the files all the same.
TEST_F(ConversionTest, AFailedFlushToDiskIsAnErrorLine) {
  SaveSources(source_, {Source(1, "10.0.0.1", "a")});
  ASSERT_EQ(AddRows(source_, manyRows(20, 1)), 0u);
  FlushFailingFileSystem files;
  ConversionJob job(files);
  ASSERT_TRUE(convert(job, request()));
  const std::string results = migrel::toUtf8(job.results());
  EXPECT_THAT(results, HasSubstr("Failed to flush to disk the storage folder " +
                                 destination_.string() + ": Input/output error.\r\n"));
  EXPECT_LT(results.find("Failed to flush"), results.find("Finished."));
  EXPECT_EQ(job.errorCount(), 1u);
  EXPECT_EQ(job.tally().converted(), 20);
}

TEST_F(ConversionTest, SecondStartOfAJobIsRefused) {
  migrel::legacy_test::CreateStorage(source_);
  ConversionJob job;
  ASSERT_TRUE(convert(job, request()));
  EXPECT_FALSE(job.start(request(), ui_));
  ASSERT_EQ(ui_.errors.size(), 1u);
  EXPECT_EQ(job.state(), ConversionState::Finished);
}

// A time of 2^60 ticks or more does not fit a message reference, whose time
// would then wrap. Taken as it is, the record would land in a wrong day
// folder, or restart the read at the beginning after a full batch.
TEST_F(ConversionTest, RecordBeyondTheReferenceRangeIsReportedOnceNotLooped) {
  SaveSources(source_, {Source(1, "10.0.0.1", "a")});
  ASSERT_EQ(AddRows(source_, manyRows(99999, 1)), 0u);
  {
    migrel::legacy_test::RawDb bank(source_ / "errors.bank", false);
    bank.Exec("INSERT INTO Syslog (Tm, Src, Msg) VALUES (1152921504606846976, 1, 'far')");
  }
  const auto before = migrel::legacy_test::SnapshotFiles(source_);
  ConversionJob job;
  ASSERT_TRUE(convert(job, request()));
  EXPECT_EQ(job.state(), ConversionState::Finished);
  const std::string results = migrel::toUtf8(job.results());
  const std::string far = "errors.bank: message at time 1152921504606846976 (5254-";
  EXPECT_EQ(results.find(far), results.rfind(far)) << results;  // once
  EXPECT_EQ(
      job.results(),
      originatorsLine(1) +
          migrel::fromUtf8(results.substr(
              results.find(far), results.find("\r\n", results.find(far)) - results.find(far) + 2)) +
          countLine(100000) +
          migrel::fromUtf8("1 messages were not converted: their times lie "
                           "beyond what a message reference can hold (at " +
                           results.substr(results.find(far) + far.size() - 5, 23) + ").\r\n") +
          u"Finished.\r\n");
  EXPECT_EQ(job.errorCount(), 1u);
  EXPECT_EQ(job.tally().converted(), 99999);
  EXPECT_EQ(storedRows().size(), 99999u);
  EXPECT_TRUE(migrel::compareWithRun(destination_, migrel::verifyDestination(destination_),
                                     job.tally(), job.totalMessages())
                  .empty());
  EXPECT_EQ(migrel::legacy_test::SnapshotFiles(source_), before);
}

// Times a reference cannot carry are never filed under a wrong date: those
// beyond its range are reported one by one as the read passes them, those
// before 1601 (which the read never reaches) once per bank at the end.
TEST_F(ConversionTest, TimesOutsideTheReferenceRangeAreReportedNotMisfiled) {
  SaveSources(source_, {Source(1, "10.0.0.1", "a")});
  ASSERT_EQ(AddRows(source_, {{0, kBase, 1, "early"}, {3, kBase + 10, 1, "late"}}), 0u);
  const std::int64_t lastDay = ticksAt(9999, 12, 31);
  {
    migrel::legacy_test::RawDb errors(source_ / "errors.bank", false);
    errors.Exec(fmt::format("INSERT INTO Syslog (Tm, Src, Msg) VALUES ({}, 1, 'y9999')", lastDay));
    migrel::legacy_test::RawDb info(source_ / "info.bank", false);
    info.Exec("INSERT INTO Syslog (Tm, Src, Msg) VALUES (9223372036854775807, 1, 'max')");
    migrel::legacy_test::RawDb debug(source_ / "debug.bank", false);
    debug.Exec("INSERT INTO Syslog (Tm, Src, Msg) VALUES (-5, 1, 'old'), (-10, 1, 'older')");
    migrel::legacy_test::RawDb warnings(source_ / "warnings.bank", false);
    warnings.Exec("INSERT INTO Syslog (Tm, Src, Msg) VALUES (-9223372036854775807, 1, 'min')");
  }
  const auto before = migrel::legacy_test::SnapshotFiles(source_);
  ConversionJob job;
  ASSERT_TRUE(convert(job, request()));
  EXPECT_EQ(job.state(), ConversionState::Finished);
  const std::string results = migrel::toUtf8(job.results());
  EXPECT_THAT(results, HasSubstr(fmt::format("errors.bank: message at time {} (9999-12-31 "
                                             "00:00:00 UTC) not converted",
                                             lastDay)));
  EXPECT_THAT(results, HasSubstr("info.bank: message at time 9223372036854775807 ("));
  EXPECT_THAT(results, HasSubstr("debug.bank: 2 messages not converted: their times lie before "
                                 "1601-01-01"));
  EXPECT_THAT(results, HasSubstr("warnings.bank: 1 messages not converted"));
  EXPECT_THAT(results, HasSubstr("2 messages were not converted: their times lie beyond what a "
                                 "message reference can hold (from 9999-12-31 00:00:00 UTC to "));
  EXPECT_THAT(results, HasSubstr(migrel::toUtf8(countLine(4))));
  EXPECT_EQ(job.errorCount(), 4u);
  EXPECT_EQ(job.tally().beforeRange, 3);
  EXPECT_EQ(job.tally().converted(), 2);
  // Only the two datable rows arrived, in their own day folder.
  const auto stored = storedRows();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].msg, "early");
  EXPECT_EQ(stored[1].msg, "late");
  for (const auto& entry : fs::directory_iterator(destination_)) {
    if (entry.is_directory()) {
      EXPECT_EQ(entry.path().filename(), "2024-03-20");
    }
  }
  // The run accounts for every row the source counts.
  EXPECT_TRUE(migrel::compareWithRun(destination_, migrel::verifyDestination(destination_),
                                     job.tally(), job.totalMessages())
                  .empty());
  EXPECT_EQ(migrel::legacy_test::SnapshotFiles(source_), before);
}

// One unreadable page of a bank: the read steps around it, converts every
// row that can be read, reports the stretch once and counts what is missing.
TEST_F(ConversionTest, DamagedBankIsReadPastTheBrokenPage) {
  SaveSources(source_, {Source(1, "10.0.0.1", "a")});
  std::vector<Row> rows;
  for (int i = 0; i < 3000; ++i) {
    rows.push_back(
        {0, kBase + i * 10000LL, 1, fmt::format("row-{:05}-{}", i, std::string(90, 'x'))});
  }
  for (int i = 0; i < 10; ++i) rows.push_back({3, kBase + i * 3000000LL + 5, 1, "info"});
  ASSERT_EQ(AddRows(source_, rows), 0u);
  const std::string page =
      migrel::legacy_test::OverwritePageHolding(source_ / "errors.bank", "row-01500-");
  const int lost = migrel::legacy_test::CountMarkers(page, "row-");
  ASSERT_GT(lost, 5);
  const auto before = migrel::legacy_test::SnapshotFiles(source_);

  ConversionJob job;
  ASSERT_TRUE(convert(job, request()));
  EXPECT_EQ(job.state(), ConversionState::Finished);
  const std::string results = migrel::toUtf8(job.results());
  const std::string damaged = "errors.bank is damaged: its messages from ";
  ASSERT_THAT(results, HasSubstr(damaged));
  EXPECT_EQ(results.find(damaged), results.rfind(damaged)) << results;  // once
  EXPECT_THAT(results, HasSubstr("could not be read: database disk image is malformed."));
  EXPECT_EQ(job.errorCount(), 1u);
  EXPECT_EQ(job.tally().converted(), 3010 - lost);
  EXPECT_EQ(job.tally().unreadable, lost);
  // Every row before and after the page arrived.
  const auto stored = storedRows();
  ASSERT_EQ(stored.size(), static_cast<std::size_t>(3010 - lost));
  EXPECT_EQ(stored.front().msg, rows.front().msg);
  EXPECT_EQ(stored.back().msg, rows[2999].msg);
  EXPECT_TRUE(migrel::compareWithRun(destination_, migrel::verifyDestination(destination_),
                                     job.tally(), job.totalMessages())
                  .empty());
  EXPECT_EQ(migrel::legacy_test::SnapshotFiles(source_), before);
}

// A realistic generated storage, converted, and compared message by message
// with the source read independently through plain SQL.
TEST_F(ConversionTest, GeneratedStorageArrivesUnchanged) {
  const std::string command = migrel::test::quietCommand(
      MAKE_LEGACY_BINARY,
      "--folder \"" + migrel::toUtf8(dir_ / "generated") +
          "\" --sources 25 --messages 30000 --from 2024-03-30 --days 3 --seed 7");
  ASSERT_EQ(std::system(command.c_str()), 0);
  source_ = dir_ / "generated";

  ConversionJob job;
  ASSERT_TRUE(convert(job, request(4, 16, "Europe/Berlin")));
  EXPECT_EQ(job.state(), ConversionState::Finished);
  EXPECT_EQ(job.errorCount(), 0u) << migrel::toUtf8(job.results());

  // Source Id -> originator index, through the (IpStr, Name) pairs.
  migrel::legacy_test::RawDb index(destination_ / "storage.index", false);
  std::map<std::string, int> originatorOf;
  for (const std::string& row : index.Rows("SELECT Indx, hex(Id), hex(Name) FROM Originators")) {
    const std::size_t bar = row.find('|');
    originatorOf[row.substr(bar + 1)] = std::stoi(row.substr(0, bar));
  }
  migrel::legacy_test::RawDb common(source_ / "common.bank", false);
  std::map<int, int> sourceToOriginator;
  for (const std::string& row : common.Rows("SELECT Id, hex(IpStr), hex(Name) FROM Sources")) {
    const std::size_t bar = row.find('|');
    sourceToOriginator[std::stoi(row.substr(0, bar))] = originatorOf.at(row.substr(bar + 1));
  }

  using Content = std::tuple<int, int, int, std::string>;  // sev, fac, orig, text
  std::vector<Content> expected;
  const char* banks[] = {"errors", "warnings", "notices", "info", "debug"};
  for (int bank = 0; bank < CZRStorage::kBankCount; ++bank) {
    migrel::legacy_test::RawDb db(source_ / (std::string(banks[bank]) + ".bank"), false);
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db.get(), "SELECT Src, Msg FROM Syslog", -1, &stmt, nullptr),
              SQLITE_OK);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt, 1));
      std::string text(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt, 1)));
      int sev = bank + 3;  // the bank's own class: errors 3 .. debug 7
      int fac = 16;
      const migrel::PriPrefix prefix = migrel::parsePriPrefix(text.data(), text.size());
      if (prefix.found) {
        sev = migrel::priSeverity(prefix.pri);
        fac = migrel::priFacility(prefix.pri);
        text.erase(0, prefix.length);
      }
      expected.emplace_back(sev, fac, sourceToOriginator.at(sqlite3_column_int(stmt, 0)), text);
    }
    sqlite3_finalize(stmt);
  }
  std::vector<Content> stored;
  for (const StoredRow& row : storedRows())
    stored.emplace_back(row.sev, row.fac, row.orig, row.msg);
  ASSERT_EQ(stored.size(), 30000u);
  std::sort(expected.begin(), expected.end());
  std::sort(stored.begin(), stored.end());
  EXPECT_TRUE(stored == expected);
  expectIntegrity();
}

// Answers like RecordingUi and notes how long it held each question open,
// as the clock the job reads saw it.
class TimingUi : public RecordingUi {
 public:
  std::chrono::steady_clock::duration held{};
  bool confirm(const std::u16string& text, const std::u16string& caption) override {
    const auto asked = std::chrono::steady_clock::now();
    const bool ok = RecordingUi::confirm(text, caption);
    held += std::chrono::steady_clock::now() - asked;
    return ok;
  }
};

// The time the start's questions stood open is the job's to tell, so that
// the front ends leave it out of the conversion's time: all of it, and
// nothing when nothing was asked.
TEST_F(ConversionTest, TimeAQuestionStoodOpenIsToldApart) {
  SaveSources(source_, {Source(1, "10.0.0.1", "a")});
  ASSERT_EQ(AddRows(source_, manyRows(10, 1)), 0u);
  for (const bool asked : {false, true}) {
    SCOPED_TRACE(asked ? "asked" : "not asked");
    fs::remove_all(destination_);
    if (asked) {
      fs::create_directories(destination_);
      std::ofstream(destination_ / "storage.index") << "index";
    }
    TimingUi ui;
    ConversionJob job;
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(job.start(request(), ui));
    const auto returned = std::chrono::steady_clock::now();
    job.join();
    EXPECT_EQ(ui.confirms.size(), asked ? 1u : 0u);
    EXPECT_GE(job.answerWait(), ui.held);
    EXPECT_LE(job.answerWait(), returned - started);
    if (!asked) {
      EXPECT_EQ(job.answerWait().count(), 0.0);
    }
  }
}

// 600 messages every 10 minutes over four days, from every bank, a third of
// them with a PRI of their own; one data file an hour.
std::vector<Row> spreadRows() {
  std::vector<Row> rows;
  for (int i = 0; i < 600; ++i) {
    const std::string text = (i % 3 == 0 ? "<13>" : "") + fmt::format("message {}", i);
    rows.push_back(
        {static_cast<std::uint8_t>(i % 5), ticksAt(2024, 3, 20) + i * 6000000000LL, 1, text});
  }
  return rows;
}

// After each kind of injected failure, every count of the summary counts
// what the destination holds, and the counts add up: the messages per bank
// and per severity make the messages converted, which are the rows of the
// data files; the check compares content and counts per severity; the day
// folders are all those in the destination, also those a failed data file
// left empty.
TEST_F(ConversionTest, CountsAfterInjectedFailuresAreThoseOfTheDestination) {
  SaveSources(source_, {Source(1, "10.0.0.1", "a")});
  ASSERT_EQ(AddRows(source_, spreadRows()), 0u);
  std::uint64_t writes = 0;
  {
    FaultVfs counting;
    counting.arm(destination_, IoOperation::Write, 0, false);
    ConversionJob job;
    ASSERT_TRUE(convert(job, request(1)));
    writes = counting.count(IoOperation::Write);
  }
  ASSERT_GT(writes, 100u);

  struct Case {
    const char* what;
    std::function<void(FaultVfs&, SqliteFaults&)> arm;
    bool losesMessages;  // messages are surely lost (false: maybe none)
  };
  // One write that fails lands where the threads' interleaving puts it: in
  // a transaction's messages (lost), in a finished file's indexes or
  // checkpoint (none lost, an error), or in a new file's switch to its
  // write-ahead log (none lost, the file keeps its rollback journal: only a
  // warning); the counts must add up either way, and the failure is never
  // passed over in silence.
  const Case cases[] = {
      {"one write fails",
       [&](FaultVfs& vfs, SqliteFaults&) {
         vfs.arm(destination_, IoOperation::Write, writes / 2, false);
       },
       false},
      {"one write fails late",
       [&](FaultVfs& vfs, SqliteFaults&) {
         vfs.arm(destination_, IoOperation::Write, writes * 9 / 10, false);
       },
       false},
      {"every commit fails",
       [](FaultVfs&, SqliteFaults& faults) { faults.failCommitsInserting("Syslogs"); }, true},
      {"the disk fills up halfway",
       [&](FaultVfs& vfs, SqliteFaults&) {
         vfs.arm(destination_, IoOperation::Write, writes / 2, true);
         vfs.failWritesAsFullDisk();
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(destination_);
    ConversionJob job;
    bool warned = false;
    {
      LogCapture log(spdlog::level::warn);
      FaultVfs vfs;
      SqliteFaults faults;
      c.arm(vfs, faults);
      ASSERT_TRUE(convert(job, request(1)));
      warned = !log.lines().empty();
    }
    const TransferTally& tally = job.tally();
    if (c.losesMessages) {
      EXPECT_GT(job.errorCount(), 0u);
      EXPECT_LT(tally.converted(), 600);
    } else {
      EXPECT_TRUE(job.errorCount() > 0 || warned) << "the failed write went unreported";
    }

    const std::vector<StoredRow> rows = storedRows();
    EXPECT_EQ(static_cast<std::int64_t>(rows.size()), tally.converted());
    std::int64_t perSeverity[8] = {};
    for (const StoredRow& row : rows) ++perSeverity[row.sev];
    std::int64_t banks = 0;
    for (const std::int64_t n : tally.writtenPerBank) banks += n;
    EXPECT_EQ(banks, tally.converted());
    for (int s = 0; s < 8; ++s) EXPECT_EQ(tally.writtenPerSeverity[s], perSeverity[s]) << s;
    EXPECT_TRUE(tally.contentKnown());
    const migrel::RunVerifyOutcome check = migrel::verifyFinishedRun(destination_, job);
    for (const std::string& problem : check.problems) {
      EXPECT_THAT(problem, ::testing::Not(HasSubstr("the run")));
    }

    migrel::SummaryFacts facts;
    migrel::countDataFiles(destination_, facts);
    std::size_t dayFolders = 0;
    std::size_t empty = 0;
    for (const auto& entry : fs::directory_iterator(destination_)) {
      if (!entry.is_directory()) continue;
      ++dayFolders;
      bool hasFile = false;
      for (const auto& file : fs::directory_iterator(entry.path())) {
        hasFile = hasFile || file.path().extension() == ".zrd";
      }
      if (!hasFile) ++empty;
    }
    EXPECT_EQ(facts.dayFolders, dayFolders);
    EXPECT_EQ(facts.emptyDayFolders, empty);
    EXPECT_EQ(facts.dataFiles, migrel::listDataFiles(destination_).size());
    const std::string summary = migrel::summaryText(job, facts);
    EXPECT_THAT(summary, HasSubstr(fmt::format("Messages converted:      {}\n",
                                               migrel::withThousands(tally.converted()))));
    EXPECT_THAT(summary, HasSubstr(fmt::format("Not converted:           {}\n",
                                               migrel::withThousands(600 - tally.converted()))));
    EXPECT_THAT(summary, HasSubstr(fmt::format("Data files:              {} in {} day folders",
                                               facts.dataFiles, dayFolders)));
  }
}

}  // namespace
}  // namespace migrel::test
