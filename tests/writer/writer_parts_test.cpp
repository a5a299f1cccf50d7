// The parts of the writer on their own: key sequence, local-hour cache, day
// folder, paths in use and the retention worker.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <vector>

#include "model/time_zone.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "writer/day_folder.h"
#include "writer/key_sequence.h"
#include "writer/local_hour_cache.h"
#include "writer/paths_in_use.h"
#include "writer/retention_worker.h"
#include "writer_test_util.h"

namespace migrel {
namespace {

namespace fs = std::filesystem;
using migrel::test::LogCapture;
using migrel::test::TempDir;
using ::testing::ElementsAre;
using writer_test::localHour;
using writer_test::ManualClock;
using writer_test::utcMicros;
using writer_test::wallClockHour;

TEST(KeySequence, GoesOnFromEqualOrCloseTimesAndRestartsOutsideTheSequence) {
  struct Step {
    std::int64_t time;  // -1: a taken key is skipped instead
    std::int64_t key;
  };
  const std::int64_t t = 1000;
  const Step steps[] = {
      {t, t},           {t, t + 1},         {t, t + 2},
      {t + 1, t + 3},   {t + 100, t + 100},  // later than the last key: a new sequence
      {t + 50, t + 50},                      // earlier than the run's start: a new sequence
      {t + 50, t + 51}, {-1, t + 52},        // the key t + 51 was taken
      {t + 52, t + 53},                      // inside the grown sequence
  };
  KeySequence keys;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.time);
    EXPECT_EQ(s.time < 0 ? keys.skipTaken() : keys.next(s.time), s.key);
  }
}

// Whatever order the times come in, the cache gives each its own wall-clock
// hour, also around clock changes by an hour and by half an hour.
TEST(LocalHourCache, GivesEveryTimeItsWallClockHourInAnyOrder) {
  for (const char* name : {"Europe/Berlin", "Australia/Lord_Howe", "Etc/UTC"}) {
    SCOPED_TRACE(name);
    const date::time_zone* zone = findTimeZone(name);
    std::vector<std::int64_t> times;
    for (const std::int64_t around : {utcMicros(2023, 3, 26, 1), utcMicros(2023, 10, 29, 1),
                                      utcMicros(2023, 4, 1, 15), utcMicros(2023, 9, 30, 15)}) {
      for (std::int64_t m = -150; m <= 150; m += 15) times.push_back(around + m * 60000000);
      times.push_back(around - 1);
      times.push_back(around);
    }
    std::vector<std::int64_t> visits = times;
    visits.insert(visits.end(), times.rbegin(), times.rend());
    LocalHourCache cache;
    cache.reset(zone);
    for (const std::int64_t time : visits) {
      ASSERT_EQ(cache.hourOf(time), wallClockHour(time, *zone)) << time;
    }
  }
}

TEST(DayFolder, PeriodsStartAtMultiplesOfTheHoursPerFileFromTheFoldersMidnight) {
  struct Case {
    std::int32_t hour;
    std::uint8_t hoursPerFile;
    std::int32_t start;
  };
  const Case cases[] = {
      {localHour(2023, 1, 15, 0), 24, localHour(2023, 1, 15, 0)},
      {localHour(2023, 1, 15, 23), 8, localHour(2023, 1, 15, 16)},
      {localHour(2023, 1, 15, 13), 6, localHour(2023, 1, 15, 12)},
      {localHour(2023, 1, 15, 13), 1, localHour(2023, 1, 15, 13)},
      {-1, 24, -24},  // 1969-12-31 23:00
      {-1, 8, -8},
      // A foreign folder whose hours per file does not divide 24: its periods
      // still begin on its own day.
      {24, 5, 24},
      {47, 5, 44},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hour);
    EXPECT_EQ(DayFolder::periodStart(c.hour, c.hoursPerFile), c.start);
    EXPECT_EQ(DayFolder::dayOf(c.start), DayFolder::dayOf(c.hour));
  }
}

