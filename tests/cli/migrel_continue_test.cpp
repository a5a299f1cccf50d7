// migrel convert --continue against the binary: settings given that differ
// from the recorded ones are usage errors naming both values; a destination
// this program did not convert from this source is refused, naming why, and
// left as it was; after a finished run, messages the 5.x server received
// since (from a source new since too) are added, and the storage then equals
// a conversion of the grown source from scratch; messages the server's
// maintenance deleted since stay in the destination.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "cli/migrel_fixture.h"
#include "cli/migrel_process.h"
#include "conversion/job/continue_check.h"
#include "legacy/legacy_fixture.h"
#include "support/storage_evidence.h"
#include "support/temp_dir.h"

namespace migrel::test {
namespace {

namespace fs = std::filesystem;
namespace lt = migrel::legacy_test;

constexpr std::int64_t kBase = 133548480000000000;  // 2024-03-14 00:00 UTC in ticks
constexpr std::int64_t kHour = 36000000000;         // ticks

class MigrelContinueTest : public MigrelStorageTest {
 public:
  MigrelContinueTest() {
    lt::SaveSources(source_, {lt::HostSource(), lt::Source(2, "10.0.0.2", "b")});
  }

  // `count` messages from `first` on, one every 7 minutes, from both sources.
  void add(const fs::path& source, int count, std::int64_t first, const std::string& text) {
    std::vector<lt::Row> rows;
    for (int i = 0; i < count; ++i) {
      rows.push_back({i % 5, first + i * (kHour / 9), 1 + i % 2, text + std::to_string(i)});
    }
    ASSERT_EQ(lt::AddRows(source, rows), 0u);
  }

  // The first conversion: 6 hours per file, UTC, facility local3.
  void convertFirst() {
    const RunResult run =
        runMigrel(dir_.path(), convertArgs({"--yes", "--hours-per-file", "6", "--time-zone", "UTC",
                                            "--default-facility", "local3"}));
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  }

