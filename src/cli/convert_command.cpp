#include "cli/convert_command.h"

#include <fmt/format.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <istream>
#include <ostream>
#include <set>

#include "cli/progress_line.h"
#include "cli/run_check.h"
#include "cli/terminal_ui.h"
#include "conversion/conversion_job.h"
#include "conversion/destination_check.h"
#include "conversion/message_transfer.h"

namespace migrel {
namespace {

using Clock = std::chrono::steady_clock;

std::atomic<int> interrupts{0};

void onInterrupt(int) {
  interrupts.fetch_add(1);
}

// Routes SIGINT to a counter while it lives.
class InterruptGuard {
 public:
  InterruptGuard() {
    interrupts.store(0);
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &previous_);
  }
  ~InterruptGuard() { sigaction(SIGINT, &previous_, nullptr); }

 private:
  struct sigaction previous_ {};
};

const char* const kBankNames[5] = {"errors", "warnings", "notices", "info", "debug"};

struct CheckOutcome {
  bool ran = false;
  bool passed = false;
  std::string line;  // the summary's check line
};

CheckOutcome checkAgainstRun(const std::filesystem::path& destination, const ConversionJob& job,
                             std::ostream& err) {
  const RunCheckOutcome run = checkFinishedRun(destination, job);
  for (const std::string& problem : run.problems) err << "Destination check: " << problem << "\n";
  CheckOutcome outcome;
  outcome.ran = true;
  outcome.passed = run.passed;
  outcome.line = run.line;
  return outcome;
}

void printSummary(std::ostream& out, const ConversionJob& job, const CheckOutcome& check,
                  std::size_t dataFiles, std::size_t dayFolders,
                  std::chrono::duration<double> elapsed) {
  const TransferTally& tally = job.tally();
  const std::int64_t read = tally.messagesRead.load();
  const double seconds = elapsed.count();
  out << "\nSummary\n";
  out << fmt::format("  Messages in the source:  {}\n", job.totalMessages() < 0
                                                            ? "unknown (a bank has no counters)"
                                                            : withThousands(job.totalMessages()));
  out << fmt::format("  Messages read:           {}\n", withThousands(read));
  out << fmt::format("  Messages converted:      {}\n", withThousands(tally.converted()));
  out << fmt::format("  Not converted:           {}\n", withThousands(read - tally.converted()));
  out << fmt::format("  Originators:             {}\n", job.originatorCount());
  out << fmt::format("  Errors reported:         {}\n", job.errorCount());
  std::string banks;
  for (int b = 0; b < 5; ++b) {
    banks += fmt::format("{}{} {}", b ? ", " : "", kBankNames[b],
                         withThousands(tally.writtenPerBank[b]));
  }
  out << "  Written per 5.x bank:    " << banks << "\n";
  std::string severities;
  for (int s = 0; s < 8; ++s) {
    severities +=
        fmt::format("{}{}: {}", s ? ", " : "", s, withThousands(tally.writtenPerSeverity[s]));
  }
  out << "  Written per severity:    " << severities << "\n";
  out << fmt::format("  Data files:              {} in {} day folders\n", dataFiles, dayFolders);
  out << fmt::format("  Elapsed:                 {} ({} messages/s)\n", formatDuration(elapsed),
                     withThousands(seconds > 0 ? static_cast<std::int64_t>(read / seconds) : 0));
  out << "  Check:                   " << (check.ran ? check.line : "skipped (--no-verify)")
      << "\n";
}

}  // namespace

int runConvert(const ConvertOptions& options, bool interactive, bool progress, std::istream& in,
               std::ostream& out, std::ostream& err) {
  TerminalUi ui(options.yes, interactive, in, err);
  ConversionJob job;
  ConversionRequest request;
  try {
    request.sourceFolder = std::filesystem::path(options.source).u16string();
    request.destinationFolder = std::filesystem::path(options.destination).u16string();
  } catch (const std::exception&) {
    err << "The folder names must be valid UTF-8: " << options.source << ", " << options.destination
        << "\n";
    return kExitUsage;
  }
  request.hoursPerFileItem = options.hoursPerFile;
  request.defaultFacility = options.defaultFacility;
  request.storageZone = options.zone;

  const auto started = Clock::now();
  if (!job.start(request, ui)) return kExitNotStarted;

  ResultsPrinter printer(out);
  InterruptGuard guard;
  bool cancelAnnounced = false;
  bool waitAnnounced = false;
  auto lastProgress = Clock::time_point{};
  std::optional<std::u16string> finalText;
  while (!(finalText = ui.waitForResults(std::chrono::milliseconds(100)))) {
    const std::u16string results = job.results();
    if (printer.hasNewLines(results)) {
      // Stdout and stderr often share the terminal: results lines go above
      // the progress line, which is drawn again at once.
      if (progress) err << "\r\x1b[K" << std::flush;
      printer.print(results);
      lastProgress = {};
    }
    const int n = interrupts.load();
    if (n >= 1 && !cancelAnnounced) {
      cancelAnnounced = true;
      if (job.cancel()) {
        err << (progress ? "\r\x1b[K" : "")
            << fmt::format("Canceling: the current batch of up to {} messages is finished first.\n",
                           withThousands(MessageTransfer::kBatchSize));
      }
    } else if (n >= 2 && !waitAnnounced) {
      waitAnnounced = true;
      err << (progress ? "\r\x1b[K" : "") << "Still finishing the current batch; please wait.\n";
    }
    const auto now = Clock::now();
    if (progress && now - lastProgress >= std::chrono::milliseconds(250)) {
      lastProgress = now;
      err << "\r\x1b[K"
          << formatProgress(job.tally().messagesRead.load(), job.totalMessages(), now - started)
          << std::flush;
    }
  }
  job.join();
  if (progress) err << "\r\x1b[K" << std::flush;
  printer.flush(*finalText);
  const auto elapsed = Clock::now() - started;

  const ConversionState state = job.state();
  CheckOutcome check;
  if (options.verify && state == ConversionState::Finished) {
    check = checkAgainstRun(options.destination, job, err);
  }
  const std::vector<std::filesystem::path> files = listDataFiles(options.destination);
  std::set<std::filesystem::path> folders;
  for (const auto& file : files) folders.insert(file.parent_path());
  printSummary(out, job, check, files.size(), folders.size(), elapsed);
  out << std::flush;

  switch (state) {
    case ConversionState::Finished:
      return job.errorCount() == 0 && (!check.ran || check.passed) ? kExitOk : kExitErrors;
    case ConversionState::StoppedOnErrors:
      return kExitTooManyErrors;
    case ConversionState::Canceled:
      return kExitCanceled;
    default:
      return kExitErrors;
  }
}

}  // namespace migrel
