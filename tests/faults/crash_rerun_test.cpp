// migrel convert is killed with SIGKILL (on Windows TerminateProcess) at
// spread points of a conversion --
// chosen by the number of SQLite writes into the destination, never by time
// -- and then run again with --yes on the same destination, as after a power
// cut. Whatever the killed run left behind (its lock file, a hot journal, a
// WAL file, half-filled data files), the rerun must end with a complete
// storage that its own check passed, and the source must be the same as
// before, byte for byte and in its times. `migrel info` says the killed
// run's storage is incomplete, and the rerun's finished.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/migrel_process.h"
#include "run_evidence.h"
#include "support/temp_dir.h"

namespace migrel::test {
namespace {

namespace fs = std::filesystem;

// Where in the conversion the process dies. Each point is amid a run of
// writes into one file, so that the kill leaves it half-written.
enum class CrashPoint {
  IndexCreation,    // the first commit into storage.index: a hot journal is left
  Originators,      // its last commit before the messages: the last originator
  EarlyData,        // a tenth into the writes of data files and their logs
  MidData,          // halfway
  LateData,         // nine tenths
  FinalCheckpoint,  // the last checkpoint of the last data file
};

// The names of the points in test listings, in the order of CrashPoint.
constexpr const char* kCrashPointNames[] = {"index_creation", "originators", "early_data",
                                            "mid_data",       "late_data",   "final_checkpoint"};

const char* crashPointName(CrashPoint point) {
  return kCrashPointNames[static_cast<std::size_t>(point)];
}

void PrintTo(CrashPoint point, std::ostream* os) {
  *os << crashPointName(point);
}

// The number (1-based) of the middle write of the run of consecutive writes
// into the file of write `at` (0-based).
std::uint64_t middleOfRun(const std::vector<std::string>& files, std::size_t at) {
  std::size_t first = at;
  std::size_t last = at;
  while (first > 0 && files[first - 1] == files[at]) --first;
  while (last + 1 < files.size() && files[last + 1] == files[at]) ++last;
  return (first + last) / 2 + 1;
}

// The number (1-based) of the write at which to die, from the files of the
// writes of a whole run in order; 0 when the run has no such point.
std::uint64_t writeNumberOf(CrashPoint point, const std::vector<std::string>& files) {
  std::vector<std::size_t> index;     // writes into storage.index itself, not its journal
  std::vector<std::size_t> data;      // writes into data files and their companions
  std::vector<std::size_t> dataFile;  // writes into data files themselves
  for (std::size_t i = 0; i < files.size(); ++i) {
    const fs::path path(files[i]);
    if (path.filename() == "storage.index") index.push_back(i);
    if (path.filename().string().find(".zrd") != std::string::npos) data.push_back(i);
    if (path.extension() == ".zrd") dataFile.push_back(i);
  }
  if (index.empty() || data.empty() || dataFile.empty()) return 0;
  switch (point) {
    case CrashPoint::IndexCreation:
      return middleOfRun(files, index.front());
    case CrashPoint::Originators: {
      const auto beforeData = std::lower_bound(index.begin(), index.end(), data.front());
      return beforeData == index.begin() ? 0 : middleOfRun(files, *(beforeData - 1));
    }
    case CrashPoint::EarlyData:
      return data[data.size() / 10] + 1;
    case CrashPoint::MidData:
      return data[data.size() / 2] + 1;
    case CrashPoint::LateData:
      return data[data.size() * 9 / 10] + 1;
    case CrashPoint::FinalCheckpoint:
      // A checkpoint is what writes into a data file in WAL mode.
      return middleOfRun(files, dataFile.back());
  }
  return 0;
}

class CrashAndRerun : public ::testing::TestWithParam<CrashPoint> {
 protected:
  // One small source, and the writes of an uninterrupted run into the
  // destination, to find the points by.
  static void SetUpTestSuite() {
    folder_ = new SuiteFolder(snapshotTree);
    ASSERT_TRUE(folder_->makeSource());
    const fs::path log = folder_->dir() / "writes";
    const RunResult counted = crashAt(0, log);
    ASSERT_EQ(counted.exitCode, 0) << counted.out << counted.err;
    writes_ = new std::vector<std::string>();
    std::istringstream lines(posixLineEnds(readFileBytes(log)));
    for (std::string line; std::getline(lines, line);) writes_->push_back(line);
  }
  static void TearDownTestSuite() {
    delete writes_;
    delete folder_;
  }

