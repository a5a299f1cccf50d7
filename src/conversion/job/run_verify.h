// The read-back of a finished conversion (what --no-verify turns off), as both front ends report
// it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "conversion/transfer/transfer_tally.h"
#include "conversion/verify/destination_verify.h"

namespace migrel {

class ConversionJob;

// The problems of `verification` plus any difference between what the data files of
// `storage` hold and what a run wrote according to `tally`: the number of
// messages always, the content checksum when no message was abandoned (the
// content of abandoned messages is not known). With `sourceMessages` of 0 or
// more (the source storage's own count), also a run that read a different
// number of messages. Empty when everything agrees.
std::vector<std::string> compareWithRun(const std::filesystem::path& storage,
                                        const DestinationVerification& verification,
                                        const TransferTally& tally,
                                        std::int64_t sourceMessages = -1);

struct RunVerifyOutcome {
  bool passed = false;
  // One line per problem, each naming the data file or the count concerned.
  std::vector<std::string> problems;
  // "passed: <n> messages in <m> data files read back, ..." or
  // "FAILED: <k> problem(s), see above".
  std::string line;
};

// Reads every data file of `destination` back and compares rows, content and
// counters with what `job` wrote. `job` must have been joined (its tally is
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