  RunResult continueRun(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = convertArgs({"--continue"});
    args.insert(args.end(), extra.begin(), extra.end());
    return runMigrel(dir_.path(), args);
  }
};

TEST_F(MigrelContinueTest, OtherSettingsAreUsageErrorsNamingBothValues) {
  add(source_, 40, kBase, "m");
  convertFirst();
  struct Case {
    std::vector<std::string> extra;
    const char* named;  // both values, as the error says them
  };
  const Case cases[] = {
      {{"--hours-per-file", "12"},
       "--hours-per-file 12: the destination was converted with "
       "--hours-per-file 6"},
      {{"--hours-per-file", "24"},
       "--hours-per-file 24: the destination was converted with "
       "--hours-per-file 6"},
      {{"--time-zone", "Europe/Berlin"},
       "--time-zone Europe/Berlin: the destination was converted with --time-zone UTC"},
      {{"--default-facility", "0"},
       "--default-facility kernel: the destination was converted with --default-facility local3"},
      {{"--merge-same-address"},
       "--merge-same-address: the destination was converted with the "
       "sources that share an address apart"},
  };
  const auto before = snapshotTree(destination_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    const RunResult run = continueRun(c.extra);
    EXPECT_EQ(run.exitCode, 2) << run.out << run.err;
    EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
    EXPECT_TRUE(snapshotTree(destination_) == before) << "a usage error changed the destination";
  }
  // The recorded values themselves may be given.
  const RunResult same =
      continueRun({"--hours-per-file", "6", "--time-zone", "UTC", "--default-facility", "19"});
  EXPECT_EQ(same.exitCode, 0) << same.out << same.err;
}

TEST_F(MigrelContinueTest, ADestinationNotConvertedFromThisSourceIsRefusedUntouched) {
  add(source_, 40, kBase, "m");
  struct Case {
    const char* what;
    std::function<void(MigrelContinueTest&)> make;
    const char* named;
  };
  const Case cases[] = {
      {"converted from another storage",
       [](MigrelContinueTest& t) {
         const fs::path other = t.dir_ / "other";
         fs::create_directories(other);
         lt::SaveSources(other, {lt::HostSource(), lt::Source(2, "10.0.0.2", "b")});
         t.add(other, 40, kBase, "another text ");
         const RunResult run =
             runMigrel(t.dir_.path(), {"convert", "-s", other.string(), "-d",
                                       t.destination_.string(), "--yes", "--time-zone", "UTC"});
         ASSERT_EQ(run.exitCode, 0) << run.err;
       },
       "does not hold the message last converted from it into the destination"},
      {"converted from a storage whose sources differ",
       [](MigrelContinueTest& t) {
         const fs::path other = t.dir_ / "other";
         fs::create_directories(other);
         lt::SaveSources(other, {lt::HostSource(), lt::Source(2, "10.0.0.2", "another name")});
         t.add(other, 40, kBase, "m");
         const RunResult run =
             runMigrel(t.dir_.path(), {"convert", "-s", other.string(), "-d",
                                       t.destination_.string(), "--yes", "--time-zone", "UTC"});
         ASSERT_EQ(run.exitCode, 0) << run.err;
       },
       "is named \"b\" in the source storage, but its originator in the destination's "
       "storage.index is named \"another name\""},
      {"a folder made by hand",
       [](MigrelContinueTest& t) {
         fs::create_directories(t.destination_);
         std::ofstream(t.destination_ / "notes.txt") << "mine\n";
       },
       "holds no record of a conversion (migrel.state)"},
      {"a 5.x storage",
       [](MigrelContinueTest& t) {
         fs::create_directories(t.destination_);
         lt::CreateStorage(t.destination_);
       },
       "holds no record of a conversion (migrel.state)"},
      {"a record of an older version",
       [](MigrelContinueTest& t) {
         t.convertFirst();
         std::ofstream(t.destination_ / "migrel.state", std::ios::trunc)
             << "format=1\noutcome=finished\nended=2026-01-01T00:00:00Z\nmessages=40\ncheck="
                "passed\n";
       },
       "holds no progress to go on from"},
      {"a record that is not ours",
       [](MigrelContinueTest& t) {
         t.convertFirst();
         std::ofstream(t.destination_ / "migrel.state", std::ios::trunc) << "hello\n";
       },
       "holds no record of this program"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(destination_);
    fs::remove_all(dir_ / "other");
    c.make(*this);
    const auto before = snapshotTree(destination_);
    const RunResult run = continueRun();
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
    EXPECT_TRUE(snapshotTree(destination_) == before) << "a refused continue changed it";
  }
}

TEST_F(MigrelContinueTest, CatchUpAddsTheNewMessagesOnlyAsAConversionFromScratchWould) {
  add(source_, 60, kBase, "first ");
  convertFirst();
  // The 5.x server goes on: later messages, and a sender new since.
  lt::SaveSources(source_, {lt::Source(3, "10.0.0.3", "new sender")});
  add(source_, 30, kBase + 60 * (kHour / 9), "later ");
  ASSERT_EQ(lt::AddRows(source_, {{2, kBase + 100 * (kHour / 9), 3, "from the new one"}}), 0u);

  const RunResult run = continueRun();
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("60 syslog messages were converted before"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("1 syslog originators have been converted"), std::string::npos) << run.out;
  EXPECT_EQ(summaryNumber(run.out, "Messages converted:"), 91) << run.out;
  EXPECT_NE(run.out.find("Check:                   passed"), std::string::npos) << run.out;

  const fs::path scratch = dir_ / "scratch";
  const RunResult fresh = runMigrel(
      dir_.path(), {"convert", "-s", source_.string(), "-d", scratch.string(), "--yes",
                    "--hours-per-file", "6", "--time-zone", "UTC", "--default-facility", "local3"});
  ASSERT_EQ(fresh.exitCode, 0) << fresh.err;
  EXPECT_TRUE(dataFileContents(destination_) == dataFileContents(scratch))
      << "the caught-up storage differs from a conversion from scratch";
  // Nothing new: nothing added, the same storage.
  const auto before = dataFileContents(destination_);
  const RunResult again = continueRun();
  EXPECT_EQ(again.exitCode, 0) << again.out << again.err;
  EXPECT_EQ(summaryNumber(again.out, "Messages converted:"), 91) << again.out;
  EXPECT_TRUE(dataFileContents(destination_) == before);
}

TEST_F(MigrelContinueTest, MessagesTheServerDeletedSinceStayAndAreCounted) {
  add(source_, 60, kBase, "first ");
  convertFirst();
  // Maintenance deletes the oldest messages of every bank; new ones come.
  for (const char* bank :
       {"errors.bank", "warnings.bank", "notices.bank", "info.bank", "debug.bank"}) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((source_ / bank).string().c_str(), &db), SQLITE_OK);
    const std::string sql =
        "DELETE FROM Syslog WHERE Tm < " + std::to_string(kBase + 20 * (kHour / 9)) + ";";
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);
  }
  add(source_, 10, kBase + 60 * (kHour / 9), "later ");
  const RunResult run = continueRun();
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(summaryNumber(run.out, "Messages converted:"), 70) << run.out;
  EXPECT_NE(run.out.find("Check:                   passed"), std::string::npos) << run.out;
  EXPECT_EQ(readStorage(destination_).rows, 70);
}

