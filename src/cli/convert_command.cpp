#include "cli/convert_command.h"

#include <fmt/format.h>

#include <chrono>
#include <istream>
#include <nlohmann/json.hpp>
#include <ostream>
#include <set>
#include <sstream>

#include "cli/output_failure.h"
#include "cli/run_record.h"
#include "cli/run_summary.h"
#include "cli/stop_requests.h"
#include "cli/terminal_ui.h"
#include "conversion/destination/destination_record.h"
#include "conversion/job/continue_check.h"
#include "conversion/job/conversion_job.h"
#include "conversion/job/progress_line.h"
#include "conversion/job/run_summary_text.h"
#include "conversion/job/run_verify.h"
#include "conversion/job/start_captions.h"
#include "conversion/transfer/message_transfer.h"
#include "conversion/verify/destination_verify.h"
#include "model/facility_table.h"
#include "model/time_zone.h"
#include "platform/stop_request.h"
#include "platform/terminal.h"
#include "text/utf8.h"

namespace migrel {
namespace {

using Clock = std::chrono::steady_clock;

// After a printing to stdout: the first failure found is said on `err`, once;
// the conversion goes on without its printed results, and ends with
// kExitErrors at best. `progress`: a progress line is on `err`, cleared
// first.
void watchStdout(OutputWatch& stdoutWatch, bool progress, std::ostream& err) {
  if (!stdoutWatch.failedNow()) return;
  err << (progress ? "\r\x1b[K" : "") << stdoutWatch.failure() << "; the conversion goes on.\n"
      << std::flush;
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
// the stop requests into a cancel, until the worker has delivered its final
// text.
void watchRun(ConversionJob& job, TerminalUi& ui, ResultsPrinter& printer,
              const StopRequests& stops, OutputWatch& stdoutWatch, bool progress,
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
      watchStdout(stdoutWatch, progress, err);
      lastProgress = {};
    }
    const int n = stops.count();
    if (n >= 1 && !cancelAnnounced) {
      cancelAnnounced = true;
      if (job.cancel()) {
        err << (progress ? "\r\x1b[K" : "") << "Canceling ("
            << migrel::stopRequestName(stops.first())
            << "): the data file being written is committed first.\n";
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
  watchStdout(stdoutWatch, false, err);
}

int exitCodeOf(ConversionState state, const ConversionJob& job, const VerifyOutcome& verification,
               const StopRequests& stops) {
  switch (state) {
    case ConversionState::Finished:
      return job.errorCount() == 0 && (!verification.ran || verification.passed) ? kExitOk
                                                                                 : kExitErrors;
    case ConversionState::StoppedOnErrors:
      return kExitTooManyErrors;
    case ConversionState::Canceled:
      return stopExitCode(stops.first());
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

// With --continue: the settings the destination's record holds become the
// options' (a value given on the command line must be the recorded one).
// kExitOk to go on, kExitUsage (explained on `err`, naming both values) when
// a given value differs. Without a record to go on from, the options stay as
// they are and the start refuses the destination.
int takeRecordedSettings(ConvertOptions& options, std::ostream& err) {
  std::string refusal;
  const std::optional<DestinationRecord> record = continuableRecord(options.destination, refusal);
  if (!record) return kExitOk;
  const auto& facilities = migrel::FacilityTable::defaultNames();
  auto differs = [&err](const char* option, const std::string& given, const std::string& recorded) {
    err << "--continue " << option << " " << given << ": the destination was converted with "
        << option << " " << recorded
        << "; a continued conversion keeps its settings (leave the option out or pass " << recorded
        << ").\n";
    return int(kExitUsage);
  };
  if (options.hoursGiven && options.hoursPerFile != record->hoursPerFile) {
    return differs("--hours-per-file", std::to_string(options.hoursPerFile),
                   std::to_string(record->hoursPerFile));
  }
  if (options.facilityGiven && options.defaultFacility != record->defaultFacility) {
    return differs("--default-facility", std::string(facilities[options.defaultFacility]),
                   std::string(facilities[record->defaultFacility]));
  }
  if (options.zoneGiven && options.zone->name() != record->timeZone) {
    return differs("--time-zone", std::string(options.zone->name()), record->timeZone);
  }
  if (options.mergeSameAddress && !record->mergeSameAddress) {
    err << "--continue --merge-same-address: the destination was converted with the sources "
           "that share an address apart; a continued conversion keeps its settings (leave the "
           "option out).\n";
    return kExitUsage;
  }
  try {
    options.zone = migrel::findTimeZone(record->timeZone);
  } catch (const std::exception& e) {
    err << "--continue: the destination's time zone '" << record->timeZone
        << "' is not known here: " << e.what() << "\n";
    return kExitUsage;
  }
  options.zoneWarning.clear();
  options.hoursPerFile = record->hoursPerFile;
  options.defaultFacility = static_cast<std::uint8_t>(record->defaultFacility);
  options.mergeSameAddress = record->mergeSameAddress;
  return kExitOk;
}

// runConvert with the options it goes by.
int runConvertWith(const ConvertOptions& options, bool interactive, bool progress, std::istream& in,
                   std::ostream& out, std::ostream& err, migrel::FileSystem& fileSystem);

}  // namespace

int runConvert(const ConvertOptions& options, bool interactive, bool progress, std::istream& in,
               std::ostream& out, std::ostream& err, migrel::FileSystem& fileSystem) {
  // The log and summary must not overwrite what they report on: refused
  // before anything is opened.
  if (const std::string refusal = recordFileRefusal(options); !refusal.empty()) {
    err << refusal << "\n";
    return kExitUsage;
  }
  ConvertOptions continued;
  if (options.continueRun) {
    continued = options;
    if (const int code = takeRecordedSettings(continued, err); code != kExitOk) return code;
  }
  return runConvertWith(options.continueRun ? continued : options, interactive, progress, in, out,
                        err, fileSystem);
}

namespace {

int runConvertWith(const ConvertOptions& options, bool interactive, bool progress, std::istream& in,
                   std::ostream& out, std::ostream& err, migrel::FileSystem& fileSystem) {
  RunRecord record;
  if (std::string error; !record.open(options, error)) {
    err << error << "\n";
    return kExitNotStarted;
  }
  // With the summary on stdout, stdout carries that one document alone.
  std::ostream& text = record.summaryToStdout() ? err : out;
  record.line(fmt::format("migrel convert: {} -> {}", migrel::toUtf8(options.source),
                          migrel::toUtf8(options.destination)));
  if (!options.zoneWarning.empty()) {
    err << options.zoneWarning << "\n";
    record.line(options.zoneWarning);
  }

  TerminalUi ui(options.yes, interactive, in, err);
  ConversionJob job(fileSystem);
  ConversionRequest request;
  if (!folderNamesAreText(options, err)) return kExitUsage;
  request.sourceFolder = options.source;
  request.destinationFolder = options.destination;
  request.hoursPerFileItem = options.hoursPerFile;
  request.defaultFacility = options.defaultFacility;
  request.storageZone = options.zone;
  request.mergeSameAddress = options.mergeSameAddress;
  request.live = options.live;
  request.readBackEarly = options.verify;
  request.refuseForeignEntries = !options.force;
  request.continueRun = options.continueRun;
  request.checkpointInterval = options.checkpointInterval;
  request.batchSize = options.batchSize;
  request.checkpoints = options.checkpoints;

  RunOutcome outcome;
  outcome.startedAt = std::chrono::system_clock::now();
  const auto started = Clock::now();
  // A stop request during the start must not kill the process halfway
  // through a step; from here on it cancels the job.
  StopRequests stops;
  stops.cancelAtOnce(&job);
  // A request that came before the start could take it (one that waited,
  // blocked, for the handler) ends the run before anything is touched.
  const bool stoppedBefore = stops.count() > 0;
  if (stoppedBefore) {
    ui.showError(u"Canceled before anything was changed.", kConvertingCaption);
  }
  const bool running = !stoppedBefore && job.start(request, ui);
  stops.cancelAtOnce(nullptr);
  if (!running) {
    const bool canceled = stoppedBefore || job.state() == ConversionState::Canceled;
    // A declined warning shows no failure of its own.
    outcome.startFailure = ui.lastError().empty()
                               ? "Destination Storage Folder: the warning was not confirmed"
                               : ui.lastError();
    record.line(outcome.startFailure);
    outcome.exitCode = canceled ? stopExitCode(stops.first()) : kExitNotStarted;
    outcome.elapsed = Clock::now() - started - job.answerWait();
    return keepRecords(record, runSummary(options, job, outcome), outcome.exitCode, out, err);
  }
  outcome.started = true;

  ResultsPrinter printer(text, [&record](std::string_view line) { record.line(line); });
  OutputWatch stdoutWatch(out, "to standard output");
  // The time a question stood open is no part of the conversion's: the
  // progress line's rate and the summary's time count without it.
  const auto conversionStarted =
      started + std::chrono::duration_cast<Clock::duration>(job.answerWait());
  watchRun(job, ui, printer, stops, stdoutWatch, progress, conversionStarted, err);
  outcome.elapsed = Clock::now() - conversionStarted;

  const ConversionState state = job.state();
  VerifyOutcome verification;
  if (!options.verify) {
    verification.line = "skipped (--no-verify)";
  } else if (stops.count() > 0 && migrel::stopRequestIsTimed(stops.first())) {
    // The system ends the process within seconds: the summary and the
    // release of the destination come before a read-back that would not end.
    verification.line = fmt::format("skipped ({}: the system ends the program)",
                                    migrel::stopRequestName(stops.first()));
  } else if (state == ConversionState::Finished) {
    verification = verifyAgainstRun(options.destination, job, false, err);
  } else {
    // Canceled, or stopped after too many errors: what was written so far
    // can still be proved, and the check's line says the storage is partial.
    verification = verifyAgainstRun(options.destination, job, true, err);
  }
  // The record of how the run ended, which `migrel info` shows, is left
  // while the job still holds the destination's lock.
  const std::error_code recordError = job.recordOutcome(!verification.ran     ? "skipped"
                                                        : verification.passed ? "passed"
                                                                              : "failed");
  std::string recordFailure;
  if (recordError) {
    recordFailure = destinationRecordFailure(options.destination, recordError);
    err << recordFailure << "\n";
    record.line(recordFailure);
  }
  SummaryFacts facts;
  facts.verifyLine = verification.line;
  // Without a zone in the options the job took the machine's.
  facts.zoneName = options.zone != nullptr ? options.zone->name()
                                           : std::string(migrel::machineTimeZone()->name());
  facts.defaultFacility = options.defaultFacility;
  facts.elapsed = outcome.elapsed;
  countDataFiles(options.destination, facts);
  std::stringstream summary(summaryText(job, facts));
  text << summary.str() << std::flush;
  watchStdout(stdoutWatch, false, err);
  for (std::string line; std::getline(summary, line);) record.line(line);
  if (!stdoutWatch.failure().empty()) record.line(stdoutWatch.failure());

  for (const std::string& problem : verification.problems)
    record.line("Destination check: " + problem);
  outcome.verifyRan = verification.ran;
  outcome.verifyPassed = verification.passed;
  outcome.verifyProblems = verification.problems;
  outcome.exitCode = exitCodeOf(state, job, verification, stops);
  if (outcome.exitCode == kExitOk && recordError) outcome.exitCode = kExitErrors;
  // A log that lost lines or a stdout that lost the results fails the run
  // before the summary records its exit code.
  if (outcome.exitCode == kExitOk &&
      (!record.logFailure().empty() || !stdoutWatch.failure().empty())) {
    outcome.exitCode = kExitErrors;
  }
  record.line(fmt::format("Exit code {}", outcome.exitCode));
  return keepRecords(record, runSummary(options, job, outcome), outcome.exitCode, out, err);
}

}  // namespace

}  // namespace migrel
