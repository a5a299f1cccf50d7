// migrel asked to stop from outside: Ctrl+C (SIGINT), a service manager or
// a shutdown (SIGTERM), a terminal or SSH session that closes (SIGHUP); on
// Windows Ctrl+C and Ctrl+Break. Each cancels as Ctrl+C does -- at the next
// record, the data file being written committed, the summary printed and
// written, the destination's lock released -- and the exit code is 128 + the
// signal's number (130 for both keys on Windows).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli/migrel_fixture.h"
#include "cli/migrel_process.h"
#include "legacy/legacy_fixture.h"
#include "support/temp_dir.h"

namespace migrel::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::int64_t kBase = 133550000000000000;  // 2024-03-14 in ticks

struct StopSignal {
  Stop stop;
  std::string name;  // as the program names what stopped it
  int exitCode;
};

// The requests this system can send one process. (Windows' log-off,
// shutdown and closing console reach every process of a session or console;
// its Ctrl+Break has a test of its own below, which skips where it cannot be
// sent.)
const std::vector<StopSignal> kStopSignals =
    kWindows ? std::vector<StopSignal>{{Stop::CtrlC, "Ctrl+C", 130}}
             : std::vector<StopSignal>{{Stop::CtrlC, "SIGINT", 130},
                                       {Stop::Terminate, "SIGTERM", 143},
                                       {Stop::HangUp, "SIGHUP", 129}};

// True when `out` has the count line of a canceled batch: "\n<digits> syslog
// messages have been converted.\nCanceled.\n" (GoogleTest's regular
// expressions on Windows have no character classes).
bool endsABatchWithCancel(const std::string& out) {
  const std::string tail = " syslog messages have been converted.\nCanceled.\n";
  const std::size_t at = out.find(tail);
  if (at == std::string::npos) return false;
  std::size_t digits = at;
  while (digits > 0 && out[digits - 1] >= '0' && out[digits - 1] <= '9') --digits;
  return digits < at && digits > 0 && out[digits - 1] == '\n';
}

class MigrelStopTest : public MigrelStorageTest {
 public:
  void fill(int count) {
    migrel::legacy_test::SaveSources(source_, {migrel::legacy_test::HostSource()});
    ASSERT_EQ(migrel::legacy_test::AddRows(
                  source_, migrel::legacy_test::RowsEveryMillisecond(count, kBase, 1, "message")),
              0u);
  }

  // Converts the storage fill(600000) made and sends `s` once the start is
  // over (the results' first line is printed): it lands in the first batch,
  // the run far from its end then. The run cancels as Ctrl+C does.
  void expectCancelsARunningConversion(const StopSignal& s) {
    SCOPED_TRACE(s.name);
    fs::remove_all(destination_);
    const fs::path summary = dir_ / "summary.json";
    std::string unsent;
    const RunResult run = runMigrelUntilPrinted(
        dir_.path(), convertArgs({"--summary", summary.string()}),
        "originators have been converted.\n",
        [&](const RunningChild& child) { unsent = child.sendOrKill(s.stop); });
    ASSERT_EQ(unsent, "");
    EXPECT_FALSE(run.ended) << "ended by the signal itself";
    EXPECT_EQ(run.exitCode, s.exitCode) << run.err;
    // The cancel stops the batch being written, whose count line says how
    // far it came.
    EXPECT_TRUE(endsABatchWithCancel(run.out)) << run.out;
    EXPECT_THAT(run.out, Not(HasSubstr("500000 syslog messages have been converted.")));
    EXPECT_THAT(run.err, HasSubstr("Canceling (" + s.name +
                                   "): the data file being written is committed first.\n"));
    // What was written before the cancel is read back all the same.
    EXPECT_THAT(run.out,
                HasSubstr("Check:                   incomplete: canceled before the end of "
                          "the source; what was written passed: "));
    EXPECT_FALSE(fs::exists(destination_ / ".migrel.lock"));
    EXPECT_EQ(summarySchemaErrors(dir_.path(), {summary}), "");
    const nlohmann::json j = nlohmann::json::parse(readFileBytes(summary));
    EXPECT_EQ(j["state"], "canceled");
    EXPECT_EQ(j["exitCode"], s.exitCode);
  }
};

// Every request this system sends one process, on one storage (whose 600,000
// messages take a good part of a minute to make under ThreadSanitizer).
TEST_F(MigrelStopTest, AStopSignalCancelsARunningConversionWithItsSummary) {
  for (const StopSignal& s : kStopSignals) {
    if (const std::string why = whyCannotSend(s.stop); !why.empty()) {
      GTEST_SKIP() << s.name << " cannot be sent here: " << why;
    }
  }
  fill(600000);
  for (const StopSignal& s : kStopSignals) expectCancelsARunningConversion(s);
}

// Windows' Ctrl+Break cancels as Ctrl+C does (and is named so).
TEST_F(MigrelStopTest, CtrlBreakCancelsARunningConversionAsCtrlCDoes) {
  if (const std::string why = whyCannotSend(Stop::CtrlBreak); !why.empty()) {
    GTEST_SKIP() << "Ctrl+Break cannot be sent here: " << why;
  }
  fill(600000);
  expectCancelsARunningConversion({Stop::CtrlBreak, "Ctrl+C", 130});
}

// A signal sent before the program could take it waits, blocked, until the
// program's handler takes it: convert then stops before it touches the
// destination, check before it reports anything. Both exit with the
// signal's code and say why.
TEST_F(MigrelStopTest, AStopSignalThatWaitedStopsConvertAndCheckBeforeTheirWork) {
  if constexpr (kWindows) {
    GTEST_SKIP() << "Windows cannot hold a console event back until the program takes it";
  }
  fill(5);
  struct Command {
    std::string name;
    std::vector<std::string> args;
    std::string said;  // on stderr, after "(<signal>)" where it has one
  };
  const Command commands[] = {
      {"convert", convertArgs({"--summary", (dir_ / "summary.json").string()}),
       "Converting Syslog Storage: Canceled before anything was changed.\n"},
      {"check", checkArgs(), "Check canceled ({}): nothing was reported.\n"},
      {"check --json", checkArgs({"--json"}), "Check canceled ({}): nothing was reported.\n"},
  };
  for (const Command& c : commands) {
    for (const StopSignal& s : kStopSignals) {
      SCOPED_TRACE(c.name + ", " + s.name);
      fs::remove_all(destination_);
      const RunResult run =
          runMigrelWith(dir_.path(), c.args, Stdout::Captured, {s.stop},
                        [&s](const RunningChild& child) { EXPECT_EQ(child.send(s.stop), ""); });
      EXPECT_FALSE(run.ended);
      EXPECT_EQ(run.exitCode, s.exitCode) << run.err;
      std::string said = c.said;
      if (const std::size_t at = said.find("{}"); at != std::string::npos) {
        said.replace(at, 2, s.name);
      }
      EXPECT_THAT(run.err, HasSubstr(said));
      EXPECT_FALSE(fs::exists(destination_));
      if (c.name == "convert") {
        const nlohmann::json j = nlohmann::json::parse(readFileBytes(dir_ / "summary.json"));
        EXPECT_EQ(j["exitCode"], s.exitCode);
        EXPECT_EQ(summarySchemaErrors(dir_.path(), {dir_ / "summary.json"}), "");
      } else {
        EXPECT_EQ(run.out, "");
      }
    }
  }
}

}  // namespace
}  // namespace migrel::test
