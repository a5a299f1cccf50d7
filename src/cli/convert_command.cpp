#include "cli/convert_command.h"

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <istream>
#include <nlohmann/json.hpp>
#include <ostream>
#include <set>
#include <sstream>

#include "cli/run_record.h"
#include "cli/run_summary.h"
#include "cli/terminal_ui.h"
#include "conversion/destination/destination_record.h"
#include "conversion/job/conversion_job.h"
#include "conversion/job/progress_line.h"
#include "conversion/job/run_summary_text.h"
#include "conversion/job/run_verify.h"
#include "conversion/transfer/message_transfer.h"
#include "conversion/verify/destination_verify.h"
#include "model/time_zone.h"
#include "platform/interrupt.h"
#include "platform/terminal.h"
#include "text/utf8.h"

namespace migrel {
namespace {

using Clock = std::chrono::steady_clock;

std::atomic<int> interrupts{0};
// The job whose start is under way; a Ctrl+C then cancels it at once, so the
// start ends after its current step (cancel only touches atomics).
std::atomic<ConversionJob*> starting{nullptr};

// Called for each Ctrl+C while an interrupt handler is installed.
void onInterrupt() {
  interrupts.fetch_add(1);
  if (ConversionJob* job = starting.load()) job->cancel();
}

struct VerifyOutcome {
  bool ran = false;
  bool passed = false;
  std::string line;                   // the summary's "Check:" line
  std::vector<std::string> problems;  // each naming its file
};

// `partial`: the run did not read the whole source, so only what it wrote is
// compared, not the number of messages the source holds.
VerifyOutcome verifyAgainstRun(const std::filesystem::path& destination, const ConversionJob& job,
                               bool partial, std::ostream& err) {
  const RunVerifyOutcome run =
      partial ? verifyWrittenPart(destination, job) : verifyFinishedRun(destination, job);
  for (const std::string& problem : run.problems) err << "Destination check: " << problem << "\n";
  VerifyOutcome outcome;
  outcome.ran = true;
  outcome.passed = run.passed;
  outcome.line = run.line;
  outcome.problems = run.problems;
  return outcome;
}

// Prints the results lines as they grow, draws the progress line and turns
// Ctrl+C (counted by onInterrupt) into a cancel, until the
// worker has delivered its final text.
void watchRun(ConversionJob& job, TerminalUi& ui, ResultsPrinter& printer, bool progress,
              Clock::time_point started, std::ostream& err) {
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
            << "Canceling: the data file being written is committed first.\n";
      }
    } else if (n >= 2 && !waitAnnounced) {
      waitAnnounced = true;
      err << (progress ? "\r\x1b[K" : "")
          << "Still committing the data file being written; please wait.\n";
    }
    const auto now = Clock::now();
    if (progress && now - lastProgress >= std::chrono::milliseconds(250)) {
      lastProgress = now;
      // The width is read at each drawing: the terminal may be resized meanwhile.
      err << "\r\x1b[K"
          << fitToColumns(formatProgress(job.tally().messagesRead.load(), job.totalMessages(),
                                         now - started),
                          migrel::terminalColumns(migrel::StandardStream::Error))
          << std::flush;
    }
  }
  job.join();
  if (progress) err << "\r\x1b[K" << std::flush;
  printer.flush(*finalText);
}

int exitCodeOf(ConversionState state, const ConversionJob& job, const VerifyOutcome& verification) {
  switch (state) {
    case ConversionState::Finished:
      return job.errorCount() == 0 && (!verification.ran || verification.passed) ? kExitOk
                                                                                 : kExitErrors;
    case ConversionState::StoppedOnErrors:
      return kExitTooManyErrors;
    case ConversionState::Canceled:
      return kExitCanceled;
    default:
      return kExitErrors;
  }
}

// Writes the summary of the run and reports on `err` each record that could
// not be written, naming its file. Returns `exitCode`, or kExitErrors in its
// place when an otherwise good run lost a record.
int keepRecords(RunRecord& record, const nlohmann::json& summary, int exitCode, std::ostream& out,
                std::ostream& err) {
  std::string failure;
  bool kept = record.writeSummary(summary, out, failure);
  if (!kept) err << failure << "\n";
  if (const std::string logFailure = record.logFailure(); !logFailure.empty()) {
    err << logFailure << "\n";
    kept = false;
  }
  return kept || exitCode != kExitOk ? exitCode : int(kExitErrors);
}

}  // namespace

