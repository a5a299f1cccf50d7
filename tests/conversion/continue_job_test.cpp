// A conversion job that goes on into a destination it converted earlier
// (ConversionRequest::continueRun), with a checkpoint at the end of every
// batch: after a finished run over the first part of a source, a continued
// job over the whole source ends with the rows (keys included) a conversion
// of the whole source from scratch writes, its record says so, and its
// read-back, which reads only the files it wrote, passes.
#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "conversion/destination/destination_record.h"
#include "conversion/destination/destination_rewind.h"
#include "conversion/job/conversion_job.h"
#include "conversion/job/run_verify.h"
#include "conversion_fixture.h"
#include "legacy/legacy_fixture.h"
#include "model/time_zone.h"
#include "platform/file_system.h"
#include "support/fault_file_system.h"
#include "support/temp_dir.h"
#include "text/utf8.h"

namespace migrel::test {
namespace {

namespace lt = migrel::legacy_test;

constexpr std::int64_t kContinuedBase = 133548480000000000;  // 2024-03-14 00:00 UTC in ticks
constexpr std::int64_t kTicksPerSecond = 10000000;           // ticks

// `count` rows from `first` on: runs of three at one time (ties across banks,
// keys made unique), 40 s apart, so that an hour holds about 270.
std::vector<lt::Row> tiedRowsFrom(int index, int count) {
  std::vector<lt::Row> rows;
  for (int i = index; i < index + count; ++i) {
    rows.push_back({i % 3, kContinuedBase + (i / 3) * 40 * kTicksPerSecond, 1 + i % 2,
                    "m" + std::to_string(i)});
  }
  return rows;
}

class ContinueJobTest : public ConversionTest {
 protected:
  migrel::ConversionRequest smallBatches() const {
    migrel::ConversionRequest r = request(1);
    r.checkpointInterval = std::chrono::milliseconds(0);
    r.batchSize = 25;
    return r;
  }
  const std::vector<SyslogSource> sources_ = {lt::Source(1, "10.0.0.1", "a"),
                                              lt::Source(2, "10.0.0.2", "b")};
};

TEST_F(ContinueJobTest, GoesOnAfterAFinishedRunAsAConversionFromScratchWould) {
  ASSERT_NO_FATAL_FAILURE(freshSource(tiedRowsFrom(0, 900), sources_));
  {
    migrel::ConversionJob whole;
    ASSERT_TRUE(convert(whole, smallBatches()));
    ASSERT_EQ(whole.state(), ConversionState::Finished);
  }
  const std::vector<StoredRow> expected = storedRows();
  ASSERT_EQ(expected.size(), 900u);

  // The first run ends with a whole run of equal times.
  ASSERT_NO_FATAL_FAILURE(freshSource(tiedRowsFrom(0, 501), sources_));
  {
    migrel::ConversionJob first;
    ASSERT_TRUE(convert(first, smallBatches()));
    ASSERT_FALSE(first.recordOutcome("passed"));
  }
  ASSERT_EQ(lt::AddRows(source_, tiedRowsFrom(501, 399)), 0u);
  migrel::ConversionRequest more = smallBatches();
  more.continueRun = true;
  migrel::ConversionJob continued;
  ASSERT_TRUE(convert(continued, more))
      << (ui_.errors.empty() ? "" : migrel::toUtf8(ui_.errors.back().second));
  EXPECT_EQ(continued.state(), ConversionState::Finished);
  EXPECT_EQ(continued.continuedFrom(), 501);
  EXPECT_EQ(continued.tally().converted(), 900);
  const migrel::RunVerifyOutcome check = migrel::verifyFinishedRun(destination_, continued);
  EXPECT_TRUE(check.passed) << check.line << (check.problems.empty() ? "" : check.problems[0]);
  EXPECT_NE(check.line.find("counted by their Stats"), std::string::npos) << check.line;
  ASSERT_FALSE(continued.recordOutcome("passed"));

  const std::vector<StoredRow> found = storedRows();
  ASSERT_EQ(found.size(), expected.size());
  for (std::size_t i = 0; i < found.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(found[i].tm, expected[i].tm);
    EXPECT_EQ(found[i].msg, expected[i].msg);
    EXPECT_EQ(found[i].orig, expected[i].orig);
    EXPECT_EQ(found[i].file.filename(), expected[i].file.filename());
  }
  std::string problem;
  const std::optional<DestinationRecord> record = readDestinationRecord(destination_, problem);
  ASSERT_TRUE(record.has_value()) << problem;
  EXPECT_EQ(record->outcome, "finished");
  EXPECT_EQ(record->messages, 900);
  ASSERT_TRUE(record->progress.has_value());
  EXPECT_EQ(record->progress->messagesRead, 900);
  EXPECT_EQ(record->hoursPerFile, 1);
  EXPECT_EQ(record->timeZone, "UTC");
}

// A message that arrives with a time before the last checkpoint (a clock
// set back; here the same time as the last one converted, in another bank)
// is not looked for by a continued run: its check says so, never silent.
TEST_F(ContinueJobTest, AMessageOlderThanTheCheckpointFailsTheCheck) {
  ASSERT_NO_FATAL_FAILURE(freshSource(tiedRowsFrom(0, 500), sources_));
  {
    migrel::ConversionJob first;
    ASSERT_TRUE(convert(first, smallBatches()));
    ASSERT_FALSE(first.recordOutcome("passed"));
  }
  ASSERT_EQ(lt::AddRows(source_, tiedRowsFrom(500, 100)), 0u);
  migrel::ConversionRequest more = smallBatches();
  more.continueRun = true;
  migrel::ConversionJob continued;
  ASSERT_TRUE(convert(continued, more));
  EXPECT_EQ(continued.tally().converted(), 599);
  const migrel::RunVerifyOutcome check = migrel::verifyFinishedRun(destination_, continued);
  EXPECT_FALSE(check.passed) << check.line;
  ASSERT_FALSE(check.problems.empty());
  EXPECT_NE(check.problems[0].find("the source storage counts 600 messages, the runs into the "
                                   "destination read 599"),
            std::string::npos)
      << check.problems[0];
}

// A record that cannot be written costs the run nothing but its line: the
// start's once, the checkpoints' once (not once a batch); every message is
// converted.
TEST_F(ContinueJobTest, ARecordThatCannotBeWrittenIsReportedOnceAndTheRunGoesOn) {
  ASSERT_NO_FATAL_FAILURE(freshSource(tiedRowsFrom(0, 300), sources_));
  FaultFileSystem files;
  files.failEntry(DestinationRecord::kFileName, std::errc::io_error);
  migrel::ConversionJob job(files);
  ASSERT_TRUE(convert(job, smallBatches()));
  EXPECT_EQ(job.state(), ConversionState::Finished);
  EXPECT_EQ(job.tally().converted(), 300);
  std::vector<std::string> lines;
  for (const std::u16string& line : job.errorLines()) lines.push_back(migrel::toUtf8(line));
  ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
  EXPECT_NE(lines[0].find("Failed to write the record of the conversion"), std::string::npos)
      << lines[0];
  EXPECT_NE(lines[1].find("Failed to keep the progress of the conversion at a checkpoint"),
            std::string::npos)
      << lines[1];
}

// A stop between making a day folder and writing its hpf file leaves a
// folder whose hours would read as the default: the rewind removes every
// day folder left without a data file, so that the run going on makes it
// again with its own hours. A folder that holds anything else stays.
TEST(DestinationRewind, DayFoldersWithoutADataFileGo) {
  TempDir dir;
  const std::filesystem::path storage = dir / "storage";
  struct Folder {
    const char* name;
    const char* file;  // nullptr: none; "hpf" with `hours` as its text
    const char* text;
    bool stays;
  };
  const Folder folders[] = {
      {"2024-04-01", nullptr, "", false},  // made, the stop before its hpf file
      {"2024-04-02", "hpf", "", false},    // its hpf file begun, nothing in it yet
      {"2024-04-03", "hpf", "6", false},   // begun after the checkpoint
      {"2024-04-04", "notes.txt", "mine", true}, {"not-a-day", nullptr, "", true},
  };
  for (const Folder& f : folders) {
    std::filesystem::create_directories(storage / f.name);
    if (f.file != nullptr) std::ofstream(storage / f.name / f.file) << f.text;
  }
  const RewindOutcome outcome =
      rewindDataFiles(storage, *findTimeZone("UTC"), std::numeric_limits<std::int64_t>::min(), "",
                      0, FileSystem::standard());
  EXPECT_EQ(outcome.problem, "");
  for (const Folder& f : folders) {
    EXPECT_EQ(std::filesystem::exists(storage / f.name), f.stays) << f.name;
  }
}

}  // namespace
}  // namespace migrel::test
