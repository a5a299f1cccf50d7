// Every I/O operation of a small conversion fails in turn -- once, and from
// then on -- on the source side and on the destination side. Whatever fails,
// the run must not crash or hang, must not change the source, must leave
// every database it wrote intact, and must account for every message: each
// one is in the destination or counted as not converted, and the exit code is
// 0 only when all of them arrived.
#include <date/tz.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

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
#include "support/fault_vfs.h"
#include "support/temp_dir.h"

namespace migrel_test {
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

// tmpfs when there is one: the sweep syncs a lot, and a disk would make it slow.
fs::path fastTempRoot() {
  std::error_code ec;
  return fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
}

// The whole content of every file below `folder`, by relative path.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) {
      files[fs::relative(entry.path(), folder).string()] = readFileBytes(entry.path());
    }
  }
  return files;
}

// The number after `label` in the summary text; -1 when it is not there.
std::int64_t summaryNumber(const std::string& summary, const std::string& label) {
  const std::size_t at = summary.find(label);
  if (at == std::string::npos) return -1;
  std::int64_t value = -1;
  for (std::size_t i = at + label.size(); i < summary.size() && summary[i] != '\n'; ++i) {
    if (summary[i] >= '0' && summary[i] <= '9') {
      value = (value < 0 ? 0 : value * 10) + (summary[i] - '0');
    } else if (summary[i] != ',' && summary[i] != ' ') {
      break;
    }
  }
  return value;
}

// What a plain reader finds in the SQLite files of a storage.
struct Found {
  std::int64_t rows = 0;             // rows of Syslogs over all data files
  std::vector<std::string> damaged;  // files whose integrity check is not "ok"
};

std::string integrity(sqlite3* db) {
  sqlite3_stmt* stmt = nullptr;
  std::string result;
  if (sqlite3_prepare_v2(db, "PRAGMA integrity_check;", -1, &stmt, nullptr) != SQLITE_OK) {
    result = sqlite3_errmsg(db);
  } else {
    result = sqlite3_step(stmt) == SQLITE_ROW
                 ? reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))
                 : std::string(sqlite3_errmsg(db));
  }
  sqlite3_finalize(stmt);
  return result;
}

