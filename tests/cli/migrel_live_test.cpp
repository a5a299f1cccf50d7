// migrel convert --live and check --live against a source whose syslog
// server is still writing it: a server (a thread of this test, another
// process to migrel) inserts into a rollback-journal bank and a WAL bank the
// whole time. Without --live the source is refused naming the bank; with it
// the pass ends, converts the set it read (each message in the destination
// once, the read-back passes), the server never fails with SQLITE_BUSY, and
// the summary's last lines and its JSON say what was left for a --continue.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iostream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "cli/migrel_fixture.h"
#include "cli/migrel_process.h"
#include "legacy/legacy_fixture.h"
#include "live_writer/server_writer.h"
#include "platform/process.h"
#include "support/temp_dir.h"

namespace migrel::test {
namespace {

namespace fs = std::filesystem;
using ::testing::AnyOf;
using ::testing::HasSubstr;

constexpr std::int64_t kBase = 133548480000000000;  // 2024-03-14 00:00 UTC in ticks
constexpr int kRows = 20000;

// The texts of every message of the source's banks, or of the destination's
// data files.
std::vector<std::string> sourceTexts(const fs::path& source) {
  std::vector<std::string> texts;
  for (const char* bank : CZRStorageSQLITE::kBankNames) {
    for (std::string& text :
         legacy_test::RawDb(source / bank, false).Rows("SELECT Msg FROM Syslog;"))
      texts.push_back(std::move(text));
  }
  return texts;
}

std::vector<std::string> destinationTexts(const fs::path& destination) {
  std::vector<std::string> texts;
  for (const auto& entry : fs::recursive_directory_iterator(destination)) {
    if (entry.path().extension() != ".zrd") continue;
    for (std::string& text :
         legacy_test::RawDb(entry.path(), false).Rows("SELECT Msg FROM Syslogs;"))
      texts.push_back(std::move(text));
  }
  return texts;
}

class MigrelLiveTest : public MigrelStorageTest {
 public:
  MigrelLiveTest() {
    legacy_test::SaveSources(source_, {legacy_test::HostSource()});
    std::vector<legacy_test::Row> rows;
    for (int i = 0; i < kRows; ++i) {
      rows.push_back({i % 5, kBase + i * 10000, 1, "message " + std::to_string(i)});
    }
    EXPECT_EQ(legacy_test::AddRows(source_, rows), 0u);
    // The server keeps its rollback banks with an empty journal beside them;
    // info.bank it keeps in WAL mode.
    legacy_test::RawDb(source_ / "info.bank", false).Exec("PRAGMA journal_mode = WAL;");
  }

