/*
 * Runs retention passes over a temporary storage folder and checks both the files left on disk and
 * the exact log lines. The first fixture calls runRetentionPass directly on made-up files, with a
 * deletion callback that each test can choose. The second goes through a StorageWriter on a manual
 * clock, because a pass must then spare the data file and day folder the writer is using. A pass
 * scans the storage, deletes expired files, then deletes the oldest ones while the total exceeds
 * the limit. Day folders go once they hold no data file, unless the writer still claims them.
 */
#include "writer/retention.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "model/time_zone.h"
#include "support/log_capture.h"
#include "support/sqlite_faults.h"
#include "support/temp_dir.h"
#include "support/test_system.h"
#include "writer/storage_layout.h"
#include "writer/storage_writer.h"
#include "writer_test_util.h"

namespace migrel {
namespace {

namespace fs = std::filesystem;
using migrel::test::LogCapture;
using migrel::test::TempDir;
using ::testing::ElementsAre;
using writer_test::ManualClock;
using writer_test::utcMicros;

using namespace std::chrono_literals;

// Turns microseconds since 1970, the unit in which utcMicros and message times are given, into the
// time point that a pass takes as its current time.
std::chrono::system_clock::time_point at(std::int64_t micros) {
  return std::chrono::system_clock::time_point(std::chrono::microseconds(micros));
}

class RetentionTest : public ::testing::Test {
 protected:
  void SetUp() override { settings = writer_test::storageSettings(dir.path()); }

  // A data file of `size` bytes (sparse) with both companions, in a day folder
  // whose hpf file holds `hpf`.
  fs::path addFile(const std::string& day, const std::string& hour, std::uint64_t size,
                   int hpf = 1) {
    const fs::path folder = dir / day;
    fs::create_directories(folder);
    // Every call rewrites the folder's hpf file, so files added to the same day must pass the same
    // value; otherwise the last call changes the period length of the earlier ones too.
    std::ofstream(folder / "hpf") << hpf;
    const fs::path file = folder / (day + "-" + hour + ".zrd");
    std::ofstream(file).close();
    fs::resize_file(file, size);
    std::ofstream(folder / (day + "-" + hour + ".zrd-wal")) << "wal";
    std::ofstream(folder / (day + "-" + hour + ".zrd-shm")) << "shm";
    return file;
  }

  void run(std::chrono::system_clock::time_point now) {
    // Deletes through deleteDataFile with no writer involved, so no file counts as open here and
    // expiry and size alone decide.
    runRetentionPass(
        settings, *findTimeZone("Etc/UTC"), now,
        [](const fs::path& path, std::error_code& error) { return deleteDataFile(path, error); });
  }

