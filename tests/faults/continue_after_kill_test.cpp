// migrel convert is killed with SIGKILL at points spread over a run -- chosen
// by the number of SQLite writes into the destination, or at a step of a
// replacement of the record migrel.state, never by time -- and then
// `migrel convert --continue` goes on. Each continued run must end as an
// uninterrupted run of the same options ends: the same data files with the
// same rows (every column), the same Stats and schema, the same summary
// counts and the same content checksum, no message twice or missing; and
// `migrel info` must say the killed storage is incomplete and the continued
// one finished. A kill before the first record leaves nothing to go on from:
// --continue refuses it, naming the record, and changes nothing. A power cut
// (every write not flushed to disk lost) at spread points ends the same.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli/migrel_process.h"
#include "run_evidence.h"
#include "support/storage_evidence.h"

namespace migrel::test {
namespace {

namespace fs = std::filesystem;

// Where the run dies: at a share of its writes into data files and their
// logs, or at a step ("before", "beside", "after": see migrel_crash_main.cpp)
// of the n-th replacement of the record (0: the middle one; negative:
// counted from the last; kInKeyRun: the first checkpoint that falls inside a
// run of Tm keys made unique, whose key state the continued run must take
// over, and kAfterKeyRun the one after it).
constexpr int kInKeyRun = 1000;
constexpr int kAfterKeyRun = 1001;
struct KillPoint {
  const char* name;
  double dataShare;  // < 0: a record point
  int record;
  const char* step;
  bool continues;  // false: nothing to go on from, refused
  // The power goes at the kill: every write not flushed to disk is lost
  // (the disk then holds what the test build kept at the last flush).
  bool powerCut = false;
};

const KillPoint kPoints[] = {
    {"data_write_3_percent", 0.03, 0, "", true},
    {"data_write_20_percent", 0.20, 0, "", true},
    {"data_write_35_percent", 0.35, 0, "", true},
    {"data_write_50_percent", 0.50, 0, "", true},
    {"data_write_65_percent", 0.65, 0, "", true},
    {"data_write_80_percent", 0.80, 0, "", true},
    {"data_write_97_percent", 0.97, 0, "", true},
    {"last_data_write", 1.0, 0, "", true},
    {"first_record_before", -1, 1, "before", false},
    {"first_record_beside", -1, 1, "beside", false},
    {"first_record_after", -1, 1, "after", true},
    {"second_record_beside", -1, 2, "beside", true},
    {"middle_record_before", -1, 0, "before", true},
    {"middle_record_beside", -1, 0, "beside", true},
    {"middle_record_after", -1, 0, "after", true},
    {"last_checkpoint_after", -1, -2, "after", true},
    {"final_record_before", -1, -1, "before", true},
    {"checkpoint_in_a_key_run_after", -1, kInKeyRun, "after", true},
    {"checkpoint_after_a_key_run_before", -1, kAfterKeyRun, "before", true},
    {"power_cut_at_data_write_10_percent", 0.10, 0, "", true, true},
    {"power_cut_at_data_write_40_percent", 0.40, 0, "", true, true},
    {"power_cut_at_data_write_70_percent", 0.70, 0, "", true, true},
    {"power_cut_at_data_write_95_percent", 0.95, 0, "", true, true},
    {"power_cut_at_the_last_data_write", 1.0, 0, "", true, true},
    {"power_cut_after_the_middle_record", -1, 0, "after", true, true},
};

void PrintTo(const KillPoint& point, std::ostream* os) {
  *os << point.name;
}

// The summary lines two runs of the same storage must agree on (the check
// line differs: a continued run reads back only the files it wrote).
std::string countsOf(const std::string& summary) {
  std::string counts;
  std::istringstream lines(summary);
  for (std::string line; std::getline(lines, line);) {
    for (const char* label :
         {"  Messages in the source:", "  Messages read:", "  Messages converted:",
          "  Not converted:", "  Originators:", "  Written per 5.x bank:",
          "  Written per severity:", "  Data files:"}) {
      if (line.rfind(label, 0) == 0) counts += line + "\n";
    }
  }
  return counts;
}

class ContinueAfterKill : public ::testing::TestWithParam<KillPoint> {
 protected:
  // One small source, an uninterrupted run to compare with, and the writes
  // of a run (data files and record replacements, in order) to find the
  // points by.
  static void SetUpTestSuite() {
    folder_ = new SuiteFolder(snapshotTree);
    // Enough messages for runs of close times to straddle checkpoints.
    ASSERT_TRUE(folder_->makeSource(1200));
    std::vector<std::string> args = convertArgs(reference());
    reference_ = new RunResult(runMigrel(folder_->dir().path(), args));
    ASSERT_EQ(reference_->exitCode, 0) << reference_->out << reference_->err;
    const fs::path log = folder_->dir() / "writes";
    const RunResult counted = crashRun({}, log);
    ASSERT_EQ(counted.exitCode, 0) << counted.out << counted.err;
    writes_ = new std::vector<std::string>();
    std::istringstream lines(readFileBytes(log));
    for (std::string line; std::getline(lines, line);) writes_->push_back(line);
  }
  static void TearDownTestSuite() {
    delete writes_;
    delete reference_;
    delete folder_;
  }