Found readStorage(const fs::path& storage) {
  Found found;
  if (!fs::is_directory(storage)) return found;
  for (const auto& entry : fs::recursive_directory_iterator(storage)) {
    const fs::path& path = entry.path();
    const bool dataFile = path.extension() == ".zrd";
    if (!entry.is_regular_file() || (!dataFile && path.filename() != "storage.index")) continue;
    sqlite3* db = nullptr;
    // Read-write, as the server opens a storage: a transaction that a failed
    // write left behind in a journal is rolled back first.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
      found.damaged.push_back(path.string() + ": cannot open");
      sqlite3_close(db);
      continue;
    }
    const std::string check = integrity(db);
    if (check != "ok") found.damaged.push_back(path.string() + ": " + check);
    sqlite3_stmt* stmt = nullptr;
    if (dataFile &&
        sqlite3_prepare_v2(db, "SELECT count(*) FROM Syslogs;", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
      found.rows += sqlite3_column_int64(stmt, 0);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
  }
  return found;
}

enum class Side { Source, Destination };

struct SweepCase {
  IoOperation operation;
  Side side;
  bool persistent;
};

std::string caseName(const SweepCase& c) {
  return std::string(ioOperationName(c.operation)) + "_" +
         (c.side == Side::Source ? "source" : "destination") + "_" +
         (c.persistent ? "from_n_on" : "once");
}

class FaultSweep : public ::testing::TestWithParam<SweepCase> {
 protected:
  // One small generated storage for the whole sweep: several days, several
  // data files per day, messages in every bank.
  static void SetUpTestSuite() {
    const char* previous = std::getenv("TMPDIR");
    const std::string saved = previous != nullptr ? previous : "";
    setenv("TMPDIR", fastTempRoot().c_str(), 1);
    dir_ = new TempDir();
    if (previous != nullptr) {
      setenv("TMPDIR", saved.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
    const std::string command = std::string(MAKE_LEGACY_BINARY) + " --folder '" +
                                source().string() +
                                "' --sources 5 --messages 300 --from 2024-03-30 --days 3 "
                                "--seed 3 >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    sourceFiles_ = new std::map<std::string, std::string>(snapshot(source()));
  }
  static void TearDownTestSuite() {
    delete sourceFiles_;
    delete dir_;
  }
  static fs::path source() { return *dir_ / "legacy"; }
  static fs::path destination() { return *dir_ / "storage"; }

  // Converts with the fault planned (n = 0: none) in a child process; the
  // child's summary, errors and operation counts come back through files.
  struct Run {
    IsolatedOutcome outcome;
    std::string out;
    std::string err;
    std::uint64_t count = 0;  // operations of the swept kind the run did
    std::uint64_t failed = 0;
  };
  Run convert(std::uint64_t n) {
    const SweepCase& c = GetParam();
    fs::remove_all(destination());
    const fs::path work = *dir_ / "run";
    fs::create_directories(work);
    Run run;
    run.outcome = runIsolated(
        [&] {
          FaultVfs vfs;
          migrel::ConvertOptions options;
          options.source = source().string();
          options.destination = destination().string();
          options.hoursPerFile = 6;
          options.zone = date::locate_zone("UTC");
          options.yes = true;
          options.quiet = true;
          std::istringstream in;
          std::ostringstream out;
          std::ostringstream err;
          vfs.arm(c.side == Side::Source ? source() : destination(), c.operation, n, c.persistent);
          const int code = migrel::runConvert(options, false, false, in, out, err);
          const std::uint64_t count = vfs.count(c.operation);
          const std::uint64_t failed = vfs.failed();
          vfs.disarm();
          std::ofstream(work / "out") << out.str();
          std::ofstream(work / "err") << err.str();
          std::ofstream(work / "counts") << count << " " << failed;
          return code;
        },
        work / "log", kRunLimit);
    if (run.outcome.kind == IsolatedOutcome::Kind::Exited) {
      run.out = readFileBytes(work / "out");
      run.err = readFileBytes(work / "err");
      std::istringstream(readFileBytes(work / "counts")) >> run.count >> run.failed;
    }
    return run;
  }

  // The promises of one run; returns the outcome's name for the table.
  std::string expectSound(const Run& run, std::int64_t sourceMessages) {
    const std::string log = run.out + run.err;
    EXPECT_EQ(run.outcome.kind, IsolatedOutcome::Kind::Exited) << run.outcome.text();
    if (run.outcome.kind != IsolatedOutcome::Kind::Exited) return run.outcome.text();
    EXPECT_TRUE(snapshot(source()) == *sourceFiles_) << "the source storage changed";

    const Found found = readStorage(destination());
    for (const std::string& damage : found.damaged) ADD_FAILURE() << damage;
    const int code = run.outcome.exitCode;
    if (found.rows < sourceMessages) {
      EXPECT_NE(code, 0) << "messages missing:\n" << log;
    }
    if (code == migrel::kExitNotStarted) {
      EXPECT_NE(run.err, "") << "a start that failed says why";
      return run.outcome.text() + " (not started)";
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
    return run.outcome.text();
  }

  static TempDir* dir_;
  static std::map<std::string, std::string>* sourceFiles_;
};

TempDir* FaultSweep::dir_ = nullptr;
std::map<std::string, std::string>* FaultSweep::sourceFiles_ = nullptr;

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

std::vector<SweepCase> allCases() {
  std::vector<SweepCase> cases;
  for (Side side : {Side::Source, Side::Destination}) {
    for (int op = 0; op < kIoOperationCount; ++op) {
      for (bool persistent : {false, true}) {
        cases.push_back({static_cast<IoOperation>(op), side, persistent});
      }
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Conversion, FaultSweep, ::testing::ValuesIn(allCases()),
                         [](const auto& info) { return caseName(info.param); });

}  // namespace
}  // namespace migrel_test
