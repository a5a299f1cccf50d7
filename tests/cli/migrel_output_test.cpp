// What migrel does when what it prints cannot be written: stdout a pipe
// whose reader has gone (`| head -1`) or a full device (/dev/full, which
// Windows does not have), the summary or log file on a full device. The failure is named on stderr
// and fails the command; a conversion goes on to its end all the same.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "cli/migrel_fixture.h"
#include "cli/migrel_process.h"
#include "legacy/legacy_fixture.h"
#include "support/temp_dir.h"

namespace migrel::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

constexpr std::int64_t kBase = 133550000000000000;  // 2024-03-14 in ticks

using MigrelOutputTest = MigrelStorageTest;

TEST_F(MigrelOutputTest, EveryOutputFailureIsNamedAndFailsTheCommand) {
  const bool devFull = !kWindows && fs::exists("/dev/full");
  // Not "skipped" on Windows, which has no such device: ctest would take the
  // whole test for skipped.
  if (!devFull) {
    std::cout << (kWindows ? "Not on Windows" : "[  SKIPPED ]")
              << ": the cases of /dev/full (no such device here)\n";
  }
  migrel::legacy_test::SaveSources(source_, {migrel::legacy_test::HostSource()});
  ASSERT_EQ(migrel::legacy_test::AddRows(
                source_, migrel::legacy_test::RowsEveryMillisecond(20, kBase, 1, "message")),
            0u);
  const fs::path summary = dir_ / "summary.json";
  // A write to a pipe whose reader has gone, in the system's words.
  // (On Windows the C runtime's word for it, not the system's.)
  const std::string brokenPipe = kWindows ? "Invalid argument" : "Broken pipe";
  const std::string full = "No space left on device";
  struct Case {
    std::string name;
    std::vector<std::string> args;
    Stdout to;
    int exitCode;
    std::string said;  // on stderr
  };
  const std::vector<Case> cases = {
      // A conversion whose stdout fails goes on, and its summary file
      // records the exit code.
      {"convert | head -1", convertArgs({"--yes", "--summary", summary.string()}),
       Stdout::ClosedPipe, 3,
       "Cannot write to standard output: " + brokenPipe + "; the conversion goes on.\n"},
      {"convert >/dev/full", convertArgs({"--yes", "--summary", summary.string()}), Stdout::DevFull,
       3, "Cannot write to standard output: " + full + "; the conversion goes on.\n"},
      {"convert --summary - >/dev/full", convertArgs({"--yes", "--summary", "-"}), Stdout::DevFull,
       3, "Cannot write the summary to standard output: " + full + "\n"},
      {"convert --summary /dev/full", convertArgs({"--yes", "--summary", "/dev/full"}),
       Stdout::Captured, 3, "Cannot write the summary file /dev/full: " + full + "\n"},
      {"convert --log /dev/full", convertArgs({"--yes", "--log", "/dev/full"}), Stdout::Captured, 3,
       "Cannot write the log file /dev/full: " + full + "\n"},
      // The destination the conversions made, described.
      {"info --json >/dev/full",
       {"info", "--json", destination_.string()},
       Stdout::DevFull,
       5,
       "Cannot write the report to standard output: " + full + "\n"},
      {"info | head -1",
       {"info", destination_.string()},
       Stdout::ClosedPipe,
       5,
       "Cannot write the report to standard output: " + brokenPipe + "\n"},
      {"check --json >/dev/full", checkArgs({"--json"}), Stdout::DevFull, 5,
       "Cannot write the report to standard output: " + full + "\n"},
      {"check | head -1", checkArgs(), Stdout::ClosedPipe, 5,
       "Cannot write the report to standard output: " + brokenPipe + "\n"},
  };
  for (const Case& c : cases) {
    if (!devFull && c.name.find("/dev/full") != std::string::npos) continue;
    SCOPED_TRACE(c.name);
    fs::remove(summary);
    const RunResult run = runMigrelWith(dir_.path(), c.args, c.to);
    EXPECT_FALSE(run.ended) << "ended by a signal";
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_THAT(run.err, HasSubstr(c.said));
    if (c.args.front() != "convert") continue;
    // The conversion went to its end: every message is in the
    // destination, which is released.
    EXPECT_FALSE(fs::exists(destination_ / ".migrel.lock"));
    const RunResult info = runMigrel(dir_.path(), {"info", destination_.string()});
    EXPECT_EQ(info.exitCode, 0) << info.err;
    EXPECT_THAT(info.out, HasSubstr("Messages:     20 in "));
    if (std::find(c.args.begin(), c.args.end(), summary.string()) != c.args.end()) {
      ASSERT_TRUE(fs::exists(summary));
      EXPECT_EQ(summarySchemaErrors(dir_.path(), {summary}), "");
      const nlohmann::json j = nlohmann::json::parse(readFileBytes(summary));
      EXPECT_EQ(j["state"], "finished");
      EXPECT_EQ(j["exitCode"], 3);
    }
  }
}

}  // namespace
}  // namespace migrel::test
