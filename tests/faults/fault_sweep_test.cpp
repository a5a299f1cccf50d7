// Every I/O operation of a small conversion fails in turn -- once, and from
// then on -- through each of the two seams the program does its I/O through:
// SQLite's VFS (on the source side and on the destination side) and the
// FileSystem of our own folders, hpf files, lock file and removals (into a
// new destination and over an earlier storage, which is emptied first).
// Whatever fails, the run must not crash or hang, must not change the source,
// must leave every database it wrote intact, and must account for every
// message: each one is in the destination or counted as not converted, and
// the exit code is 0 only when all of them arrived. An emptying that fails
// names the entry that stayed.
#include <date/tz.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "cli/convert_command.h"
#include "isolated_run.h"
#include "model/time_zone.h"
#include "run_evidence.h"
#include "support/fault_file_system.h"
#include "support/fault_vfs.h"
#include "support/temp_dir.h"

namespace migrel::test {
namespace {

namespace fs = std::filesystem;

constexpr auto kRunLimit = std::chrono::seconds(60);

// The values of n to try for a run of `count` operations: every one when
// MIGREL_FULL_SWEEP is set or there are few, else this many spread evenly
// from the first to the last. One more than counted too: timing (the commit
// interval, retention) may add an operation to a run.
constexpr std::uint64_t kSpreadPoints = 12;

std::vector<std::uint64_t> sweepPoints(std::uint64_t count) {
  std::vector<std::uint64_t> points;
  const bool full = std::getenv("MIGREL_FULL_SWEEP") != nullptr;
  if (full || count <= kSpreadPoints) {
    for (std::uint64_t n = 1; n <= count + 1; ++n) points.push_back(n);
    return points;
  }
  for (std::uint64_t i = 0; i < kSpreadPoints; ++i) {
    points.push_back(1 + i * (count - 1) / (kSpreadPoints - 1));
  }
  points.push_back(count + 1);
  return points;
}

// Which seam fails its operations.
enum class Seam { SqliteVfs, FileSystem };
// SQLite VFS: the files of which storage.
enum class Side { Source, Destination };
// FileSystem: a destination that does not exist yet, or one that holds an
// earlier conversion's storage (with its lock file), emptied first.
enum class Start { NewFolder, OverStorage };

struct SweepCase {
  Seam seam;
  IoOperation operation;  // SqliteVfs
  Side side;              // SqliteVfs
  Start start;            // FileSystem
  bool persistent;
};

std::string caseName(const SweepCase& c) {
  const std::string when = c.persistent ? "from_n_on" : "once";
  if (c.seam == Seam::FileSystem) {
    return std::string(c.start == Start::NewFolder ? "new_destination" : "over_storage") + "_" +
           when;
  }
  return std::string(ioOperationName(c.operation)) + "_" +
         (c.side == Side::Source ? "source" : "destination") + "_" + when;
}

// Names the case in test listings (and so in ctest's names).
void PrintTo(const SweepCase& c, std::ostream* os) {
  *os << caseName(c);
}

// The first line of `operations` (a FaultFileSystem's list) that failed; empty
// when none did.
std::string firstFailure(const std::string& operations) {
  std::istringstream lines(operations);
  for (std::string line; std::getline(lines, line);) {
    if (line.size() > 7 && line.compare(line.size() - 7, 7, " failed") == 0) {
      return line.substr(0, line.size() - 7);
    }
  }
  return {};
}

class FaultSweep : public ::testing::TestWithParam<SweepCase> {
 protected:
  // One small generated storage for the whole sweep: several days, several
  // data files per day, messages in every bank.
  static void SetUpTestSuite() {
    folder_ = new SuiteFolder(snapshot);
    ASSERT_TRUE(folder_->makeSource());
  }
  static void TearDownTestSuite() { delete folder_; }
  static fs::path source() { return folder_->source(); }
  static fs::path destination() { return folder_->destination(); }
  // An earlier conversion's storage, copied into the destination before each
  // run that starts over a storage.
  static fs::path earlierStorage() { return folder_->dir() / "earlier"; }