int runConvert(const ConvertOptions& options, bool interactive, bool progress, std::istream& in,
               std::ostream& out, std::ostream& err, migrel::FileSystem& fileSystem) {
  // The log and summary must not overwrite what they report on: refused
  // before anything is opened.
  if (const std::string refusal = recordFileRefusal(options); !refusal.empty()) {
    err << refusal << "\n";
    return kExitUsage;
  }
  RunRecord record;
  if (std::string error; !record.open(options, error)) {
    err << error << "\n";
    return kExitNotStarted;
  }
  // With the summary on stdout, stdout carries that one document alone.
  std::ostream& text = record.summaryToStdout() ? err : out;
  record.line(fmt::format("migrel convert: {} -> {}", options.source, options.destination));
  if (!options.zoneWarning.empty()) {
    err << options.zoneWarning << "\n";
    record.line(options.zoneWarning);
  }

  TerminalUi ui(options.yes, interactive, in, err);
  ConversionJob job(fileSystem);
  ConversionRequest request;
  if (!folderTexts(options, request.sourceFolder, request.destinationFolder, err)) {
    return kExitUsage;
  }
  request.hoursPerFileItem = options.hoursPerFile;
  request.defaultFacility = options.defaultFacility;
  request.storageZone = options.zone;
  request.mergeSameAddress = options.mergeSameAddress;
  request.readBackEarly = options.verify;
  request.refuseForeignEntries = !options.force;

  RunOutcome outcome;
  outcome.startedAt = std::chrono::system_clock::now();
  const auto started = Clock::now();
  // Ctrl+C during the start must not kill the process halfway through a step;
  // from here on it cancels the job.
  interrupts.store(0);
  migrel::InterruptHandler interruptHandler(onInterrupt);
  starting.store(&job);
  const bool running = job.start(request, ui);
  starting.store(nullptr);
  if (!running) {
    const bool canceled = job.state() == ConversionState::Canceled;
    // A declined warning shows no failure of its own.
    outcome.startFailure = ui.lastError().empty()
                               ? "Destination Storage Folder: the warning was not confirmed"
                               : ui.lastError();
    record.line(outcome.startFailure);
    outcome.exitCode = canceled ? kExitCanceled : kExitNotStarted;
    outcome.elapsed = Clock::now() - started;
    return keepRecords(record, runSummary(options, job, outcome), outcome.exitCode, out, err);
  }
  outcome.started = true;

  ResultsPrinter printer(text, [&record](std::string_view line) { record.line(line); });
  watchRun(job, ui, printer, progress, started, err);
  outcome.elapsed = Clock::now() - started;

  const ConversionState state = job.state();
  VerifyOutcome verification;
  if (!options.verify) {
    verification.line = "skipped (--no-verify)";
  } else if (state == ConversionState::Finished) {
    verification = verifyAgainstRun(migrel::pathFromUtf8(options.destination), job, false, err);
  } else {
    // Canceled, or stopped after too many errors: what was written so far
    // can still be proved, and the check's line says the storage is partial.
    verification = verifyAgainstRun(migrel::pathFromUtf8(options.destination), job, true, err);
  }
  // The record of how the run ended, which `migrel info` shows, is left
  // while the job still holds the destination's lock.
  const std::error_code recordError = job.recordOutcome(!verification.ran     ? "skipped"
                                                        : verification.passed ? "passed"
                                                                              : "failed");
  std::string recordFailure;
  if (recordError) {
    recordFailure =
        destinationRecordFailure(migrel::pathFromUtf8(options.destination), recordError);
    err << recordFailure << "\n";
    record.line(recordFailure);
  }
  SummaryFacts facts;
  facts.checkLine = verification.line;
  // Without a zone in the options the job took the machine's.
  facts.zoneName = options.zone != nullptr ? options.zone->name()
                                           : std::string(migrel::machineTimeZone()->name());
  facts.defaultFacility = options.defaultFacility;
  facts.elapsed = outcome.elapsed;
  countDataFiles(migrel::pathFromUtf8(options.destination), facts);
  std::stringstream summary(summaryText(job, facts));
  text << summary.str() << std::flush;
  for (std::string line; std::getline(summary, line);) record.line(line);

  for (const std::string& problem : verification.problems)
    record.line("Destination check: " + problem);
  outcome.checkRan = verification.ran;
  outcome.checkPassed = verification.passed;
  outcome.checkProblems = verification.problems;
  outcome.exitCode = exitCodeOf(state, job, verification);
  if (outcome.exitCode == kExitOk && recordError) outcome.exitCode = kExitErrors;
  // A log that lost lines fails the run before the summary records its exit
  // code.
  if (outcome.exitCode == kExitOk && !record.logFailure().empty()) outcome.exitCode = kExitErrors;
  record.line(fmt::format("Exit code {}", outcome.exitCode));
  return keepRecords(record, runSummary(options, job, outcome), outcome.exitCode, out, err);
}

}  // namespace migrel