// What a front end asks before it offers to go on: possible, with the
// messages already converted, or why not.
TEST_F(MigrelContinueTest, AssessmentSaysWhetherAndHowFar) {
  add(source_, 40, kBase, "m");
  const ContinueAssessment none = assessContinue(source_, destination_);
  EXPECT_FALSE(none.possible);
  EXPECT_NE(none.refusal.find("holds no record of a conversion"), std::string::npos)
      << none.refusal;

  convertFirst();
  const ContinueAssessment done = assessContinue(source_, destination_);
  EXPECT_TRUE(done.possible) << done.refusal;
  EXPECT_EQ(done.converted, 40);
  ASSERT_TRUE(done.record.has_value());
  EXPECT_EQ(done.record->hoursPerFile, 6);
  EXPECT_EQ(done.record->timeZone, "UTC");

  const fs::path other = dir_ / "other";
  fs::create_directories(other);
  lt::SaveSources(other, {lt::HostSource(), lt::Source(2, "10.0.0.2", "b")});
  add(other, 40, kBase, "another text ");
  const ContinueAssessment foreign = assessContinue(other, destination_);
  EXPECT_FALSE(foreign.possible);
  EXPECT_NE(foreign.refusal.find("does not hold the message last converted"), std::string::npos)
      << foreign.refusal;
}

// Ctrl+C stops a run within its batch; --continue then goes on from the
// last checkpoint and ends as a run that was never stopped.
TEST_F(MigrelContinueTest, ACanceledRunGoesOnToTheSameStorage) {
  add(source_, 3000, kBase, "m");
  const std::vector<std::string> small = {"--hours-per-file", "6",  "--time-zone",           "UTC",
                                          "--batch-size",     "20", "--checkpoint-interval", "0"};
  std::vector<std::string> first = convertArgs({"--yes"});
  first.insert(first.end(), small.begin(), small.end());
  const RunResult canceled =
      runMigrelUntilPrinted(dir_.path(), first, "100 syslog messages have been converted.",
                            [](const RunningChild& child) { child.sendOrKill(Stop::CtrlC); });
  ASSERT_EQ(canceled.exitCode, 130) << canceled.out << canceled.err;
  const std::int64_t before = summaryNumber(canceled.out, "Messages converted:");
  EXPECT_GT(before, 0) << canceled.out;
  EXPECT_LT(before, 3000) << canceled.out;

  std::vector<std::string> more = {"--batch-size", "20", "--checkpoint-interval", "0"};
  const RunResult continued = continueRun(more);
  ASSERT_EQ(continued.exitCode, 0) << continued.out << continued.err;
  EXPECT_EQ(summaryNumber(continued.out, "Messages converted:"), 3000) << continued.out;

  const fs::path scratch = dir_ / "scratch";
  std::vector<std::string> fresh = {"convert",        "-s",   source_.string(), "-d",
                                    scratch.string(), "--yes"};
  fresh.insert(fresh.end(), small.begin(), small.end());
  const RunResult reference = runMigrel(dir_.path(), fresh);
  ASSERT_EQ(reference.exitCode, 0) << reference.err;
  EXPECT_TRUE(dataFileContents(destination_) == dataFileContents(scratch))
      << "the continued storage differs from an uninterrupted run's";
}

}  // namespace
}  // namespace migrel::test
