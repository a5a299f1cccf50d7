#include "dialog/outcome_verify.h"

#include <utility>

#include "conversion/destination/destination_record.h"
#include "conversion/job/conversion_job.h"

namespace migrel {

OutcomeVerify::OutcomeVerify(RunVerifier verifier) : verifier_(std::move(verifier)) {
  if (!verifier_) {
    verifier_ = [](const std::filesystem::path& destination, const ConversionJob& job,
                   const VerifyProgress& verified) {
      return verifyEndedRun(destination, job, verified);
    };
  }
}

void OutcomeVerify::start(std::filesystem::path destination, const ConversionJob& job,
                          SummaryFacts facts, std::function<void()> wake) {
  // The work gets a copy of its own: the order in which the two arguments
  // below are made is not fixed.
  std::function<void()> wakeAfterFile = wake;
  task_.start(
      [this, destination = std::move(destination), &job, facts = std::move(facts),
       wake = std::move(wakeAfterFile)]() mutable {
        const VerifyProgress verified = [this, &wake](std::size_t done, std::size_t total) {
          filesVerified_.store(done);
          filesToVerify_.store(total);
          wake();
        };
        outcome_ = verifier_(destination, job, verified);
        facts.verifyLine = outcome_.line;
        countDataFiles(destination, facts);
        summary_ = summaryText(job, facts);
        // The destination's record of the run's end, left while the job
        // still holds the destination's lock.
        if (const std::error_code error =
                job.recordOutcome(outcome_.passed ? "passed" : "failed")) {
          summary_ +=
              "  Record:                  " + destinationRecordFailure(destination, error) + "\n";
        }
      },
      std::move(wake));
}

}  // namespace migrel