  static fs::path destination() { return folder_->destination(); }
  static fs::path reference() { return folder_->dir() / "reference"; }
  // Small batches, a checkpoint at the end of each.
  static std::vector<std::string> convertArgs(const fs::path& to, bool continued = false) {
    std::vector<std::string> args = {
        "convert",      "-s", folder_->source().string(), "-d", to.string(),
        "--batch-size", "20", "--checkpoint-interval",    "0"};
    if (continued) {
      args.push_back("--continue");
    } else {
      for (const char* arg : {"--hours-per-file", "6", "--time-zone", "UTC", "--yes"}) {
        args.push_back(arg);
      }
    }
    return args;
  }

  // Runs the test build of migrel into destination() with `environment`
  // added to the crash scope; with `log` it lists what it writes.
  static RunResult crashRun(std::vector<std::string> environment, const fs::path& log = {}) {
    environment.push_back("MIGREL_CRASH_SCOPE=" + destination().string());
    if (!log.empty()) environment.push_back("MIGREL_CRASH_WRITE_LOG=" + log.string());
    std::vector<std::string> argv = convertArgs(destination());
    argv.insert(argv.begin(), MIGREL_CRASH_BINARY);
    return runProgram(folder_->dir().path(), argv, environment);
  }

  // The environment that kills the run at `point`; empty when the counted
  // run has no such point.
  static std::vector<std::string> killAt(const KillPoint& point) {
    std::vector<std::size_t> data;  // the numbers (1-based) of the SQLite writes into data files
    int records = 0;
    int inKeyRun = 0;  // the first record whose key sequence has an offset
    std::size_t writes = 0;
    for (const std::string& line : *writes_) {
      if (line.rfind("record", 0) == 0) {
        ++records;
        // "record keys=base,offset,any"
        const std::size_t comma = line.find(',');
        if (inKeyRun == 0 && comma != std::string::npos && line.compare(comma, 3, ",0,") != 0) {
          inKeyRun = records;
        }
        continue;
      }
      ++writes;
      if (line.find(".zrd") != std::string::npos) data.push_back(writes);
    }
    if (point.dataShare >= 0) {
      if (data.empty()) return {};
      const auto at = static_cast<std::size_t>(point.dataShare * (data.size() - 1));
      return {"MIGREL_CRASH_AT_WRITE=" + std::to_string(data[at])};
    }
    int n = point.record > 0   ? point.record
            : point.record < 0 ? records + 1 + point.record
                               : records / 2;
    if (point.record == kInKeyRun) n = inKeyRun;
    if (point.record == kAfterKeyRun) n = inKeyRun > 0 ? inKeyRun + 1 : 0;
    if (records < 4 || n < 1 || n > records) return {};
    return {"MIGREL_CRASH_AT_RECORD=" + std::to_string(n) + ":" + point.step};
  }