  TempDir dir;
  WriterSettings settings;
};

TEST_F(RetentionTest, AnEmptyStorageLogsOnlyItsSize) {
  LogCapture log;
  run(at(utcMicros(2023, 6, 1, 0)));
  EXPECT_THAT(log.texts(), ElementsAre("[Writer] Storage contains 0 file(s), 0 MB"));
}

TEST_F(RetentionTest, YoungFilesWithinTheLimitAreLeftAlone) {
  addFile("2023-05-31", "10", 999999);
  addFile("2023-05-31", "11", 2000000);
  LogCapture log;
  // Nothing gets deleted, so the closing size line that follows a deletion is missing as well.
  run(at(utcMicros(2023, 6, 1, 0)));
  // 999 999 bytes count as 0 MB in the line but fully in the total.
  EXPECT_THAT(log.texts(), ElementsAre("[Writer] Storage contains 2 file(s), 2 MB"));
  EXPECT_EQ(scanStorageFiles(*findTimeZone("Etc/UTC"), dir.path()).size(), 2u);
}

TEST_F(RetentionTest, DeletesFilesThatEndedAtOrBeforeTheCutoff) {
  settings.retentionDays = 1;
  // Now 2023-06-01 00:40 -> cutoff at the UTC hour 2023-05-31 00:00.
  const fs::path expired = addFile("2023-05-30", "23", 10);  // ends exactly at the cutoff
  const fs::path kept = addFile("2023-05-31", "00", 10);     // ends an hour later
  LogCapture log;
  // The 40 minutes are dropped before the day is subtracted. Rounded up, they would move the
  // cutoff to 01:00, and the file of hour 00, which ends exactly then, would be deleted too.
  run(at(utcMicros(2023, 6, 1, 0, 40)));
  EXPECT_THAT(log.texts(),
              ElementsAre("[Writer] Storage contains 2 file(s), 0 MB",
                          "[Writer] The storage file has been deleted (retention period "
                          "exceeded): " +
                              expired.string() + ".",
                          "[Writer] The storage folder has been deleted: " +
                              (dir / "2023-05-30").string() + ".",
                          "[Writer] The storage contains 1 file(s), 0 MB"));
  const auto lines = log.lines();
  EXPECT_EQ(lines[0].level, spdlog::level::debug);
  EXPECT_EQ(lines[1].level, spdlog::level::info);
  EXPECT_EQ(lines[2].level, spdlog::level::debug);
  EXPECT_EQ(lines[3].level, spdlog::level::debug);
  EXPECT_FALSE(fs::exists(dir / "2023-05-30"));
  EXPECT_TRUE(fs::exists(kept));
  EXPECT_TRUE(fs::exists(dir / "2023-05-31" / "2023-05-31-00.zrd-wal"));
}

TEST_F(RetentionTest, DeletesTheOldestFilesWhileTheStorageIsTooLarge) {
  // The limit counts decimal units, so 10 GB are 10000 MB. The files add up to 1000 + 4500 + 5000
  // = 10500 MB; removing the oldest leaves 9500 MB, which is within the limit, so the pass stops
  // after one deletion. Deletions for size are logged without the retention wording.
  settings.maxStorageGB = 10;
  const fs::path oldest = addFile("2023-05-01", "00", 1000000000);
  addFile("2023-05-02", "00", 4500000000);
  addFile("2023-05-03", "00", 5000000000);
  LogCapture log;
  run(at(utcMicros(2023, 6, 1, 0)));
  EXPECT_THAT(log.texts(),
              ElementsAre("[Writer] Storage contains 3 file(s), 10500 MB",
                          "[Writer] The storage size (10500 MB) exceeds the maximum allowed "
                          "10000 MB.",
                          "[Writer] The storage file has been deleted: " + oldest.string() + ".",
                          "[Writer] The storage folder has been deleted: " +
                              (dir / "2023-05-01").string() + ".",
                          "[Writer] The storage contains 2 file(s), 9500 MB"));
  EXPECT_EQ(log.lines()[1].level, spdlog::level::info);
  EXPECT_FALSE(fs::exists(oldest));
  EXPECT_TRUE(fs::exists(dir / "2023-05-02"));
}

TEST_F(RetentionTest, AFolderGoesWithItsLastDataFile) {
  settings.retentionDays = 1;
  addFile("2023-05-30", "00", 10, 8);
  addFile("2023-05-30", "08", 10, 8);
  addFile("2023-05-30", "16", 10, 8);
  std::ofstream(dir / "2023-05-30" / "leftover.txt") << "x";
  // Cutoff 2023-05-30 08:00: only the 00 file has ended.
  run(at(utcMicros(2023, 5, 31, 8, 30)));
  // With 8 hours per file, the 00 file ends at 08:00, exactly at the cutoff, while the 08 file
  // lasts until 16:00. The hpf file has to stay as long as a data file does, since a scan needs it
  // to work out when that file ends.
  EXPECT_FALSE(fs::exists(dir / "2023-05-30" / "2023-05-30-00.zrd"));
  EXPECT_FALSE(fs::exists(dir / "2023-05-30" / "2023-05-30-00.zrd-wal"));
  EXPECT_TRUE(fs::exists(dir / "2023-05-30" / "2023-05-30-08.zrd"));
  EXPECT_TRUE(fs::exists(dir / "2023-05-30" / "hpf"));

  LogCapture log;
  // The cutoff is now 2023-06-01 00:00. The 08 and 16 files ended at 16:00 and at the following
  // midnight, so both go, and the folder is left without a data file.
  run(at(utcMicros(2023, 6, 2, 0)));
  EXPECT_FALSE(fs::exists(dir / "2023-05-30"));  // with its hpf file and the leftover
  EXPECT_THAT(log.texts(), ::testing::Contains("[Writer] The storage folder has been deleted: " +
                                               (dir / "2023-05-30").string() + "."));
}

TEST_F(RetentionTest, UndeletableFilesGiveOneLineAndACountAndTheRestGoesOn) {
  settings.retentionDays = 1;
  const fs::path first = addFile("2023-05-01", "00", 10);
  const fs::path second = addFile("2023-05-01", "01", 10);
  addFile("2023-05-01", "02", 10);
  // "-wal" entries that cannot be removed: folders that are not empty.
  for (const fs::path& f : {first, second}) {
    fs::path wal = f;
    wal.replace_extension(".zrd-wal");
    // The regular "-wal" file from addFile has to go first, because a folder cannot be created
    // under a name that is taken.
    fs::remove(wal);
    fs::create_directories(wal / "x");
  }
  LogCapture log;
  run(at(utcMicros(2023, 6, 1, 0)));
  // The code and text for removing a full folder differ between platforms, so the expected line is
  // built from the error that the helper supplies.
  const std::error_code notEmpty = migrel::test::removingAFullFolderError();
  // Only the first failure is logged with its path and error; the second appears just in the "1
  // more" count. The closing line still counts both failed files, although their data files are
  // gone and the folder has been removed, because a file leaves the count only when its deletion
  // succeeds.
  EXPECT_THAT(
      log.texts(),
      ElementsAre(
          "[Writer] Storage contains 3 file(s), 0 MB",
          fmt::format("[Writer] Failed to delete the storage file: {}. Error {}: {}",
                      first.string(), notEmpty.value(), notEmpty.message()),
          "[Writer] The storage file has been deleted (retention period "
          "exceeded): " +
              (dir / "2023-05-01" / "2023-05-01-02.zrd").string() + ".",
          // The failed files lost their data files, only their -wal
          // entries stayed: the folder holds no data file any more.
          "[Writer] The storage folder has been deleted: " + (dir / "2023-05-01").string() + ".",
          "[Writer] Failed to delete 1 more storage files.",
          "[Writer] The storage contains 2 file(s), 0 MB"));
  EXPECT_EQ(log.lines()[1].level, spdlog::level::err);
  EXPECT_EQ(log.lines()[4].level, spdlog::level::err);
}

TEST_F(RetentionTest, AnUndeletableFileStillCountsTowardsTheSizeLimit) {
  settings.maxStorageGB = 1;
  int calls = 0;
  const fs::path a = addFile("2023-05-01", "00", 600000000);
  addFile("2023-05-02", "00", 600000000);
  addFile("2023-05-03", "00", 600000000);
  LogCapture log;
  // Limit 1000 MB, total 1800 MB. The failed deletion of a leaves 1800, the second file brings it
  // to 1200 and the third to 600. If a failure were subtracted as well, the total would reach 600
  // after the second file and the callback would run only twice.
  runRetentionPass(settings, *findTimeZone("Etc/UTC"), at(utcMicros(2023, 6, 1, 0)),
                   [&](const fs::path& path, std::error_code& error) {
                     ++calls;
                     if (path == a) {
                       error = std::make_error_code(std::errc::permission_denied);
                       return false;
                     }
                     return deleteDataFile(path, error);
                   });
  // a fails and keeps counting: the next two are deleted until 600 MB remain.
  EXPECT_EQ(calls, 3);
  EXPECT_TRUE(fs::exists(a));
  EXPECT_EQ(log.texts().back(), "[Writer] The storage contains 1 file(s), 600 MB");
}

// Fixture for passes made by a StorageWriter. The clock stands in 2023 and the messages are from
// 2020, so with one retention day any data file they create has expired as soon as it is written,
// and only being in use can protect it.
class WriterRetentionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings = writer_test::storageSettings(dir.path());
    settings.retentionDays = 1;
    settings.retentionCheckMinutes = 360;
  }
  static SyslogMessage oldMessage(std::int64_t time) {
    SyslogMessage m;
    m.time = time;
    m.text = "old";
    return m;
  }

