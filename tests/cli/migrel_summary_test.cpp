// migrel convert --summary and --log: the summary of a finished, a stopped,
// a canceled and a refused run, each validated against the published schema,
// and the log file a run leaves.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>

#include "cli/migrel_fixture.h"
#include "cli/migrel_process.h"
#include "legacy/legacy_fixture.h"
#include "support/temp_dir.h"

namespace migrel::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

constexpr std::int64_t kBase = 133548480000000000;  // 2024-03-14 00:00 UTC in ticks

class MigrelSummaryTest : public MigrelStorageTest {
 public:
  MigrelSummaryTest() {
    migrel::legacy_test::SaveSources(source_, {migrel::legacy_test::HostSource()});
  }

  // `count` messages; the first `unknown` of them from a source that does not exist.
  void fill(int count, int unknown = 0) {
    std::vector<migrel::legacy_test::Row> rows =
        migrel::legacy_test::RowsEveryMillisecond(count, kBase, 1, "<13>message");
    for (int i = 0; i < unknown && i < count; ++i) rows[static_cast<std::size_t>(i)].src = 42;
    ASSERT_EQ(migrel::legacy_test::AddRows(source_, rows), 0u);
  }

  // Runs convert with --summary and returns the validated document.
  nlohmann::json convert(
      int expectedExit, const std::vector<std::string>& extra = {},
      const std::function<void(const RunningChild&, const fs::path&)>& whileRunning = {}) {
    const fs::path summary = dir_ / "summary.json";
    std::vector<std::string> args = convertArgs({"--yes", "--summary", summary.string()});
    args.insert(args.end(), extra.begin(), extra.end());
    const RunResult run = runMigrel(dir_.path(), args, whileRunning);
    EXPECT_EQ(run.exitCode, expectedExit) << run.err;
    EXPECT_EQ(summarySchemaErrors(dir_.path(), {summary}), "");
    return nlohmann::json::parse(readFileBytes(summary));
  }
};

TEST_F(MigrelSummaryTest, FinishedRunWithItsLog) {
  fill(30);
  const fs::path log = dir_ / "run.log";
  std::ofstream(log) << "an earlier line\n";
  const nlohmann::json j = convert(0, {"--log", log.string()});
  EXPECT_EQ(j["state"], "finished");
  EXPECT_EQ(j["exitCode"], 0);
  EXPECT_EQ(j["messages"]["converted"], 30);
  EXPECT_EQ(j["perSeverity"][5], 30);
  EXPECT_EQ(j["perOriginator"][0]["messages"], 30);
  EXPECT_EQ(j["check"]["passed"], true);
  EXPECT_EQ(j["dataFiles"], 1);

  // The log keeps what was there and gains the results lines with their times.
  const std::string lines = posixLineEnds(readFileBytes(log));
  EXPECT_EQ(lines.rfind("an earlier line\n", 0), 0u);
  EXPECT_THAT(lines, HasSubstr("] 30 syslog messages have been converted.\n"));
  EXPECT_THAT(lines, HasSubstr("] Finished.\n"));
  EXPECT_THAT(lines, HasSubstr("Exit code 0\n"));
}

