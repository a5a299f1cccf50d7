// migrel check, migrel info and --merge-same-address through the executable:
// what they report, their exit codes, and that check and info write nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>

#include "cli/migrel_fixture.h"
#include "cli/migrel_process.h"
#include "legacy/legacy_fixture.h"
#include "support/temp_dir.h"

namespace migrel_test {
namespace {

namespace fs = std::filesystem;
using legacy_test::Source;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::int64_t kBase = 133548480000000000;  // 2024-03-14 00:00 UTC in ticks

class MigrelCheckTest : public MigrelStorageTest {
 public:
  // The storage folders in a folder of their own, so that its snapshots leave
  // out what the runs leave beside them.
  MigrelCheckTest() : MigrelStorageTest("work") {}

  // Sources 1 (a) and 2 (b); `count` messages over two days, alternating
  // between the sources and going round the banks.
  void fill(int count, std::vector<SyslogSource> sources = {}) {
    if (sources.empty()) sources = {Source(1, "192.0.2.1", "a"), Source(2, "192.0.2.2", "b")};
    legacy_test::SaveSources(source_, sources);
    std::vector<legacy_test::Row> rows;
    for (int i = 0; i < count; ++i) {
      rows.push_back({i % 5, kBase + i * (1728000000000LL / count), 1 + i % 2, "message"});
    }
    ASSERT_EQ(legacy_test::AddRows(source_, rows), 0u);
  }

