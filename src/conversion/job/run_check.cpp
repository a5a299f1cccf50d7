/*
 * Reads a destination storage back after a run and judges it against the run's own tally.
 * checkEndedRun picks the variant by the job's final state, both variants go through checkRun, and
 * checkRun lets compareWithRun turn every disagreement into a line of text. A run passes exactly
 * when that list is empty.
 */
#include "conversion/job/run_check.h"

#include <fmt/format.h>

#include "conversion/check/destination_check.h"
#include "conversion/job/conversion_job.h"
#include "conversion/job/progress_line.h"
#include "model/utf8.h"

namespace migrel {

namespace {

RunCheckOutcome checkRun(const std::filesystem::path& destination, const ConversionJob& job,
                         std::int64_t sourceMessages, const CheckProgress& checked) {
  const TransferTally& tally = job.tally();
  RunCheckOutcome outcome;
  // The job's early checks are handed over along with the folder, so job has to outlive this call.
  const DestinationCheck check = checkDestination(destination, &job.earlyChecks(), checked);
  outcome.problems = compareWithRun(destination, check, tally, sourceMessages);
  outcome.passed = outcome.problems.empty();
  if (outcome.passed) {
    outcome.line = fmt::format(
        "passed: {} messages in {} data files read back, {}",
        withThousands(static_cast<std::int64_t>(check.content.count)), check.files.size(),
        tally.abandoned == 0 ? fmt::format("content checksum {:016x} matches", check.content.sum)
                             : std::string("content not comparable after lost messages"));
  } else {
    // The text points upward, so a front end has to print outcome.problems before this line.
    outcome.line = fmt::format("FAILED: {} problem(s), see above", outcome.problems.size());
  }
  return outcome;
}

}  // namespace

std::vector<std::string> compareWithRun(const std::filesystem::path& storage,
                                        const DestinationCheck& check, const TransferTally& tally,
                                        std::int64_t sourceMessages) {
  // Starts from the problems found while reading, so a damaged file fails the run even if all the
  // totals agree.
  std::vector<std::string> problems = check.problems;
  // Rows the read cannot reach were reported by the run; they are accounted for.
  const std::int64_t unread = tally.beforeRange + tally.unreadable;
  // With 97 messages read, 2 in beforeRange and 1 unreadable, a source count of 100 agrees. A
  // negative count means there is nothing to compare with, and the test is skipped.
  if (sourceMessages >= 0 && tally.messagesRead.load() + unread != sourceMessages) {
    problems.push_back(
        fmt::format("the source storage counts {} messages, the run read {}{}", sourceMessages,
                    tally.messagesRead.load(),
                    unread > 0 ? fmt::format(" and could not read {}", unread) : std::string()));
  }
  const std::string name = migrel::toUtf8(storage);
  const auto expectedRows = static_cast<std::uint64_t>(tally.converted());
  if (check.content.count != expectedRows) {
    // Checksums are compared only once the counts agree, because differing counts would make the
    // sums differ too and report one fault twice.
    problems.push_back(fmt::format("{}: the data files hold {} messages, the run wrote {}", name,
                                   check.content.count, expectedRows));
  } else if (tally.abandoned == 0 && check.content.sum != tally.written.sum) {
    problems.push_back(fmt::format(
        "{}: the content of the data files differs from what the run wrote (checksum {:016x}, "
        "expected {:016x})",
        name, check.content.sum, tally.written.sum));
  }
  return problems;
}

RunCheckOutcome checkFinishedRun(const std::filesystem::path& destination, const ConversionJob& job,
                                 const CheckProgress& checked) {
  // totalMessages() is negative when the source's count is unknown, which switches the source
  // comparison off here as well.
  return checkRun(destination, job, job.totalMessages(), checked);
}

RunCheckOutcome checkWrittenPart(const std::filesystem::path& destination, const ConversionJob& job,
                                 const CheckProgress& checked) {
  // The -1 turns off the comparison with the source, which an early end would fail even with every
  // written row intact.
  RunCheckOutcome outcome = checkRun(destination, job, -1, checked);
  // Only the wording changes: passed and problems stay as checkRun set them. Any state other than
  // StoppedOnErrors is worded as a cancel.
  outcome.line =
      job.state() == ConversionState::StoppedOnErrors
          ? fmt::format(
                "of what was written before the run stopped after more than {} errors "
                "(the destination storage is incomplete: the source was not read to its "
                "end): {}",
                ResultsLog::kErrorLimit, outcome.line)
          : "of what was written before the cancel (the destination storage is incomplete: the "
            "source was not read to its end): " +
                outcome.line;
  return outcome;
}

RunCheckOutcome checkEndedRun(const std::filesystem::path& destination, const ConversionJob& job,
                              const CheckProgress& checked) {
  return job.state() == ConversionState::Finished ? checkFinishedRun(destination, job, checked)
                                                  : checkWrittenPart(destination, job, checked);
}

}  // namespace migrel
