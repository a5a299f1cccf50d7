// The read-back after a run, and the summary the command line prints,
// on a thread of their own; the window's thread reads the progress while they
// run and the outcome once they ended.
#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

#include "conversion/job/run_summary_text.h"
#include "conversion/job/run_verify.h"
#include "dialog/background_task.h"

namespace migrel {

class ConversionJob;

// Reads a destination back and compares it with what a joined job wrote,
// telling its progress (verifyEndedRun).
using RunVerifier = std::function<RunVerifyOutcome(const std::filesystem::path&,
                                                   const ConversionJob&, const VerifyProgress&)>;

class OutcomeVerify {
 public:
  // `verifier` empty: verifyEndedRun.
  explicit OutcomeVerify(RunVerifier verifier);

  // Reads `destination` back against `job` (joined; it must outlive the
  // read-back), then builds the summary from `facts` with the read-back's line and the data
  // files counted. Calls `wake` after each data file read and at the end.
  // Throws std::system_error when no thread can be started.
  void start(std::filesystem::path destination, const ConversionJob& job, SummaryFacts facts,
             std::function<void()> wake);
  bool started() const { return task_.started(); }
  bool ended() const { return task_.ended(); }
  // Waits for the read-back; outcome() and summary() may be read afterwards.
  void wait() { task_.wait(); }

  // While it runs: data files read back, and how many there are (0: not known yet).
  std::size_t filesVerified() const { return filesVerified_.load(); }
  std::size_t filesToVerify() const { return filesToVerify_.load(); }

  const RunVerifyOutcome& outcome() const { return outcome_; }
  const std::string& summary() const { return summary_; }

 private:
  RunVerifier verifier_;
  std::atomic<std::size_t> filesVerified_{0};
  std::atomic<std::size_t> filesToVerify_{0};
  RunVerifyOutcome outcome_;  // written by the task, read after wait()
  std::string summary_;       // written by the task, read after wait()
  BackgroundTask task_;       // last: joined before the members it writes go
};

}  // namespace migrel