  static fs::path source() { return folder_->source(); }
  static fs::path destination() { return folder_->destination(); }
  static std::vector<std::string> convertArgs() {
    return {"convert",          "-s", source().string(), "-d",  destination().string(),
            "--hours-per-file", "6",  "--time-zone",     "UTC", "--yes"};
  }

  // Runs the test build of migrel, which dies at write `n` into the
  // destination (never with 0) and with `log` lists the files written.
  static RunResult crashAt(std::uint64_t n, const fs::path& log = {}) {
    std::vector<std::string> environment = {"MIGREL_CRASH_SCOPE=" + destination().string(),
                                            "MIGREL_CRASH_AT_WRITE=" + std::to_string(n)};
    if (!log.empty()) environment.push_back("MIGREL_CRASH_WRITE_LOG=" + log.string());
    std::vector<std::string> argv = convertArgs();
    argv.insert(argv.begin(), hostProgram(MIGREL_CRASH_BINARY));
    return runProgram(folder_->dir().path(), argv, environment);
  }

  // The entries the killed run left besides day folders and data files.
  static std::string leftovers() {
    std::string names;
    for (const auto& entry : fs::recursive_directory_iterator(destination())) {
      const std::string name = entry.path().filename().string();
      const bool companion = name.find("-journal") != std::string::npos ||
                             name.find("-wal") != std::string::npos || name == ".migrel.lock";
      if (companion && entry.file_size() > 0) names += " " + name;
    }
    return names;
  }

  static SuiteFolder* folder_;  // the source compared with its times
  static std::vector<std::string>* writes_;
};

SuiteFolder* CrashAndRerun::folder_ = nullptr;
std::vector<std::string>* CrashAndRerun::writes_ = nullptr;

TEST_P(CrashAndRerun, RerunWithYesCompletesTheStorage) {
  const std::uint64_t n = writeNumberOf(GetParam(), *writes_);
  ASSERT_GT(n, 0u) << "no such point among " << writes_->size() << " writes";
  fs::remove_all(destination());

  const RunResult killed = crashAt(n);
  ASSERT_EQ(killed.exitCode, 128 + 9)
      << "not killed at write " << n << " of " << writes_->size() << "\n"
      << killed.out << killed.err;
  ASSERT_TRUE(fs::exists(destination() / ".migrel.lock")) << "a killed run leaves its lock file";
  std::cout << "[ killed ] " << crashPointName(GetParam()) << " at write " << n << " of "
            << writes_->size() << ", left:" << leftovers() << std::endl;
  // The storage the killed run left does not pass for a finished one.
  const RunResult killedInfo = runMigrel(folder_->dir().path(), {"info", destination().string()});
  EXPECT_EQ(killedInfo.exitCode, 6) << killedInfo.out << killedInfo.err;
  EXPECT_NE(killedInfo.out.find("Conversion:   INTERRUPTED"), std::string::npos) << killedInfo.out;

  const RunResult rerun = runMigrel(folder_->dir().path(), convertArgs());
  const std::string log = rerun.out + rerun.err;
  EXPECT_EQ(rerun.exitCode, 0) << log;
  EXPECT_NE(rerun.out.find("Check:                   passed"), std::string::npos) << log;
  const std::int64_t inSource = summaryNumber(rerun.out, "Messages in the source:");
  EXPECT_GT(inSource, 0) << log;
  EXPECT_EQ(summaryNumber(rerun.out, "Messages read:"), inSource) << log;
  EXPECT_EQ(summaryNumber(rerun.out, "Messages converted:"), inSource) << log;
  const Found found = readStorage(destination());
  EXPECT_EQ(found.rows, inSource);
  for (const std::string& damage : found.damaged) ADD_FAILURE() << damage;
  EXPECT_FALSE(fs::exists(destination() / ".migrel.lock")) << "the rerun let go of its lock";
  const RunResult info = runMigrel(folder_->dir().path(), {"info", destination().string()});
  EXPECT_EQ(info.exitCode, 0) << info.out << info.err;
  EXPECT_NE(info.out.find("Conversion:   finished at"), std::string::npos) << info.out;

  EXPECT_TRUE(folder_->sourceUnchanged()) << "the source storage changed";
}

INSTANTIATE_TEST_SUITE_P(Conversion, CrashAndRerun,
                         ::testing::Values(CrashPoint::IndexCreation, CrashPoint::Originators,
                                           CrashPoint::EarlyData, CrashPoint::MidData,
                                           CrashPoint::LateData, CrashPoint::FinalCheckpoint),
                         [](const auto& info) { return crashPointName(info.param); });

}  // namespace
}  // namespace migrel::test