  static SuiteFolder* folder_;
  static RunResult* reference_;
  static std::vector<std::string>* writes_;
};

SuiteFolder* ContinueAfterKill::folder_ = nullptr;
RunResult* ContinueAfterKill::reference_ = nullptr;
std::vector<std::string>* ContinueAfterKill::writes_ = nullptr;

TEST_P(ContinueAfterKill, ContinueEndsAsAnUninterruptedRun) {
  const KillPoint& point = GetParam();
#ifdef _WIN32
  // The test build keeps its image of the disk at each flush of the whole
  // storage; Windows flushes the checkpoint's files one by one, which it
  // does not follow yet.
  if (point.powerCut)
    GTEST_SKIP() << "the power cut's disk image follows a whole-storage flush only";
#endif
  const std::vector<std::string> environment = killAt(point);
  ASSERT_FALSE(environment.empty()) << "no such point among " << writes_->size() << " writes";
  fs::remove_all(destination());

  const fs::path image = folder_->dir() / "disk";
  fs::remove_all(image);
  std::vector<std::string> killedEnvironment = environment;
  if (point.powerCut) killedEnvironment.push_back("MIGREL_CRASH_DISK_IMAGE=" + image.string());
  const RunResult killed = crashRun(killedEnvironment);
  ASSERT_EQ(killed.exitCode, 128 + 9) << "not killed at " << environment.front() << "\n"
                                      << killed.out << killed.err;
  std::cout << "[ killed ] " << point.name << " at " << environment.front() << std::endl;
  if (point.powerCut) {
    // What the disk holds after the power came back.
    fs::remove_all(destination());
    ASSERT_TRUE(fs::exists(image)) << "nothing was flushed before " << environment.front();
    fs::rename(image, destination());
  }
  const RunResult killedInfo = runMigrel(folder_->dir().path(), {"info", destination().string()});
  EXPECT_EQ(killedInfo.exitCode, 6) << killedInfo.out << killedInfo.err;
  EXPECT_NE(killedInfo.out.find("Conversion:   INTERRUPTED"), std::string::npos) << killedInfo.out;

  const auto before = snapshotTree(destination());
  const RunResult continued = runMigrel(folder_->dir().path(), convertArgs(destination(), true));
  const std::string log = continued.out + continued.err;
  if (!point.continues) {
    EXPECT_EQ(continued.exitCode, 1) << log;
    EXPECT_NE(continued.err.find("holds no record of a conversion (migrel.state)"),
              std::string::npos)
        << log;
    EXPECT_TRUE(snapshotTree(destination()) == before)
        << "a refused continue changed the destination";
    return;
  }
  ASSERT_EQ(continued.exitCode, 0) << log;
  EXPECT_EQ(countsOf(continued.out), countsOf(reference_->out)) << log;
  EXPECT_NE(continued.out.find("Check:                   passed"), std::string::npos) << log;

  const std::map<std::string, std::string> expected = dataFileContents(reference());
  const std::map<std::string, std::string> found = dataFileContents(destination());
  ASSERT_FALSE(expected.empty());
  for (const auto& [file, content] : expected) {
    const auto it = found.find(file);
    if (it == found.end()) {
      ADD_FAILURE() << file << " is missing";
    } else {
      EXPECT_TRUE(it->second == content) << file << " differs from the uninterrupted run's";
    }
  }
  for (const auto& [file, content] : found) {
    EXPECT_TRUE(expected.count(file) == 1) << file << " is one file too many";
  }
  const RunResult info = runMigrel(folder_->dir().path(), {"info", destination().string()});
  EXPECT_EQ(info.exitCode, 0) << info.out << info.err;
  EXPECT_NE(info.out.find("Conversion:   finished at"), std::string::npos) << info.out;
  EXPECT_TRUE(folder_->sourceUnchanged()) << "the source storage changed";
}

INSTANTIATE_TEST_SUITE_P(Conversion, ContinueAfterKill, ::testing::ValuesIn(kPoints),
                         [](const auto& info) { return std::string(info.param.name); });

// The file open at the last checkpoint lost messages from before it (its
// log torn, as a disk that lied about a flush can leave it): --continue
// refuses, naming the file, and changes nothing.
TEST_F(ContinueAfterKill, AFileThatLostMessagesFromBeforeTheCheckpointIsRefusedByName) {
  KillPoint half = kPoints[3];
  const std::vector<std::string> environment = killAt(half);
  ASSERT_FALSE(environment.empty());
  fs::remove_all(destination());
  ASSERT_EQ(crashRun(environment).exitCode, 128 + 9);
  const std::string record = readFileBytes(destination() / "migrel.state");
  const std::size_t at = record.find("\nopen-file=");
  ASSERT_NE(at, std::string::npos) << record;
  const std::string open = record.substr(at + 11, record.find('\n', at + 1) - at - 11);
  ASSERT_FALSE(open.empty()) << record;
  fs::path wal = destination() / open;
  wal += "-wal";
  ASSERT_GT(fs::file_size(wal), 32u) << "the open file's rows are not in its log";
  fs::resize_file(wal, 32);  // the log's header alone: every frame gone

  auto before = snapshotTree(destination());
  const RunResult continued = runMigrel(folder_->dir().path(), convertArgs(destination(), true));
  EXPECT_EQ(continued.exitCode, 1) << continued.out << continued.err;
  EXPECT_NE(continued.err.find(fs::path(open).make_preferred().string() + ": damaged"),
            std::string::npos)
      << continued.err;
  // Its rows, the record and every other file are as the kill left them
  // (the lock file the killed run left is taken over and let go).
  auto after = snapshotTree(destination());
  for (auto* tree : {&after, &before}) {
    tree->erase(".migrel.lock");
    tree->erase(open + "-wal");
  }
  std::string changed;
  for (const auto& [name, content] : before) {
    if (after.count(name) == 0 || after.at(name) != content) changed += " " + name;
  }
  for (const auto& [name, content] : after) {
    if (before.count(name) == 0) changed += " " + name;
  }
  EXPECT_EQ(changed, "") << "a refused continue changed these";
}

}  // namespace
}  // namespace migrel::test