  RunResult run(std::vector<std::string> args) { return runMigrel(dir_.path(), args); }
};

TEST_F(MigrelCheckTest, CleanStorageReportsEverythingAndWritesNothing) {
  fill(40);
  // A previous 6.2 storage: emptied after the question, no --force needed.
  fs::create_directories(destination_ / "2024-01-01");
  std::ofstream(destination_ / "2024-01-01" / "hpf") << "twelve bytes";
  const auto before = snapshotTree(work_);

  RunResult text = run(checkArgs({"--hours-per-file", "6"}));
  EXPECT_EQ(text.exitCode, 0) << text.err;
  EXPECT_THAT(text.out, HasSubstr("not empty: 1 entries"));
  EXPECT_THAT(text.out, HasSubstr("total                 40"));
  EXPECT_THAT(text.out, HasSubstr("Sources: 2, becoming 2 originators"));
  // Two days of messages at 6 hours per file in UTC: 8 periods.
  EXPECT_THAT(text.out, HasSubstr("2 day folders, 8 data files"));
  EXPECT_THAT(text.out, HasSubstr("convert would convert every message"));
  EXPECT_EQ(text.err, "");

  RunResult json = run(checkArgs({"--json", "--time-zone", "Asia/Kolkata"}));
  EXPECT_EQ(json.exitCode, 0) << json.err;
  const nlohmann::json j = nlohmann::json::parse(json.out);
  EXPECT_EQ(j["messages"], 40);
  EXPECT_EQ(j["wouldStart"], true);
  EXPECT_EQ(j["destination"]["state"], "not-empty");
  EXPECT_EQ(j["banks"][0]["first"]["utc"], "2024-03-14 00:00:00");
  EXPECT_EQ(j["banks"][0]["first"]["local"], "2024-03-14 05:30:00");
  // Shifted by 5:30, the two UTC days touch three local dates.
  EXPECT_EQ(j["layout"]["dayFolders"], 3);

  EXPECT_EQ(snapshotTree(work_), before);
  // A missing destination is not created.
  fs::remove_all(destination_);
  const auto withoutDestination = snapshotTree(work_);
  text = run(checkArgs());
  EXPECT_THAT(text.out, HasSubstr("missing (will be created)"));
  EXPECT_EQ(snapshotTree(work_), withoutDestination);
}

TEST_F(MigrelCheckTest, PredictsWhatConvertWouldRefuseOrReport) {
  struct Case {
    const char* name;
    std::function<void(MigrelCheckTest&)> prepare;
    std::vector<std::string> extra;
    int exitCode;
    const char* out;
    const char* err;
  };
  const std::vector<Case> cases = {
      {"same address, different names",
       [](MigrelCheckTest& t) {
         t.fill(10, {Source(1, "192.0.2.1", "a"), Source(2, "192.0.2.1", "b"),
                     Source(3, "192.0.2.3", "c")});
       },
       {},
       1,
       "192.0.2.1: \"a\" (Id 1), \"b\" (Id 2)",
       "Converting Syslog Originators: Failed to create originator 192.0.2.1 / b: Failed to add "
       "originator: 192.0.2.1 / b. Error 19: constraint failed\n"
       "Sources that share an address but differ in name cannot become separate originators."},
      {"the same, merged",
       [](MigrelCheckTest& t) {
         t.fill(10, {Source(1, "192.0.2.1", "a"), Source(2, "192.0.2.1", "b")});
       },
       {"--merge-same-address"},
       0,
       "Merged syslog sources with the address 192.0.2.1 into one originator \"b\": \"a\", \"b\".",
       ""},
      {"unknown source Ids",
       [](MigrelCheckTest& t) { t.fill(10, {Source(1, "192.0.2.1", "a")}); },
       {},
       3,
       "Messages from source Ids not in the Sources table: 5 (Id 2: 5)",
       ""},
      {"times before 1601",
       [](MigrelCheckTest& t) {
         t.fill(4);
         legacy_test::RawDb(t.source_ / "info.bank")
             .Exec("INSERT INTO Syslog (Tm, Src, Msg) VALUES (-5, 1, 'old');");
       },
       {},
       3,
       "Messages the conversion cannot read: 1 (dated before 1601: 1",
       ""},
      {"destination inside the source",
       [](MigrelCheckTest& t) {
         t.fill(4);
         t.destination_ = t.source_ / "inside";
       },
       {},
       1,
       "convert would not start",
       "Destination Storage Folder: The destination storage folder must not be the source "
       "storage folder, lie inside it or contain it."},
      {"destination holding foreign entries",
       [](MigrelCheckTest& t) {
         t.fill(4);
         fs::create_directories(t.destination_ / ".ssh");
         std::ofstream(t.destination_ / ".bashrc") << "rc";
       },
       {},
       1,
       "convert would not start",
       "Destination Storage Folder: The destination storage folder holds 2 entries that are not "
       "part of a storage"},
      {"the same, with --force",
       [](MigrelCheckTest& t) {
         t.fill(4);
         fs::create_directories(t.destination_ / ".ssh");
         std::ofstream(t.destination_ / ".bashrc") << "rc";
       },
       {"--force"},
       0,
       "",
       ""},
      {"no storage",
       [](MigrelCheckTest& t) { fs::remove_all(t.source_ / "common.bank"); },
       {},
       1,
       "The source storage does not open",
       "Opening Source Storage Folder: Failed to open the syslog storage folder."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(work_);
    destination_ = work_ / "storage";
    fs::create_directories(source_);
    c.prepare(*this);
    const auto before = snapshotTree(work_);
    const RunResult result = run(checkArgs(c.extra));
    EXPECT_EQ(result.exitCode, c.exitCode) << result.out << result.err;
    EXPECT_THAT(result.out, HasSubstr(c.out));
    EXPECT_THAT(result.err, HasSubstr(c.err));
    EXPECT_EQ(snapshotTree(work_), before);
  }
}

TEST_F(MigrelCheckTest, MergeSameAddressConvertsEveryMessage) {
  // Sources 1 and 2 share an address; the messages alternate between them.
  fill(20, {Source(1, "192.0.2.1", "old-name"), Source(2, "192.0.2.1", "new-name")});
  RunResult refused = run(convertArgs());
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_THAT(refused.err, HasSubstr("Failed to create originator 192.0.2.1 / old-name"));
  EXPECT_THAT(refused.err, HasSubstr("--merge-same-address"));
  EXPECT_TRUE(fs::exists(destination_ / "storage.index"));  // as far as the start got

  const RunResult run2 = run(convertArgs({"--yes", "--merge-same-address"}));
  EXPECT_EQ(run2.exitCode, 0) << run2.err;
  EXPECT_THAT(run2.out, HasSubstr("1 syslog originators have been converted.\n"
                                  "Merged syslog sources with the address 192.0.2.1 into one "
                                  "originator \"new-name\": \"old-name\", \"new-name\".\n"));
  EXPECT_THAT(run2.out, HasSubstr("Messages converted:      20\n"));
  EXPECT_THAT(run2.out, HasSubstr("Check:                   passed"));

  const RunResult info = run({"info", "--json", destination_.string()});
  EXPECT_EQ(info.exitCode, 0) << info.err;
  const nlohmann::json j = nlohmann::json::parse(info.out);
  ASSERT_EQ(j["originators"].size(), 1u);
  EXPECT_EQ(j["originators"][0]["name"], "new-name");
  EXPECT_EQ(j["originators"][0]["messages"], 20);
}

// True when `text` holds a control character other than the line ends of
// our own output.
bool holdsRawControls(const std::string& text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\n') || byte == 0x7f) return true;
  }
  return false;
}

// Source names that carry terminal controls (clear screen, bell, a carriage
// return and a line of their own) are printed escaped by check, convert (its
// originator failure, merge line and --log file) and info; the index keeps
// the names as they were.
TEST_F(MigrelCheckTest, ControlCharactersOfSourceNamesArePrintedEscaped) {
  const std::string oldName = "old\x1b[2J\a";
  const std::string newName = "new\r\nDestination check: FORGED";
  fill(20, {Source(1, "192.0.2.1", oldName), Source(2, "192.0.2.1", newName)});
  const fs::path log = work_ / "run.log";
  const std::vector<std::string> convert = {
      "convert", "-s", source_.string(), "-d", destination_.string(), "--log", log.string()};

  const RunResult check = run(checkArgs());
  EXPECT_THAT(check.out, HasSubstr("\"old\\x1b[2J\\x07\" (Id 1), \"new\\x0d\\x0aDestination "
                                   "check: FORGED\" (Id 2)"));
  const RunResult refused = run(convert);
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_THAT(refused.err, HasSubstr("Failed to create originator 192.0.2.1 / old\\x1b[2J\\x07: "));
  std::vector<std::string> merged = convert;
  merged.insert(merged.end(), {"--yes", "--merge-same-address"});
  const RunResult converted = run(merged);
  EXPECT_EQ(converted.exitCode, 0) << converted.err;
  EXPECT_THAT(converted.out,
              HasSubstr("into one originator \"new\\x0d\\x0aDestination check: FORGED\": "
                        "\"old\\x1b[2J\\x07\", \"new\\x0d\\x0aDestination check: FORGED\".\n"));
  const RunResult info = run({"info", destination_.string()});
  EXPECT_THAT(info.out, HasSubstr("new\\x0d\\x0aDestination check: FORGED"));
  std::ifstream logFile(log);
  const std::string logged((std::istreambuf_iterator<char>(logFile)),
                           std::istreambuf_iterator<char>());
  EXPECT_THAT(logged, HasSubstr("new\\x0d\\x0aDestination check: FORGED"));
  for (const auto& [what, text] : {std::pair{"check", check.out + check.err},
                                   {"refused", refused.out + refused.err},
                                   {"convert", converted.out + converted.err},
                                   {"info", info.out + info.err},
                                   {"log", logged}}) {
    EXPECT_FALSE(holdsRawControls(text)) << what << ":\n" << text;
  }

  const RunResult json = run({"info", "--json", destination_.string()});
  const nlohmann::json j = nlohmann::json::parse(json.out);
  ASSERT_EQ(j["originators"].size(), 1u);
  EXPECT_EQ(j["originators"][0]["name"], newName);
}

TEST_F(MigrelCheckTest, InfoDescribesBothLayoutsWithoutTouchingThem) {
  fill(30);
  RunResult converted = run(convertArgs({"--hours-per-file", "12"}));
  ASSERT_EQ(converted.exitCode, 0) << converted.err;
  // A data file whose log holds rows but has no shared-memory file: reading
  // it would create one, so info reports it instead.
  const fs::path lonely = destination_ / "2024-03-15" / "2024-03-15-12.zrd";
  ASSERT_TRUE(fs::exists(lonely));
  fs::remove(fs::path(lonely.string() + "-shm"));
  std::ofstream(lonely.string() + "-wal", std::ios::app) << std::string(100, 'x');
  const auto before = snapshotTree(work_);

  RunResult info = run({"info", destination_.string()});
  EXPECT_EQ(info.exitCode, 3) << info.err;
  EXPECT_THAT(info.out, HasSubstr("Time zone:    UTC"));
  EXPECT_THAT(info.out, HasSubstr("Messages:     23 in 4 data files, 2 day folders"));
  EXPECT_THAT(info.out, HasSubstr("192.0.2.1"));
  EXPECT_THAT(info.out, HasSubstr("1 of 4 fail:"));
  EXPECT_THAT(info.out, HasSubstr("2024-03-15-12.zrd: cannot be opened"));

  info = run({"info", "--json", source_.string()});
  EXPECT_EQ(info.exitCode, 0) << info.err;
  const nlohmann::json j = nlohmann::json::parse(info.out);
  EXPECT_EQ(j["format"], "5.x");
  EXPECT_EQ(j["messages"], 30);
  EXPECT_EQ(j["sources"], 2);
  EXPECT_EQ(snapshotTree(work_), before);

  info = run({"info", work_.string()});
  EXPECT_EQ(info.exitCode, 1);
  EXPECT_THAT(info.err, HasSubstr("holds no storage"));
  EXPECT_EQ(info.out, "");
}

}  // namespace
}  // namespace migrel_test
