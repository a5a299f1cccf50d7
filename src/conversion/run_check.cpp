/*
 * Reads the destination back after a run and turns its comparison with the job's tally into a list
 * of problems and one verdict line. Both entry points go through checkRun() and differ in the
 * source total they pass and in the wording of the line.
 */
#include "conversion/run_check.h"

#include <fmt/format.h>

#include "conversion/conversion_job.h"
#include "conversion/destination_check.h"
#include "conversion/progress_line.h"

namespace migrel {

namespace {

RunCheckOutcome checkRun(const std::filesystem::path& destination, const ConversionJob& job,
                         std::int64_t sourceMessages) {
  const TransferTally& tally = job.tally();
  RunCheckOutcome outcome;
  const DestinationCheck check = checkDestination(destination, &job.earlyChecks());
  outcome.problems = compareWithRun(destination, check, tally, sourceMessages);
  // The verdict rests on the problem list alone: an empty list is a pass.
  outcome.passed = outcome.problems.empty();
  if (outcome.passed) {
    outcome.line = fmt::format(
        "passed: {} messages in {} data files read back, {}",
        withThousands(static_cast<std::int64_t>(check.content.count)), check.files.size(),
        tally.abandoned == 0 ? fmt::format("content checksum {:016x} matches", check.content.sum)
                             : std::string("content not comparable after lost messages"));
  } else {
    outcome.line = fmt::format("FAILED: {} problem(s), see above", outcome.problems.size());
  }
  return outcome;
}

}  // namespace

RunCheckOutcome checkFinishedRun(const std::filesystem::path& destination,
                                 const ConversionJob& job) {
  return checkRun(destination, job, job.totalMessages());
}

RunCheckOutcome checkWrittenPart(const std::filesystem::path& destination,
                                 const ConversionJob& job) {
  // The source was not read to its end, so -1 is passed in place of a total.
  RunCheckOutcome outcome = checkRun(destination, job, -1);
  outcome.line =
      "of what was written before the cancel (the source was not read to its end): " + outcome.line;
  return outcome;
}

}  // namespace migrel