  // Opens `writer` and makes a failed commit close its data file of
  // 2020-01-01 10:00, so it keeps the day but holds no file.
  void leaveWriterWithoutFile(StorageWriter& writer, migrel::test::SqliteFaults& faults) {
    ASSERT_TRUE(writer.open(settings, findTimeZone("Etc/UTC")));
    // Opening starts a retention pass of its own. Waiting for the first pause makes sure that pass
    // is over before the test writes anything, so it cannot interfere with the files that follow.
    clock->awaitPauses(1);
    ASSERT_TRUE(writer.write(oldMessage(utcMicros(2020, 1, 1, 10, 1))));
    clock->advance(3s);
    // Armed only after the first write has succeeded, so that the data file exists and it is the
    // second write that meets the failing commit and returns false.
    faults.failCommitsInserting("Syslogs");
    ASSERT_FALSE(writer.write(oldMessage(utcMicros(2020, 1, 1, 10, 2))));
    faults.failCommitsInserting("");
  }

  TempDir dir;
  WriterSettings settings;
  // Shared with the writer, so advancing it here moves the time that the writer sees.
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(utcMicros(2023, 6, 1, 0));
};

TEST_F(WriterRetentionTest, TheOpenDataFileIsNeverDeleted) {
  StorageWriter writer(clock);
  ASSERT_TRUE(writer.open(settings, findTimeZone("Etc/UTC")));
  clock->awaitPauses(1);
  SyslogMessage old;
  old.time = utcMicros(2020, 1, 1, 10);
  old.text = "old";
  ASSERT_TRUE(writer.write(old));
  // The name carries the hour at which the file's period starts, not the message's own hour 10.
  const fs::path file = dir / "2020-01-01" / "2020-01-01-00.zrd";

  {
    LogCapture log;
    writer.runRetention(clock->now());
    // A pass run by the writer reports its own open data file as busy instead of removing it.
    // Nothing is deleted, so no closing size line follows.
    const std::error_code busy = std::make_error_code(std::errc::device_or_resource_busy);
    EXPECT_THAT(log.texts(),
                ElementsAre("[Writer] Storage contains 1 file(s), 0 MB",
                            fmt::format("[Writer] Failed to delete the storage file: {}. Error "
                                        "{}: {}",
                                        file.string(), busy.value(), busy.message())));
    EXPECT_TRUE(fs::exists(file));
    EXPECT_TRUE(fs::exists(dir / "2020-01-01" / "2020-01-01-00.zrd-wal"));
  }
  ASSERT_TRUE(writer.write(old));  // the file is still in use
  writer.close();
  // Both messages are in one file: the refused deletion neither closed nor replaced it.
  EXPECT_EQ(writer_test::readRows(file).size(), 2u);

  // Once closed it is an ordinary expired file.
  ASSERT_TRUE(writer.open(settings, findTimeZone("Etc/UTC")));
  // The pause count runs on across close and open, so the second pause marks the end of the pass
  // that the reopening started. That pass finds no open file, as nothing has been written since,
  // and deletes the folder as well.
  clock->awaitPauses(2);
  writer.close();
  EXPECT_FALSE(fs::exists(dir / "2020-01-01"));
}

