// What `migrel info` says of the conversion into a 6.2 storage -- from the
// destination's lock file and the record a conversion leaves at its end --
// in text and in JSON, and its exit code.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "cli/cli_options.h"
#include "cli/info_command.h"
#include "conversion/destination/destination_lock.h"
#include "conversion/destination/destination_record.h"
#include "index/storage_index.h"
#include "model/time_zone.h"
#include "platform/file_system.h"
#include "platform/lock_file.h"
#include "support/temp_dir.h"
#include "text/utf8.h"

namespace migrel {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

void writeText(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

DestinationRecord recordOf(const char* outcome) {
  DestinationRecord record;
  record.outcome = outcome;
  record.ended = "2026-12-31T04:00:00Z";
  record.messages = 1234;
  record.check = "passed";
  return record;
}

TEST(InfoConversionState, EachStateInTextAndJsonWithItsExitCode) {
  struct Case {
    const char* what;
    bool index;  // a storage.index is there
    std::function<void(const fs::path& folder, LockFile& held)> make;
    int exitCode;
    const char* line;   // in the text, after "Conversion:   "
    const char* state;  // conversion.state of the JSON
  };
  const auto record = [](const char* outcome) {
    return [outcome](const fs::path& folder, LockFile&) {
      ASSERT_FALSE(writeDestinationRecord(FileSystem::standard(), folder, recordOf(outcome)));
    };
  };
  const auto leftLock = [](const fs::path& folder) {
    writeText(folder / DestinationLock::kFileName, "4321\n");
  };
  const Case cases[] = {
      {"finished", true, record("finished"), kExitOk,
       "finished at 2026-12-31T04:00:00Z, 1,234 messages converted, check passed", "finished"},
      {"canceled", true, record("canceled"), kExitIncomplete, "the storage is incomplete",
       "canceled"},
      {"stopped on errors", true, record("stopped-on-errors"), kExitIncomplete,
       "stopped-on-errors at", "stopped-on-errors"},
      {"interrupted", true, [&](const fs::path& f, LockFile&) { leftLock(f); }, kExitIncomplete,
       "INTERRUPTED: the conversion (process 4321) left its lock file .migrel.lock", "interrupted"},
      {"interrupted between two checkpoints", true,
       [&](const fs::path& f, LockFile& held) {
         DestinationRecord converting = recordOf(DestinationRecord::kConverting);
         converting.hoursPerFile = 6;
         converting.timeZone = "UTC";
         converting.defaultFacility = 16;
         converting.progress = ConversionProgress();
         converting.progress->writtenCount = 1234;
         ASSERT_FALSE(writeDestinationRecord(FileSystem::standard(), f, converting));
         leftLock(f);
         (void)held;
       },
       kExitIncomplete,
       "INTERRUPTED: the conversion stopped before its end; its last checkpoint at "
       "2026-12-31T04:00:00Z holds 1,234 messages converted",
       "interrupted"},
      {"interrupted before the index", false, [&](const fs::path& f, LockFile&) { leftLock(f); },
       kExitIncomplete, "INTERRUPTED", "interrupted"},
      {"finished, its lock file left", true,
       [&](const fs::path& f, LockFile& held) {
         record("finished")(f, held);
         leftLock(f);
       },
       kExitOk, "(its lock file .migrel.lock was left)", "finished"},
      {"being written", true,
       [](const fs::path& f, LockFile& held) {
         std::error_code error;
         held = LockFile::open(f / DestinationLock::kFileName, error);
         ASSERT_TRUE(held.isOpen()) << error.message();
         ASSERT_EQ(held.tryLock(error), LockFile::Lock::Taken);
         held.replaceContent("777\n");
       },
       kExitBeingWritten, "being written now by a running conversion (process 777)",
       "being-written"},
      {"no record", true, [](const fs::path&, LockFile&) {}, kExitOk,
       "no record of a conversion into it", "none"},
      {"a record of another program", true,
       [](const fs::path& f, LockFile&) { writeText(f / DestinationRecord::kFileName, "hello\n"); },
       kExitErrors, "holds no record of this program", "unknown"},
  };
  for (const Case& c : cases) {
    for (const bool json : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (json ? ", JSON" : ", text"));
      test::TempDir dir;
      const fs::path folder = dir / "storage";
      if (c.index) {
        StorageIndex::create(folder, "UTC");
      } else {
        fs::create_directories(folder);
      }
      LockFile held;
      c.make(folder, held);
      std::ostringstream out, err;
      const int code = runInfo(toUtf8(folder), findTimeZone("UTC"), json, out, err);
      EXPECT_EQ(code, c.exitCode) << out.str() << err.str();
      if (json) {
        const nlohmann::json j = nlohmann::json::parse(out.str());
        EXPECT_EQ(j["conversion"]["state"], c.state) << out.str();
      } else {
        EXPECT_THAT(out.str(), HasSubstr(std::string("Conversion:   ")));
        EXPECT_THAT(out.str(), HasSubstr(c.line));
      }
      // Looking changed nothing: a lock file was neither made nor taken.
      EXPECT_EQ(fs::exists(folder / DestinationLock::kFileName),
                held.isOpen() || std::string(c.state) == "interrupted" ||
                    std::string(c.what).find("lock file left") != std::string::npos);
    }
  }
}

// The record is key=value text whose first key is its format; a reader
// keeps what it knows of a later format and ignores the rest.
TEST(DestinationRecordFormat, ReadsItsOwnTextAndALaterFormat) {
  const DestinationRecord written = recordOf("finished");
  EXPECT_EQ(
      written.text(),
      "format=2\noutcome=finished\nended=2026-12-31T04:00:00Z\nmessages=1234\ncheck=passed\n");
  const std::optional<DestinationRecord> read = DestinationRecord::parse(written.text());
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->text(), written.text());
  EXPECT_FALSE(read->progress.has_value());

