#include "conversion/job/run_verify.h"

#include <fmt/format.h>

#include "conversion/job/conversion_job.h"
#include "conversion/job/progress_line.h"
#include "conversion/verify/destination_verify.h"
#include "conversion/verify/index_verify.h"
#include "text/utf8.h"

namespace migrel {

namespace {

RunVerifyOutcome verifyRun(const std::filesystem::path& destination, const ConversionJob& job,
                           std::int64_t sourceMessages, const VerifyProgress& progress) {
  const TransferTally& tally = job.tally();
  RunVerifyOutcome outcome;
  // A continued run reads back the files it wrote, and counts the others
  // (written and checked by the runs before) by their Stats: the content it
  // expects of those files is what it wrote plus what the file it went on
  // with held before.
  const bool continued = job.continuedFrom() > 0;
  const ConversionJob::ContinuedContent& carried = job.continuedContent();
  const DestinationVerification verification =
      verifyDestination(destination, &job.earlyVerifications(), progress, tally.longestText,
                        continued ? &carried.filesWritten : nullptr);
  std::optional<std::uint64_t> expectedSum;
  if (continued) {
    expectedSum = tally.convertedSum() - carried.sumBefore +
                  (carried.filesWritten.count(carried.carriedFile) > 0 ? carried.carriedSum : 0);
  }
  outcome.problems = compareWithRun(destination, verification, tally, sourceMessages, expectedSum);
  for (std::string& problem : verifyIndex(destination, job.indexWritten())) {
    outcome.problems.push_back(std::move(problem));
  }
  outcome.passed = outcome.problems.empty();
  if (outcome.passed) {
    const std::size_t read = verification.files.size() - verification.filesCounted;
    const std::string counted =
        verification.filesCounted == 0
            ? std::string()
            : fmt::format(
                  " (the other {} data files of earlier runs counted by their Stats, {} "
                  "messages in all)",
                  withThousands(static_cast<std::int64_t>(verification.filesCounted)),
                  withThousands(tally.converted()));
    outcome.line = fmt::format(
        "passed: {} messages in {} data files read back{}, {}, storage.index as "
        "written ({} originators)",
        withThousands(static_cast<std::int64_t>(verification.content.count)),
        withThousands(static_cast<std::int64_t>(read)), counted,
        tally.contentKnown()
            ? fmt::format("content checksum {:016x} matches", verification.content.sum)
            : std::string("content not comparable after lost messages"),
        job.indexWritten().originators.size());
  } else {
    outcome.line = fmt::format("FAILED: {} problem(s), see above", outcome.problems.size());
  }
  return outcome;
}

}  // namespace

std::vector<std::string> compareWithRun(const std::filesystem::path& storage,
                                        const DestinationVerification& verification,
                                        const TransferTally& tally, std::int64_t sourceMessages,
                                        std::optional<std::uint64_t> expectedSum) {
  // (A continued run is the one that expects a content of its own.)
  const bool continued = expectedSum.has_value();
  std::vector<std::string> problems = verification.problems;
  // Rows the read cannot reach were reported by the run; they are accounted for.
  const std::int64_t unread = tally.beforeRange + tally.unreadable;
  // A continued run counts what earlier runs read too, of which the 5.x
  // server's maintenance may have deleted some since: it may have read
  // more than the source holds now, never less.
  const std::int64_t reached = tally.messagesRead.load() + unread;
  if (continued && sourceMessages > reached) {
    problems.push_back(fmt::format(
        "the source storage counts {} messages, the runs into the destination read {}: messages "
        "with a time before the last checkpoint arrived since (the server's clock set back?) and "
        "were not converted; convert the storage again without --continue",
        sourceMessages, tally.messagesRead.load()));
  } else if (!continued && sourceMessages >= 0 && reached != sourceMessages) {
    problems.push_back(
        fmt::format("the source storage counts {} messages, the run read {}{}", sourceMessages,
                    tally.messagesRead.load(),
                    unread > 0 ? fmt::format(" and could not read {}", unread) : std::string()));
  }
  const std::string name = migrel::toUtf8(storage);
  const auto expectedRows = static_cast<std::uint64_t>(tally.converted());
  std::uint64_t rows = 0;
  for (const DataFileVerification& file : verification.files) rows += file.rows;
  const std::uint64_t sum = expectedSum ? *expectedSum : tally.convertedSum();
  if (rows != expectedRows) {
    problems.push_back(fmt::format("{}: the data files hold {} messages, the run wrote {}", name,
                                   rows, expectedRows));
  } else if (tally.contentKnown() && verification.content.sum != sum) {
    problems.push_back(fmt::format(
        "{}: the content of the data files differs from what the run wrote (checksum {:016x}, "
        "expected {:016x})",
        name, verification.content.sum, sum));
  }
  // The counts per severity that the summary shows are those of the rows.
  for (std::size_t severity = 0; severity < verification.perSeverity.size(); ++severity) {
    const auto counted = static_cast<std::uint64_t>(tally.writtenPerSeverity[severity]);
    if (verification.perSeverity[severity] != counted) {
      problems.push_back(
          fmt::format("{}: the data files hold {} messages of severity {}, the run counted {}",
                      name, verification.perSeverity[severity], severity, counted));
    }
  }
  return problems;
}

RunVerifyOutcome verifyFinishedRun(const std::filesystem::path& destination,
                                   const ConversionJob& job, const VerifyProgress& progress) {
  return verifyRun(destination, job, job.totalMessages(), progress);
}

RunVerifyOutcome verifyWrittenPart(const std::filesystem::path& destination,
                                   const ConversionJob& job, const VerifyProgress& progress) {
  RunVerifyOutcome outcome = verifyRun(destination, job, -1, progress);
  // The outcome first: whatever the read-back says of what was written,
  // the storage lacks what was never read.
  outcome.line =
      job.state() == ConversionState::StoppedOnErrors
          ? fmt::format(
                "incomplete: the run stopped after more than {} errors, before the end of the "
                "source; what was written {}",
                withThousands(ResultsLog::kErrorLimit), outcome.line)
          : "incomplete: canceled before the end of the source; what was written " + outcome.line;
  return outcome;
}

RunVerifyOutcome verifyEndedRun(const std::filesystem::path& destination, const ConversionJob& job,
                                const VerifyProgress& progress) {
  // Only Finished allows the comparison with the source's count; every other state is treated as a
  // partial run.
  return job.state() == ConversionState::Finished ? verifyFinishedRun(destination, job, progress)
                                                  : verifyWrittenPart(destination, job, progress);
}

}  // namespace migrel