  void SetUp() override {
    if (GetParam().start != Start::OverStorage || fs::exists(earlierStorage())) return;
    SweepCase none = GetParam();
    none.seam = Seam::FileSystem;
    const Run made = convert(0, none, earlierStorage());
    ASSERT_EQ(made.outcome.exitCode, 0) << made.out << made.err;
    // What a run that was killed leaves behind as well.
    std::ofstream(earlierStorage() / ".migrel.lock") << "4242\n";
  }

  // Converts into `into` with the fault of `c` planned (n = 0: none) in a
  // child process; the child's summary, errors, operation counts and
  // file-system operations come back through files.
  struct Run {
    IsolatedOutcome outcome;
    std::string out;
    std::string err;
    std::uint64_t count = 0;  // operations of the swept kind the run did
    std::uint64_t failed = 0;
    std::string operations;  // FileSystem: every operation, one a line
  };
  static Run convert(std::uint64_t n, const SweepCase& c, const fs::path& into) {
    fs::remove_all(into);
    if (c.seam == Seam::FileSystem && c.start == Start::OverStorage && into != earlierStorage()) {
      fs::copy(earlierStorage(), into, fs::copy_options::recursive);
    }
    const fs::path work = folder_->dir() / "run";
    fs::create_directories(work);
    Run run;
    run.outcome = runIsolated(
        [&] {
          FaultVfs vfs;
          FaultFileSystem files;
          migrel::ConvertOptions options;
          options.source = source();
          options.destination = into;
          options.hoursPerFile = 6;
          options.zone = migrel::findTimeZone("UTC");
          options.yes = true;
          options.quiet = true;
          std::istringstream in;
          std::ostringstream out;
          std::ostringstream err;
          const bool vfsSweep = c.seam == Seam::SqliteVfs;
          if (vfsSweep) {
            vfs.arm(c.side == Side::Source ? source() : into, c.operation, n, c.persistent);
          } else {
            files.arm(n, c.persistent);
          }
          const int code = migrel::runConvert(options, false, false, in, out, err, files);
          const std::uint64_t count = vfsSweep ? vfs.count(c.operation) : files.count();
          const std::uint64_t failed = vfsSweep ? vfs.failed() : files.failed();
          vfs.disarm();
          std::ofstream(work / "out") << out.str();
          std::ofstream(work / "err") << err.str();
          std::ofstream(work / "counts") << count << " " << failed;
          std::ofstream operations(work / "operations");
          for (const std::string& line : files.operations()) operations << line << "\n";
          return code;
        },
        work / "log", kRunLimit);
    if (run.outcome.kind == IsolatedOutcome::Kind::Exited) {
      run.out = readFileBytes(work / "out");
      run.err = readFileBytes(work / "err");
      std::istringstream(readFileBytes(work / "counts")) >> run.count >> run.failed;
      run.operations = readFileBytes(work / "operations");
    }
    return run;
  }
  Run convert(std::uint64_t n) { return convert(n, GetParam(), destination()); }