// A failed commit closes the writer's data file but keeps its day: the folder
// is still the writer's, though for a moment it holds no data file.
TEST_F(WriterRetentionTest, TheWritersDayFolderOutlivesItsExpiredFiles) {
  migrel::test::SqliteFaults faults;  // before the writer: its hooks reach every connection
  settings.hoursPerFile = 1;
  StorageWriter writer(clock);
  // An ASSERT inside the helper only leaves the helper, so the caller has to check for it to stop
  // the test.
  ASSERT_NO_FATAL_FAILURE(leaveWriterWithoutFile(writer, faults));
  const fs::path folder = dir / "2020-01-01";

  writer.runRetention(clock->now());
  EXPECT_FALSE(fs::exists(folder / "2020-01-01-10.zrd"));  // expired and not open
  EXPECT_TRUE(fs::exists(folder / "hpf"));

  // The writer still regards the day as entered and creates only the data file, so this write
  // depends on the pass having left the folder in place.
  ASSERT_TRUE(writer.write(oldMessage(utcMicros(2020, 1, 1, 10, 3))));
  writer.runRetention(clock->now());  // the open file and its folder stay
  ASSERT_TRUE(writer.write(oldMessage(utcMicros(2020, 1, 1, 10, 4))));
  writer.close();
  // The two rows are the messages of 10:03 and 10:04. The one of 10:01 went with the file that the
  // first pass deleted.
  EXPECT_EQ(writer_test::readRows(folder / "2020-01-01-10.zrd").size(), 2u);
}