TEST_F(MigrelSummaryTest, StoppedCanceledAndRefusedRuns) {
  fill(150000, 1500);
  nlohmann::json j = convert(4);
  EXPECT_EQ(j["state"], "stopped-on-errors");
  EXPECT_EQ(j["errors"]["count"], 1001);
  EXPECT_EQ(j["errors"]["lines"].size(), 1001u);
  EXPECT_EQ(j["errors"]["lines"][0], "Unknown syslog originator in the source storage.");
  // What was written is checked; the source was not read to its end.
  EXPECT_EQ(j["check"]["ran"], true);
  EXPECT_EQ(j["check"]["passed"], true);
  // Converted and not converted, the latter by why.
  EXPECT_EQ(j["messages"]["read"], 1001);
  EXPECT_EQ(j["messages"]["converted"], 0);
  EXPECT_EQ(j["messages"]["notConverted"], 1001);
  ASSERT_EQ(j["messages"]["notConvertedReasons"].size(), 1u);
  EXPECT_EQ(j["messages"]["notConvertedReasons"][0]["reason"], "unknown-source");
  EXPECT_EQ(j["messages"]["notConvertedReasons"][0]["messages"], 1001);
  EXPECT_EQ(j["messages"]["notConvertedReasons"][0]["line"],
            "1001 messages were not converted: their source Id 42 is not in the Sources table.");

  // The same storage without the unknown source runs until it is canceled.
  // It gets larger first: the cancel must come before the run ends, and the
  // first line the test waits for may reach the output only with the first
  // batch's count line.
  for (const char* bank : {"errors", "warnings", "notices", "info", "debug"}) {
    migrel::legacy_test::RawDb(source_ / (std::string(bank) + ".bank"))
        .Exec("UPDATE Syslog SET Src = 1 WHERE Src = 42;");
  }
  constexpr int kCancelRunMessages = 600000;
  ASSERT_EQ(migrel::legacy_test::AddRows(source_, migrel::legacy_test::RowsEveryMillisecond(
                                                      kCancelRunMessages - 150000,
                                                      kBase + 150000LL * 10000, 1, "<13>message")),
            0u);
  std::string unsent;
  j = convert(130, {}, [&unsent](const RunningChild& child, const fs::path& out) {
    for (int i = 0; i < 3000 && readFileBytes(out).find("originators") == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    unsent = child.sendOrKill(Stop::CtrlC);
  });
  if (!unsent.empty()) GTEST_SKIP() << "Ctrl+C cannot be sent here: " << unsent;
  EXPECT_EQ(j["state"], "canceled");
  // The cancel stops the batch being written: fewer than all were read, and
  // what was read was written.
  EXPECT_LT(j["messages"]["read"].get<std::int64_t>(), kCancelRunMessages);
  EXPECT_EQ(j["messages"]["read"], j["messages"]["converted"]);

  destination_ = source_ / "inside";
  j = convert(1);
  EXPECT_EQ(j["state"], "not-started");
  EXPECT_THAT(j["startFailure"].get<std::string>(), HasSubstr("Destination Storage Folder: "));
}

TEST_F(MigrelSummaryTest, SummaryOnStdoutIsTheOnlyThingThere) {
  fill(10);
  const RunResult run = runMigrel(dir_.path(), convertArgs({"--summary", "-"}));
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const nlohmann::json j = nlohmann::json::parse(run.out);  // throws when anything else is there
  EXPECT_EQ(j["messages"]["converted"], 10);
  EXPECT_THAT(run.err, HasSubstr("10 syslog messages have been converted."));

  const RunResult refused = runMigrel(dir_.path(), {"convert", "-s", source_.string(), "--summary",
                                                    (dir_ / "no" / "such").string()});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_THAT(refused.err, HasSubstr("Cannot create the summary file"));
}

// A log or summary that writing could change a storage with -- it is, links
// to or lies inside the source or the destination folder, or is another name
// of a bank -- is a usage error before anything is opened or changed.
TEST_F(MigrelSummaryTest, RecordFilesThatReachAStorageAreRefusedBeforeAnythingIsTouched) {
  fill(10);
  std::error_code noLinks;
  fs::create_symlink(source_ / "errors.bank", dir_ / "errors-link.json", noLinks);
  if (!noLinks) fs::create_directory_symlink(source_, dir_ / "alias", noLinks);
  fs::create_hard_link(source_ / "debug.bank", dir_ / "debug-hard.json");
  struct Case {
    const char* option;
    fs::path file;
    bool link;  // through a symbolic link
  };
  const Case cases[] = {
      {"--summary", source_ / "common.bank", false},
      {"--summary", dir_ / "errors-link.json", true},
      {"--summary", dir_ / "debug-hard.json", false},
      {"--summary", source_, false},
      {"--summary", destination_ / "run.json", false},
      {"--log", source_ / "common.bank", false},
      {"--log", dir_ / "alias" / "run.log", true},
      {"--log", dir_ / "debug-hard.json", false},
  };
  if (noLinks) {
    // Not "skipped": the other cases ran, and ctest would take the whole
    // test for skipped.
    std::cout << "The cases through a symbolic link are not run: none can be made here ("
              << noLinks.message() << ")\n";
  }
  const auto before = migrel::legacy_test::SnapshotFiles(source_);
  for (const Case& c : cases) {
    if (c.link && noLinks) continue;
    SCOPED_TRACE(std::string(c.option) + " " + c.file.string());
    const RunResult run =
        runMigrel(dir_.path(), {"convert", "-s", source_.string(), "-d", destination_.string(),
                                "--yes", c.option, c.file.string()});
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_THAT(run.err, HasSubstr(std::string(c.option) + " " + c.file.string() + ": "));
    EXPECT_EQ(migrel::legacy_test::SnapshotFiles(source_), before);
    EXPECT_FALSE(fs::exists(destination_));
  }
}

// A symbolic link as the log or summary file is not followed: the file it
// points to stays as it is, and the run does not start.
TEST_F(MigrelSummaryTest, RecordFilesAreNotWrittenThroughALink) {
  fill(10);
  const fs::path target = dir_ / "unrelated.txt";
  std::error_code error;
  fs::create_symlink(target, dir_ / "link", error);
  if (error) GTEST_SKIP() << "no symbolic link can be made here: " << error.message();
  for (const char* option : {"--summary", "--log"}) {
    SCOPED_TRACE(option);
    std::ofstream(target, std::ios::trunc) << "keep me";
    const RunResult run =
        runMigrel(dir_.path(), {"convert", "-s", source_.string(), "-d", destination_.string(),
                                "--yes", option, (dir_ / "link").string()});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_THAT(run.err, HasSubstr((dir_ / "link").string() + ": it is a symbolic link"));
    EXPECT_EQ(readFileBytes(target), "keep me");
  }
}

// The summary is written beside its file and renamed over it at the end: a
// run killed during the conversion leaves the earlier summary as it was,
// never an empty one, and nothing beside it.
TEST_F(MigrelSummaryTest, AKilledRunLeavesTheEarlierSummary) {
  fill(50000);  // enough that the kill lands long before the summary is due
  const fs::path summary = dir_ / "summary.json";
  std::ofstream(summary) << "earlier";
  const RunResult run = runMigrel(
      dir_.path(),
      {"convert", "-s", source_.string(), "-d", destination_.string(), "--summary",
       summary.string()},
      [&](const RunningChild& child, const fs::path& out) {
        // Killed once the conversion is under way (its first results line).
        for (int i = 0; i < 10000 && readFileBytes(out).find("originators") == std::string::npos;
             ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(child.send(Stop::Kill), "");
      });
  EXPECT_TRUE(run.ended);
  EXPECT_EQ(readFileBytes(summary), "earlier");
  for (const fs::directory_entry& e : fs::directory_iterator(dir_.path())) {
    EXPECT_FALSE(e.path().filename().string().starts_with("summary.json.")) << e.path();
  }
}

// A log or summary that cannot be written is named on stderr, and an
// otherwise good run then ends with exit code 3.
TEST_F(MigrelSummaryTest, ARecordThatCannotBeWrittenFailsTheRun) {
  if (kWindows || !fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  fill(10);
  const std::pair<const char*, const char*> cases[] = {
      {"--log", "Cannot write the log file /dev/full: No space left on device"},
      {"--summary", "Cannot write the summary file /dev/full: No space left on device"},
  };
  for (const auto& [option, failure] : cases) {
    SCOPED_TRACE(option);
    const RunResult run =
        runMigrel(dir_.path(), {"convert", "-s", source_.string(), "-d", destination_.string(),
                                "--yes", option, "/dev/full"});
    EXPECT_EQ(run.exitCode, 3) << run.err;
    EXPECT_THAT(run.err, HasSubstr(failure));
    EXPECT_THAT(run.out, HasSubstr("Check:                   passed"));
  }
}

}  // namespace
}  // namespace migrel::test