  const std::optional<DestinationRecord> later =
      DestinationRecord::parse("format=3\r\noutcome=canceled\r\nresumeAt=99\r\nmessages=7\r\n");
  ASSERT_TRUE(later.has_value());
  EXPECT_EQ(later->format, 3);
  EXPECT_EQ(later->outcome, "canceled");
  EXPECT_EQ(later->messages, 7);
  for (const char* text : {"", "outcome=finished\n", "format=x\n", "format=0\n"}) {
    EXPECT_FALSE(DestinationRecord::parse(text).has_value()) << text;
  }
}

// The settings and the progress come back as they were written, every field
// of them; a progress line that does not parse drops the whole progress
// (a continue must not go on from a part of one), the rest of the record
// stays.
TEST(DestinationRecordFormat, SettingsAndProgressRoundTrip) {
  DestinationRecord written = recordOf(DestinationRecord::kConverting);
  written.source = "/var/lib/old storage/";
  written.hoursPerFile = 6;
  written.timeZone = "Europe/Berlin";
  written.defaultFacility = 0;
  written.mergeSameAddress = true;
  ConversionProgress progress;
  progress.nextStart = 133564895686935418;
  progress.batchOffset = 7;
  progress.messagesRead = 3001;
  progress.readPerBank = {1, 2, 3, 4, 2991};
  progress.keys = {-1712015968693541, 17, true};
  progress.writtenCount = 2999;
  progress.writtenSum = 18446744073709551615u;
  progress.writtenPerBank = {1, 2, 3, 4, 2989};
  progress.writtenPerSeverity = {0, 1, 2, 3, 4, 5, 6, 2978};
  progress.longestText = 100001;
  progress.abandoned = 2;
  progress.lostCount = 2;
  progress.lostSum = 99;
  progress.unknownSource = 3;
  progress.unknownSourceIds = {-5, 7, 1000000000000};
  progress.beyondRange = {1, -4, -4};
  progress.notReadWhole = {2, 10, 20};
  progress.writeFailed = {1, 30, 30};
  progress.fileFailures = 4;
  progress.lastOfBank[0] = {true, 133564887891619902, 12315901492789929311u};
  progress.lastOfBank[3] = {true, -1, 0};
  progress.openFile = "2024-03-31/2024-03-31-18.zrd";
  progress.openFileRows = 84;
  written.progress = progress;

  const std::optional<DestinationRecord> read = DestinationRecord::parse(written.text());
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->text(), written.text());
  EXPECT_EQ(read->source, written.source);
  EXPECT_EQ(read->hoursPerFile, 6);
  EXPECT_EQ(read->timeZone, "Europe/Berlin");
  EXPECT_EQ(read->defaultFacility, 0);
  EXPECT_TRUE(read->mergeSameAddress);
  ASSERT_TRUE(read->progress.has_value());
  EXPECT_EQ(*read->progress, progress);
  EXPECT_EQ(read->progress->converted(), 2997);

  const std::string text = written.text();
  for (const char* line : {"keys=1,2\n", "written-per-bank=1,2,3,4\n", "last-of-bank=-,-,-,-\n",
                           "last-of-bank=1:2,-,-,-,-,-\n", "keys=1,2,3\n", "read=x\n",
                           "open-file=../../etc/x.zrd\n", "open-file=/etc/x.zrd\n"}) {
    SCOPED_TRACE(line);
    const std::optional<DestinationRecord> damaged = DestinationRecord::parse(text + line);
    ASSERT_TRUE(damaged.has_value());
    EXPECT_FALSE(damaged->progress.has_value());
    EXPECT_EQ(damaged->timeZone, "Europe/Berlin");
  }
}

}  // namespace
}  // namespace migrel