TEST_F(WriterRetentionTest, AWriteAfterAFailedFileCreationEntersTheDayAgain) {
  migrel::test::SqliteFaults faults;
  settings.hoursPerFile = 1;
  StorageWriter writer(clock);
  ASSERT_NO_FATAL_FAILURE(leaveWriterWithoutFile(writer, faults));
  const fs::path folder = dir / "2020-01-01";

  fs::remove_all(folder);  // by someone else, while the writer has no file open
  {
    LogCapture log;
    // Fails because the writer goes straight to creating the data file in a folder that no longer
    // exists. The failure makes it give up the day, which lets the next write start afresh.
    EXPECT_FALSE(writer.write(oldMessage(utcMicros(2020, 1, 1, 10, 3))));
    EXPECT_THAT(log.texts(),
                ::testing::Contains(::testing::StartsWith(
                    "[Writer] Failed to create file: " + (folder / "2020-01-01-10.zrd").string())));
  }
  // The next write does not take the vanished folder for open: it creates it.
  EXPECT_TRUE(writer.write(oldMessage(utcMicros(2020, 1, 1, 10, 4))));
  writer.close();
  EXPECT_EQ(migrel::test::readFileBytes(folder / "hpf"), "1");
  // Only the 10:04 message is there; the one whose write failed is not kept for a later attempt.
  EXPECT_EQ(writer_test::readRows(folder / "2020-01-01-10.zrd").size(), 1u);
}

TEST_F(WriterRetentionTest, PassesRunAtOpenAndThenEveryCheckInterval) {
  LogCapture log;
  // Counts passes by their opening line, matched at the start of the text. The closing line begins
  // with "[Writer] The storage contains" and is therefore not counted.
  auto passes = [&] {
    const auto texts = log.texts();
    return std::count_if(texts.begin(), texts.end(), [](const std::string& t) {
      return t.rfind("[Writer] Storage contains", 0) == 0;
    });
  };
  StorageWriter writer(clock);
  ASSERT_TRUE(writer.open(settings, findTimeZone("Etc/UTC")));
  clock->awaitPauses(1);
  EXPECT_EQ(passes(), 1);

  // One minute short of the interval: the released writer wakes, finds no pass due and pauses
  // again. Each check waits for that next pause, so the count is read only after the writer has
  // decided.
  clock->advance(359min);
  clock->release();
  clock->awaitPauses(2);
  EXPECT_EQ(passes(), 1);

  clock->advance(1min);  // 360 minutes after the first pass
  clock->release();
  clock->awaitPauses(3);
  EXPECT_EQ(passes(), 2);

  // Waking without any time having passed brings no further pass.
  clock->release();
  clock->awaitPauses(4);
  EXPECT_EQ(passes(), 2);

  writer.close();
  // A reopened writer passes again at once.
  ASSERT_TRUE(writer.open(settings, findTimeZone("Etc/UTC")));
  clock->awaitPauses(5);
  EXPECT_EQ(passes(), 3);
  writer.close();
}

}  // namespace
}  // namespace migrel