  // The promises of one run; returns the outcome's name for the table.
  std::string expectSound(const Run& run, std::int64_t sourceMessages) {
    const std::string log = run.out + run.err;
    EXPECT_EQ(run.outcome.kind, IsolatedOutcome::Kind::Exited) << run.outcome.text();
    if (run.outcome.kind != IsolatedOutcome::Kind::Exited) return run.outcome.text();
    EXPECT_TRUE(folder_->sourceUnchanged()) << "the source storage changed";

    const Found found = readStorage(destination());
    for (const std::string& damage : found.damaged) ADD_FAILURE() << damage;
    const int code = run.outcome.exitCode;
    if (found.rows < sourceMessages) {
      EXPECT_NE(code, 0) << "messages missing:\n" << log;
    }
    // An entry of the destination that could not be removed while it was
    // emptied (the lock file is removed at the end instead, and the "-shm"
    // file of a data file when the writer closes it) is named with the
    // reason, and nothing is converted into a half-emptied folder.
    const std::string failure = firstFailure(run.operations);
    const std::string kind = failure.substr(0, failure.find(' '));
    const std::string path = failure.substr(failure.find(' ') + 1);
    if (kind == "remove" && fs::path(path).filename() != ".migrel.lock" &&
        !path.ends_with("-shm")) {
      EXPECT_EQ(code, migrel::kExitNotStarted) << log;
      EXPECT_NE(run.err.find(path + ": Input/output error"), std::string::npos)
          << "the entry that stayed is named\n"
          << log;
    }
    // A lock file that cannot be made is no conversion in progress.
    if (kind == "openOrCreate") {
      EXPECT_EQ(code, migrel::kExitNotStarted) << log;
      EXPECT_NE(
          run.err.find("cannot be locked for the conversion.\n" + path + ": Input/output error"),
          std::string::npos)
          << log;
    }
    const std::string failed = kind.empty() ? "" : " at " + kind;
    if (code == migrel::kExitNotStarted) {
      EXPECT_NE(run.err, "") << "a start that failed says why";
      return run.outcome.text() + " (not started)" + failed;
    }
    EXPECT_TRUE(code == migrel::kExitOk || code == migrel::kExitErrors ||
                code == migrel::kExitTooManyErrors)
        << run.outcome.text() << "\n"
        << log;
    const std::int64_t read = summaryNumber(run.out, "Messages read:");
    const std::int64_t converted = summaryNumber(run.out, "Messages converted:");
    const std::int64_t notConverted = summaryNumber(run.out, "Not converted:");
    EXPECT_EQ(found.rows, converted) << "the destination holds what the summary counts\n" << log;
    EXPECT_EQ(converted + notConverted, read) << log;
    if (code == migrel::kExitOk) {
      EXPECT_EQ(read, sourceMessages) << log;
      EXPECT_EQ(found.rows, sourceMessages) << log;
    }
    return run.outcome.text() + failed;
  }

  static SuiteFolder* folder_;  // the source compared by its bytes
};

SuiteFolder* FaultSweep::folder_ = nullptr;

TEST_P(FaultSweep, EveryOperationFailsInTurn) {
  // The run without a fault: complete, and the number of operations to sweep.
  const Run clean = convert(0);
  ASSERT_EQ(clean.outcome.kind, IsolatedOutcome::Kind::Exited);
  ASSERT_EQ(clean.outcome.exitCode, 0) << clean.out << clean.err;
  const std::int64_t sourceMessages = summaryNumber(clean.out, "Messages read:");
  ASSERT_GT(sourceMessages, 0);
  ASSERT_EQ(readStorage(destination()).rows, sourceMessages);

  std::map<std::string, int> outcomes;
  for (std::uint64_t n : sweepPoints(clean.count)) {
    SCOPED_TRACE("n = " + std::to_string(n) + " of " + std::to_string(clean.count));
    const Run run = convert(n);
    std::string outcome = expectSound(run, sourceMessages);
    if (run.outcome.kind == IsolatedOutcome::Kind::Exited && run.failed == 0) {
      outcome += " (fault not reached)";
    }
    ++outcomes[outcome];
    if (::testing::Test::HasFailure()) break;  // the first unsound run is enough to look at
  }
  std::cout << "[ outcomes ] " << caseName(GetParam()) << ", " << clean.count << " operations, "
            << sweepPoints(clean.count).size() << " tried:";
  for (const auto& [outcome, count] : outcomes) std::cout << "  " << outcome << " x" << count;
  std::cout << std::endl;
}

std::vector<SweepCase> vfsCases() {
  std::vector<SweepCase> cases;
  for (Side side : {Side::Source, Side::Destination}) {
    for (int op = 0; op < kIoOperationCount; ++op) {
      for (bool persistent : {false, true}) {
        cases.push_back(
            {Seam::SqliteVfs, static_cast<IoOperation>(op), side, Start::NewFolder, persistent});
      }
    }
  }
  return cases;
}

std::vector<SweepCase> fileSystemCases() {
  std::vector<SweepCase> cases;
  for (Start start : {Start::NewFolder, Start::OverStorage}) {
    for (bool persistent : {false, true}) {
      cases.push_back({Seam::FileSystem, IoOperation::Open, Side::Destination, start, persistent});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Conversion, FaultSweep, ::testing::ValuesIn(vfsCases()),
                         [](const auto& info) { return caseName(info.param); });
INSTANTIATE_TEST_SUITE_P(FileSystemSeam, FaultSweep, ::testing::ValuesIn(fileSystemCases()),
                         [](const auto& info) { return caseName(info.param); });

}  // namespace
}  // namespace migrel::test
