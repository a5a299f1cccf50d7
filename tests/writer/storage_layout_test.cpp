/*
 * Checks how data files are named, found, measured and deleted on disk. A file's name gives the
 * local start of its period, and the hpf file in its day folder gives the period's length in
 * hours. scanStorageFiles combines both with a time zone into first and end hours in UTC, which is
 * what retention compares with its cutoff. The tests therefore concentrate on odd hpf contents,
 * clock changes, hours before 1970 and deletions that partly fail.
 */
#include "writer/storage_layout.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "model/time_zone.h"
#include "support/temp_dir.h"
#include "support/test_system.h"
#include "writer_test_util.h"

namespace migrel {
namespace {

namespace fs = std::filesystem;
using migrel::test::readFileBytes;
using migrel::test::TempDir;
using writer_test::localHour;

// Creates the parent folders first, since a stream does not. Binary mode keeps the bytes exactly
// as given, which matters for texts such as "\n\t3", and the temporary stream is closed at the end
// of the statement, so the file is complete for the next reader.
void writeFile(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

TEST(DataFileNames, NameThePeriodByItsLocalDateAndHour) {
  struct Case {
    std::int32_t periodStart;
    const char* name;
  };
  // Periods are numbered in local hours from 1970-01-01 00:00, and day and hour come from a
  // division that rounds down: -25 is day -2, hour 23, hence 1969-12-30-23. Rounding toward zero
  // would give day -1 and a negative hour.
  const Case cases[] = {
      {localHour(2023, 1, 15, 0), "2023-01-15-00.zrd"},
      {localHour(2023, 1, 15, 16), "2023-01-15-16.zrd"},  // hpf 8, 23:59 rounds down to 16
      {5, "1970-01-01-05.zrd"},
      {-1, "1969-12-31-23.zrd"},
      {-24, "1969-12-31-00.zrd"},
      {-25, "1969-12-30-23.zrd"},
      {localHour(999, 5, 6, 7), "0999-05-06-07.zrd"},
      {localHour(1, 1, 1, 0), "0001-01-01-00.zrd"},
  };
  for (const Case& c : cases) EXPECT_EQ(dataFileName(c.periodStart), c.name) << c.periodStart;
  // Takes a day number, not an hour number: -1 is the day before 1970-01-01.
  EXPECT_EQ(dayFolderName(-1), "1969-12-31");
  EXPECT_EQ(dayFolderName(static_cast<std::int32_t>(daysFromCivil(999, 5, 6))), "0999-05-06");
}

TEST(HoursPerFile, IsWrittenAsBareDigitsAndReplacesAnOldFile) {
  TempDir dir;
  writeFile(dir / "hpf", "something much longer");
  EXPECT_EQ(writeHoursPerFile(dir.path(), 24), 0);
  EXPECT_EQ(readFileBytes(dir / "hpf"), "24");
  // Shorter than the "24" before it: if the old content were not cut off, the file would read
  // "84".
  EXPECT_EQ(writeHoursPerFile(dir.path(), 8), 0);
  EXPECT_EQ(readFileBytes(dir / "hpf"), "8");
  EXPECT_EQ(readHoursPerFile(dir.path()), 8);
  // A missing folder is not created; the call returns the system's error number, where 0 means
  // success.
  EXPECT_EQ(writeHoursPerFile(dir / "missing", 8),
            migrel::test::writingIntoAMissingFolderError().value());
}

TEST(HoursPerFile, ReadsLikeStrtolAndFallsBackTo24) {
  struct Case {
    std::string text;
    int expected;
  };
  // Values from 1 to 24 are accepted, anything else gives 24. 257 is 0x101, so its low byte 1
  // counts; 4294967304 is 2^32 + 8 and is rejected for its size before the low byte is looked at.
  const Case cases[] = {
      {"12", 12},  {" 6xyz", 6},       {"\n\t3", 3},
      {"+4", 4},   {"257", 1},  // only the low byte counts
      {"abc", 24}, {"0", 24},          {"25", 24},
      {"-1", 24},  {"4294967304", 24},  // beyond the 32-bit range, though its low byte is 8
      {"", 24},    {"24", 24},
  };
  for (const Case& c : cases) {
    TempDir dir;
    writeFile(dir / "hpf", c.text);
    EXPECT_EQ(readHoursPerFile(dir.path()), c.expected) << '"' << c.text << '"';
  }
  TempDir empty;
  EXPECT_EQ(readHoursPerFile(empty.path()), 24);  // no file at all
}

class ScanTest : public ::testing::Test {
 protected:
  void addDataFile(const std::string& folder, const std::string& name, std::size_t size = 0) {
    writeFile(dir / folder / name, std::string(size, 'x'));
  }
  // Keeps the order of the scan and returns paths relative to the root with forward slashes, so
  // the expected names are the same on every platform.
  std::vector<std::string> scannedNames(const char* zone = "Etc/UTC") {
    std::vector<std::string> names;
    for (const StorageFileInfo& f : scanStorageFiles(*findTimeZone(zone), dir.path())) {
      names.push_back(fs::relative(f.path, dir.path()).generic_string());
    }
    return names;
  }
  TempDir dir;
};

TEST_F(ScanTest, ListsOnlyDataFilesInDayFolders) {
  addDataFile("2023-01-15", "2023-01-15-07.ZRD");  // extension in any case
  addDataFile("2023-01-15", "2023-01-15-00.zrd");
  addDataFile("2023-01-15", "2023-01-15-0.zrd");       // hour with one digit
  addDataFile("2023-01-15", "2023-01-15-00.zrd-wal");  // companions
  addDataFile("2023-01-15", "2023-01-15-00.zrd-shm");
  addDataFile("2023-01-15", "2023-01-15-0a.zrd");
  addDataFile("2023-01-15", "2023-01-15-01.zrdx");
  addDataFile("2023-01-15", "hpf");
  fs::create_directories(dir / "2023-01-15" / "2023-01-15-02.zrd");  // a folder, not a file
  addDataFile("2023-1-15", "2023-01-15-03.zrd");                     // folder name too short
  addDataFile("2023-01-1x", "2023-01-15-04.zrd");                    // folder name with a letter
  addDataFile("2023_01_15", "2023-01-15-05.zrd");                    // wrong separators
  addDataFile("2023-01-16", "2023-01-16-00.zrd");
  writeFile(dir / "2023-01-17", "a file named like a folder");
  writeFile(dir / "storage.index", "");

  // Hour 00 comes before 07 although it was written later, so the order does not depend on when
  // files were created.
  EXPECT_THAT(scannedNames(),
              ::testing::ElementsAre("2023-01-15/2023-01-15-00.zrd", "2023-01-15/2023-01-15-07.ZRD",
                                     "2023-01-16/2023-01-16-00.zrd"));
}

TEST_F(ScanTest, ComputesUtcHoursFromTheFileNameAndTheFolderHoursPerFile) {
  addDataFile("2023-01-15", "2023-01-15-13.zrd", 1234);
  writeFile(dir / "2023-01-15" / "hpf", "1");
  addDataFile("2023-01-16", "2023-01-16-08.zrd");
  writeFile(dir / "2023-01-16" / "hpf", "8");
  // The date comes from the file name, not from the folder.
  addDataFile("2023-01-16", "2023-02-01-00.zrd");

  // Etc/GMT-1 is a fixed UTC+01:00.
  const auto files = scanStorageFiles(*findTimeZone("Etc/GMT-1"), dir.path());
  ASSERT_EQ(files.size(), 3u);
  // localHour merely numbers a date and hour, so it serves for UTC hours here. Local 13:00 at
  // UTC+1 is 12:00 UTC, and with one hour per file the period ends at 13:00 UTC.
  const std::int32_t utc12 = localHour(2023, 1, 15, 12);
  EXPECT_EQ(files[0].path, dir / "2023-01-15" / "2023-01-15-13.zrd");
  EXPECT_EQ(files[0].firstHour, utc12);
  EXPECT_EQ(files[0].endHour, utc12 + 1);
  EXPECT_EQ(files[0].sizeBytes, 1234u);
  EXPECT_EQ(files[1].firstHour, localHour(2023, 1, 16, 7));
  // Local 08:00 is 07:00 UTC, and the 8 hours from this folder's hpf file lead to 15:00.
  EXPECT_EQ(files[1].endHour, localHour(2023, 1, 16, 15));
  EXPECT_EQ(files[2].firstHour, localHour(2023, 1, 31, 23));
}

TEST_F(ScanTest, CountsElapsedHoursFromLocalMidnightOnChangeDays) {
  // Havana's clocks jump from 00:00 to 01:00: the midnight maps to the end of
  // the gap (05:00 UTC), and HH counts elapsed hours from there.
  addDataFile("2023-03-12", "2023-03-12-00.zrd");
  addDataFile("2023-03-12", "2023-03-12-03.zrd");
  // Clocks go back from 01:00 to 00:00: the earlier midnight (04:00 UTC) counts.
  addDataFile("2023-11-05", "2023-11-05-00.zrd");
  const auto files = scanStorageFiles(*findTimeZone("America/Havana"), dir.path());
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0].firstHour, localHour(2023, 3, 12, 5));
  // Midnight at 05:00 UTC plus three elapsed hours is 08:00 UTC, when local clocks show 04:00.
  // Reading 03 as a wall-clock hour would give 07:00 UTC instead.
  EXPECT_EQ(files[1].firstHour, localHour(2023, 3, 12, 8));
  EXPECT_EQ(files[2].firstHour, localHour(2023, 11, 5, 4));
}

TEST_F(ScanTest, TruncatesHourNumbersBeforeNineteenSeventyTowardZero) {
  // Kathmandu (then UTC+05:30) midnight of 1969-12-31 is 1969-12-30 18:30 UTC: -29.5 hours,
  // truncated to -29.
  addDataFile("1969-12-31", "1969-12-31-00.zrd");
  const auto files = scanStorageFiles(*findTimeZone("Asia/Kathmandu"), dir.path());
  ASSERT_EQ(files.size(), 1u);
  // Rounding down would give -30. The end lies 24 hours later because the folder has no hpf file
  // and the default length applies.
  EXPECT_EQ(files[0].firstHour, -29);
  EXPECT_EQ(files[0].endHour, -29 + 24);
}

TEST_F(ScanTest, AMissingRootGivesAnEmptyList) {
  EXPECT_TRUE(scanStorageFiles(*findTimeZone("Etc/UTC"), dir / "absent").empty());
}

TEST(DeleteDataFile, RemovesTheFileAndItsCompanions) {
  TempDir dir;
  const fs::path file = dir / "2023-01-15-00.zrd";
  writeFile(file, "db");
  writeFile(dir / "2023-01-15-00.zrd-wal", "wal");
  writeFile(dir / "2023-01-15-00.zrd-shm", "shm");
  writeFile(dir / "2023-01-15-01.zrd", "other");
  // Starts with an error set, so the check below proves that a successful deletion clears it.
  std::error_code error = std::make_error_code(std::errc::io_error);
  EXPECT_TRUE(deleteDataFile(file, error));
  EXPECT_FALSE(error);
  EXPECT_THAT(std::vector<fs::path>(fs::directory_iterator(dir.path()), {}),
              ::testing::ElementsAre(dir / "2023-01-15-01.zrd"));
}

TEST(DeleteDataFile, SucceedsWithoutCompanionsAndForAFileThatIsGone) {
  TempDir dir;
  writeFile(dir / "a.zrd", "db");
  std::error_code error;
  EXPECT_TRUE(deleteDataFile(dir / "a.zrd", error));
  // The file is already gone by now, and that counts as success, so a deletion can be repeated.
  EXPECT_TRUE(deleteDataFile(dir / "a.zrd", error));
  EXPECT_FALSE(error);
}

TEST(DeleteDataFile, TriesEveryRemovalAndReportsTheFirstFailure) {
  TempDir dir;
  const fs::path file = dir / "2023-01-15-00.zrd";
  writeFile(file, "db");
  // A "-wal" entry that cannot be removed: a folder that is not empty.
  writeFile(dir / "2023-01-15-00.zrd-wal" / "inside", "x");
  writeFile(dir / "2023-01-15-00.zrd-shm", "shm");
  std::error_code error;
  // The blocked "-wal" entry does not stop the other removals, so a false result does not mean
  // that the data file is still there. Retention can then find a day folder without data files
  // even though deletions in it failed.
  EXPECT_FALSE(deleteDataFile(file, error));
  EXPECT_EQ(error, migrel::test::removingAFullFolderError());
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(fs::exists(dir / "2023-01-15-00.zrd-shm"));
  EXPECT_TRUE(fs::exists(dir / "2023-01-15-00.zrd-wal"));
}

}  // namespace
}  // namespace migrel
