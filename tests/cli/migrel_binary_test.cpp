// The migrel executable as scripts run it: exit codes, output streams, the
// declined run without a terminal, and Ctrl+C.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "cli/migrel_process.h"
#include "legacy/legacy_fixture.h"
#include "support/temp_dir.h"

namespace migrel_test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

class MigrelBinaryTest : public ::testing::Test {
 public:
  MigrelBinaryTest() : source_(dir_ / "legacy"), destination_(dir_ / "storage") {
    fs::create_directories(source_);
  }

  // A storage with source 1 and `count` messages of source `src`.
  void fill(int count, std::int32_t src = 1) {
    SyslogSource s;
    s.Id = 1;
    s.IpStr = "192.0.2.1";
    s.Name = "host";
    legacy_test::SaveSources(source_, {s});
    std::vector<legacy_test::Row> rows;
    const std::int64_t base = 133550000000000000;  // 2024-03-14
    for (int i = 0; i < count; ++i) rows.push_back({i % 5, base + i * 10000LL, src, "message"});
    ASSERT_EQ(legacy_test::AddRows(source_, rows), 0u);
  }

  std::vector<std::string> convertArgs(std::vector<std::string> extra = {}) const {
    // The machine's zone is UTC here: the tests run with TZ=UTC.
    std::vector<std::string> args = {"convert", "-s", source_.string(), "-d",
                                     destination_.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }

  TempDir dir_;
  fs::path source_;
  fs::path destination_;
};

TEST_F(MigrelBinaryTest, CleanRunPrintsResultsAndAPassedCheck) {
  fill(20);
  const RunResult run = runMigrel(dir_.path(), convertArgs());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("1 syslog originators have been converted.\n"
                                 "20 syslog messages have been converted.\nFinished.\n"));
  EXPECT_THAT(run.out, HasSubstr("Messages converted:      20\n"));
  EXPECT_THAT(run.out, HasSubstr("Check:                   passed: 20 messages"));
  EXPECT_EQ(run.out.find('\r'), std::string::npos);
  EXPECT_THAT(run.err, Not(HasSubstr("\x1b[K")));  // no progress line without a terminal
}

TEST_F(MigrelBinaryTest, ExistingDestinationWithoutTerminalOrYesIsDeclined) {
  fill(5);
  fs::create_directories(destination_);
  std::ofstream(destination_ / "keep") << "x";
  RunResult run = runMigrel(dir_.path(), convertArgs());
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_THAT(run.err, HasSubstr("Destination Storage Folder: WARNING: All files"));
  EXPECT_THAT(run.err, HasSubstr("--yes"));
  EXPECT_TRUE(fs::exists(destination_ / "keep"));

  run = runMigrel(dir_.path(), convertArgs({"--yes"}));
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_FALSE(fs::exists(destination_ / "keep"));
}

TEST_F(MigrelBinaryTest, ExitCodesOfFailedStartsUsageAndErrors) {
  struct Case {
    std::function<void(MigrelBinaryTest&)> prepare;
    std::vector<std::string> extra;
    int exitCode;
    const char* errMentions;
  };
  const std::vector<Case> cases = {
      {[](MigrelBinaryTest& t) { fs::remove_all(t.source_); },
       {},
       1,
       "Opening Source Storage Folder: Failed to open the syslog storage folder."},
      {[](MigrelBinaryTest& t) { t.fill(3); }, {"--hours-per-file", "5"}, 2, "5"},
      {[](MigrelBinaryTest& t) { t.fill(3); }, {"--time-zone", "Nowhere/City"}, 2, "Nowhere/City"},
      {[](MigrelBinaryTest& t) {
         t.fill(3);
         t.destination_ = t.source_ / "inside";
       },
       {},
       1,
       "Destination Storage Folder: The destination storage folder must not be"},
      {[](MigrelBinaryTest& t) { t.fill(3, 42); }, {}, 3, ""},  // messages of an unknown source
      {[](MigrelBinaryTest& t) { t.source_ = t.dir_ / "bad\xFF"; }, {}, 2, "valid UTF-8"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    fs::remove_all(source_);
    fs::remove_all(destination_);
    destination_ = dir_ / "storage";
    fs::create_directories(source_);
    cases[i].prepare(*this);
    const RunResult run = runMigrel(dir_.path(), convertArgs(cases[i].extra));
    EXPECT_EQ(run.exitCode, cases[i].exitCode) << run.err;
    EXPECT_THAT(run.err, HasSubstr(cases[i].errMentions));
  }
}

TEST_F(MigrelBinaryTest, TooManyErrorsExitWithFour) {
  fill(100000, 42);
  const RunResult run = runMigrel(dir_.path(), convertArgs());
  EXPECT_EQ(run.exitCode, 4) << run.err;
  EXPECT_THAT(run.out, HasSubstr("1001 syslog messages have been converted.\n"));
  EXPECT_THAT(run.out, Not(HasSubstr("Finished.")));
}

TEST_F(MigrelBinaryTest, CtrlCCancelsAfterTheBatch) {
  fill(250000);
  const RunResult run = runMigrel(dir_.path(), convertArgs(), [](pid_t pid, const fs::path& out) {
    // Wait until the start sequence is over, then interrupt like Ctrl+C.
    for (int i = 0; i < 3000 && readFileBytes(out).find("originators") == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(pid, SIGINT);
  });
  EXPECT_EQ(run.exitCode, 130) << run.err;
  EXPECT_THAT(run.out, HasSubstr("100000 syslog messages have been converted.\nCanceled.\n"));
  EXPECT_THAT(run.err, HasSubstr("Canceling"));
}

TEST_F(MigrelBinaryTest, HelpAndVersion) {
  RunResult run = runMigrel(dir_.path(), {"--version"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_THAT(run.out, HasSubstr("migrel "));
  run = runMigrel(dir_.path(), {"convert", "--help"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_THAT(run.out, HasSubstr("--no-verify"));
  run = runMigrel(dir_.path(), {});
  EXPECT_EQ(run.exitCode, 2);
}

}  // namespace
}  // namespace migrel_test