TEST(DayFolder, CreatesMissingFoldersAndKeepsTheHoursPerFileOfExistingOnes) {
  TempDir dir;
  PathsInUse paths;
  DayFolder folder(paths);
  folder.configure(dir.path(), 6);
  fs::create_directories(dir / "2023-01-15");
  std::ofstream(dir / "2023-01-15" / "hpf") << "24";

  LogCapture log;
  const auto day15 = static_cast<std::int32_t>(daysFromCivil(2023, 1, 15));
  ASSERT_TRUE(folder.enter(day15));
  EXPECT_EQ(folder.hoursPerFile(), 24);
  ASSERT_TRUE(folder.enter(day15));  // already current: nothing happens
  ASSERT_TRUE(folder.enter(day15 + 1));
  EXPECT_EQ(folder.day(), day15 + 1);
  EXPECT_EQ(folder.path(), dir / "2023-01-16");
  EXPECT_EQ(folder.hoursPerFile(), 6);
  EXPECT_EQ(migrel::test::readFileBytes(dir / "2023-01-16" / "hpf"), "6");
  EXPECT_THAT(
      log.texts(),
      ElementsAre("[Writer] Folder has been opened (hpf=24): " + (dir / "2023-01-15").string(),
                  "[Writer] Folder has been created (hpf=6): " + (dir / "2023-01-16").string()));

  folder.leave();
  EXPECT_FALSE(folder.day());
  EXPECT_TRUE(folder.path().empty());
  EXPECT_EQ(folder.hoursPerFile(), 6);

  folder.configure(dir / "absent", 6);
  EXPECT_FALSE(folder.enter(day15));
  EXPECT_FALSE(folder.day());
  EXPECT_TRUE(folder.path().empty());
}

// Retention deletes through PathsInUse: what the writer uses stays, however
// the path is spelled; everything else goes as usual.
TEST(PathsInUse, RefusesThePublishedFileAndKeepsThePublishedFolders) {
  TempDir dir;
  auto makeFile = [&](const char* day, const char* hour) {
    fs::create_directories(dir / day);
    const fs::path file = dir / day / (std::string(day) + "-" + hour + ".zrd");
    std::ofstream(file) << "x";
    return file;
  };
  const fs::path inUse = makeFile("2020-01-01", "00");
  const fs::path other = makeFile("2020-01-02", "00");
  fs::create_directories(dir / "2020-01-03");

  PathsInUse paths;
  paths.publishFile(dir / "." / "2020-01-01" / "2020-01-01-00.zrd");
  paths.publishFolder(dir / "2020-01-03");

  std::error_code error;
  EXPECT_FALSE(paths.deleteUnlessInUse(inUse, error));
  EXPECT_EQ(error, std::make_error_code(std::errc::device_or_resource_busy));
  EXPECT_TRUE(fs::exists(inUse));
  EXPECT_TRUE(paths.deleteUnlessInUse(other, error));
  EXPECT_FALSE(fs::exists(other));

  fs::remove(inUse);  // the folder of the file in use holds no data file now
  for (const char* day : {"2020-01-01", "2020-01-02", "2020-01-03"}) {
    paths.removeFolderUnlessInUse(dir / day);
  }
  EXPECT_TRUE(fs::exists(dir / "2020-01-01"));
  EXPECT_FALSE(fs::exists(dir / "2020-01-02"));
  EXPECT_TRUE(fs::exists(dir / "2020-01-03"));

  paths.publishFile({});
  paths.publishFolder({});
  paths.removeFolderUnlessInUse(dir / "2020-01-01");
  paths.removeFolderUnlessInUse(dir / "2020-01-03");
  EXPECT_FALSE(fs::exists(dir / "2020-01-01"));
  EXPECT_FALSE(fs::exists(dir / "2020-01-03"));
}

TEST(RetentionWorker, RunsAPassAtOnceThenOncePerPeriodAndAfreshAfterARestart) {
  using namespace std::chrono_literals;
  ManualClock clock;
  std::mutex mutex;
  std::vector<WriterClock::TimePoint> passes;
  auto pass = [&](WriterClock::TimePoint now) {
    std::lock_guard<std::mutex> lock(mutex);
    passes.push_back(now);
  };
  auto count = [&] {
    std::lock_guard<std::mutex> lock(mutex);
    return passes.size();
  };
  RetentionWorker worker(clock);
  const WriterClock::TimePoint start = clock.now();

  worker.start(pass, 60min);
  clock.awaitPauses(1);
  EXPECT_EQ(count(), 1u);
  clock.advance(59min);
  clock.release();
  clock.awaitPauses(2);
  EXPECT_EQ(count(), 1u);  // not due yet
  clock.advance(1min);
  clock.release();
  clock.awaitPauses(3);
  EXPECT_EQ(count(), 2u);  // exactly one period after the first
  worker.stop();

  worker.start(pass, 60min);
  clock.awaitPauses(4);
  worker.stop();
  worker.stop();  // harmless
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_THAT(passes, ElementsAre(start, start + 60min, start + 60min));
}

}  // namespace
}  // namespace migrel