  RunResult run(const std::vector<std::string>& args) { return runMigrel(dir_.path(), args); }
};

TEST_F(MigrelLiveTest, ASourceItsServerWritesIsRefusedWithoutLiveAndConvertedWithIt) {
  tools::ServerWriter server({.folder = source_,
                              .banks = {"warnings.bank", "info.bank"},
                              .perSecond = 0,
                              .firstTime = kBase + std::int64_t{kRows} * 10000,
                              .source = 1,
                              .busyTimeout = std::chrono::milliseconds(2000)});
  server.start();
  server.waitForInserted(20);
  // The holder is named by its process id where the system tells it (on
  // Windows a byte-range lock has no owner to ask for: "unknown").
#ifdef _WIN32
  const std::string holder = "(unknown)";
#else
  const std::string holder = "(process id " + std::to_string(migrel::currentProcessId()) + ")";
#endif
  const auto namesTheBank =
      AnyOf(HasSubstr("info.bank: it is in use by another process " + holder),
            HasSubstr("warnings.bank: it is being written by another process " + holder));

  // Without --live: refused, by check as by convert, naming the bank.
  const RunResult check = run(checkArgs());
  EXPECT_EQ(check.exitCode, 1) << check.out << check.err;
  EXPECT_THAT(check.out + check.err, namesTheBank);
  const RunResult refused = run(convertArgs({"--yes"}));
  EXPECT_EQ(refused.exitCode, 1) << refused.out << refused.err;
  EXPECT_THAT(refused.err, HasSubstr("Failed to open the syslog storage folder."));
  EXPECT_THAT(refused.err, namesTheBank);
  EXPECT_FALSE(fs::exists(destination_));

  // check --live predicts a pass that converts every message it reads.
  const RunResult liveCheck = run(checkArgs({"--live"}));
  EXPECT_EQ(liveCheck.exitCode, 0) << liveCheck.out << liveCheck.err;
  EXPECT_THAT(liveCheck.out, HasSubstr("Verdict: convert would convert every message."));
  EXPECT_THAT(liveCheck.out, HasSubstr("Read live:    the source was read along with a syslog "
                                       "server that may still write it (--live)"));

  const fs::path summaryFile = dir_ / "live.json";
  const RunResult live = run(convertArgs({"--live", "--yes", "--summary", summaryFile.string()}));
  const tools::ServerWriterFigures figures = server.stop();
  EXPECT_EQ(live.exitCode, 0) << live.out << live.err;
  EXPECT_EQ(figures.busy, 0) << figures.firstFailure;
  EXPECT_EQ(figures.failed, 0) << figures.firstFailure;

  EXPECT_EQ(summarySchemaErrors(dir_.path(), {summaryFile}), "");
  const nlohmann::json j = nlohmann::json::parse(readFileBytes(summaryFile));
  EXPECT_EQ(j["options"]["live"], true);
  EXPECT_EQ(j["check"]["passed"], true) << j["check"]["problems"];
  const std::int64_t converted = j["messages"]["converted"];
  EXPECT_EQ(j["messages"]["inSource"], converted);
  EXPECT_EQ(j["messages"]["read"], converted);
  EXPECT_GE(converted, kRows + 20);
  const nlohmann::json& view = j["live"];
  EXPECT_EQ(view["read"], true);
  const std::int64_t arrived = view["arrivedAfterRead"];
  EXPECT_GE(arrived, 0);
  EXPECT_EQ(view["arrivedAfterReadPerBank"]["errors"], 0);
  EXPECT_THAT(view["note"].get<std::string>(),
              HasSubstr("stop the syslog server, then `migrel convert --continue` into the same "
                        "destination adds them"));

  // Every message converted is in the destination once, and is one of the
  // source's; what the server added since the run read a bank is not there.
  const std::vector<std::string> written = destinationTexts(destination_);
  EXPECT_EQ(static_cast<std::int64_t>(written.size()), converted);
  const std::set<std::string> distinct(written.begin(), written.end());
  EXPECT_EQ(distinct.size(), written.size());
  const std::vector<std::string> inSource = sourceTexts(source_);
  std::set<std::string> sourceSet;
  for (const std::string& text : inSource) {
    // Converted, a text loses its PRI prefix.
    sourceSet.insert(text.starts_with("<14>") ? text.substr(4) : text);
  }
  for (const std::string& text : distinct) EXPECT_TRUE(sourceSet.count(text)) << text;
  EXPECT_EQ(static_cast<std::int64_t>(inSource.size()), kRows + figures.inserted);
  EXPECT_LE(converted + arrived, static_cast<std::int64_t>(inSource.size()));

  // The summary's last lines say it plainly.
  std::vector<std::string> lines;
  std::stringstream out(live.out);
  for (std::string line; std::getline(out, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  ASSERT_GE(lines.size(), 2u);
  EXPECT_THAT(lines[lines.size() - 2],
              HasSubstr("  Read live:               the source was read while its syslog server "
                        "could write it (--live), each bank up to its newest message when the run "
                        "opened it; the longest read held a bank "));
  EXPECT_THAT(lines.back(), HasSubstr("  Arrived later:           "));
  EXPECT_THAT(lines.back(), AnyOf(HasSubstr("reached the source after this run read its banks and "
                                            "were not converted"),
                                  HasSubstr("no message reached the source after this run read "
                                            "its banks, so far"),
                                  HasSubstr("1 message reached the source")));
  EXPECT_THAT(lines.back(), HasSubstr("stop the syslog server, then `migrel convert --continue` "
                                      "into the same destination adds them."));

  // Figures, not limits: the longest read, and the server's longest waits.
  std::cout << "[ figures  ] longest read " << view["longestReadMs"].get<double>()
            << " ms; server: " << figures.inserted << " inserts, longest lock wait "
            << std::chrono::duration<double, std::milli>(figures.longestWait).count()
            << " ms, longest insert "
            << std::chrono::duration<double, std::milli>(figures.longestInsert).count() << " ms"
            << std::endl;
}

}  // namespace
}  // namespace migrel::test
