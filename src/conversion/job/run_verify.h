// The read-back of a finished conversion (what --no-verify turns off), as both front ends report
// it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "conversion/transfer/transfer_tally.h"
#include "conversion/verify/destination_verify.h"

namespace migrel {

class ConversionJob;

// The problems of `verification` plus any difference between what the data files of
// `storage` hold and what a run wrote according to `tally`: the number of
// messages and the number per severity always, the content checksum when the
// content of every abandoned message is known (tally.contentKnown()). With `sourceMessages` of 0 or
// more (the source storage's own count), also a run that read a different
// number of messages. Empty when everything agrees.
// With `expectedSum` (a continued run), the content checksum of the files
// read (not counted by their Stats) must be it instead of the tally's, and
// the runs may have read more than the source holds now (the server deleted
// some since), never less.
std::vector<std::string> compareWithRun(const std::filesystem::path& storage,
                                        const DestinationVerification& verification,
                                        const TransferTally& tally,
                                        std::int64_t sourceMessages = -1,
                                        std::optional<std::uint64_t> expectedSum = std::nullopt);

struct RunVerifyOutcome {
  bool passed = false;
  // One line per problem, each naming the data file or the count concerned.
  std::vector<std::string> problems;
  // "passed: <n> messages in <m> data files read back, ..., storage.index as
  // written (<k> originators)" or
  // "FAILED: <k> problem(s), see above".
  std::string line;
};

// Reads every data file of `destination` back and compares rows, content and
// counters with what `job` wrote, and its storage.index with what the job's
// start wrote into it (verifyIndex). `job` must have been joined (its tally is
// read without a lock). Reads only; safe on any thread.
// `progress` as verifyDestination takes it.
RunVerifyOutcome verifyFinishedRun(const std::filesystem::path& destination,
                                   const ConversionJob& job, const VerifyProgress& progress = {});

// The same for a run that was canceled or stopped after too many errors: the
// source was not read to its end, so only what the run wrote is compared, not
// the number of messages the source holds. The line says so first:
// "incomplete: canceled before the end of the source; what was written
// passed: ..." (or "... the run stopped after more than 1,000 errors, ...").
RunVerifyOutcome verifyWrittenPart(const std::filesystem::path& destination,
                                   const ConversionJob& job, const VerifyProgress& progress = {});

// verifyFinishedRun for a job that finished, verifyWrittenPart for any other.
RunVerifyOutcome verifyEndedRun(const std::filesystem::path& destination, const ConversionJob& job,
                                const VerifyProgress& progress = {});

}  // namespace migrel
