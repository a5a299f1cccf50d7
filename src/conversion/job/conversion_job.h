// The window-free core of one conversion: the start sequence, the state, the
// results text, error reporting with its limit, and the worker thread.
//
// A job runs at most one conversion in its life. The front end calls start,
// then polls state() and results() (or waits for ConversionUi::showResults),
// may call cancel(), and finally join() (the destructor joins too).
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "conversion/destination/destination_lock.h"
#include "conversion/job/conversion_request.h"
#include "conversion/job/conversion_ui.h"
#include "conversion/job/results_log.h"
#include "conversion/transfer/transfer_report.h"
#include "conversion/transfer/transfer_tally.h"
#include "conversion/verify/early_read_back.h"
#include "platform/file_system.h"
#include "writer/writer_clock.h"

namespace migrel {
struct Originator;
}  // namespace migrel

namespace migrel {

class ConversionJob : private TransferReport {
 public:
  enum class PrepareResult { Prepared, Declined, Failed };

  // Every folder and file the job creates or removes outside SQLite -- the
  // destination, its lock file, the emptying, the index folder, the day
  // folders with their hpf files -- goes through `files` (not owned; it must
  // outlive the job). `writerClock` times the writer's transactions (tests
  // hand in their own).
  explicit ConversionJob(
      migrel::FileSystem& files = migrel::FileSystem::standard(),
      std::shared_ptr<migrel::WriterClock> writerClock = migrel::SystemWriterClock::instance());
  // Joins a running worker first, so the storages it uses outlive it.
  ~ConversionJob() override;
  ConversionJob(const ConversionJob&) = delete;
  ConversionJob& operator=(const ConversionJob&) = delete;

  // Opens the source storage, prepares the destination, creates the index,
  // opens the writer, turns the 5.x sources into originators and starts the
  // worker. Shows every failure through `ui` (a declined warning shows none)
  // and then returns false with the state still Idle and everything it had
  // opened closed again (what it wrote to disk stays). `ui` must outlive the
  // worker: it receives the final results text.
  bool start(const ConversionRequest& request, ConversionUi& ui);

  // Makes sure `folder` exists, takes its lock (held until the job ends or
  // its start fails) and empties it; an existing folder is emptied only after
  // `ui` confirmed the warning, which also says how much it deletes. When an
  // entry cannot be removed, the failure names it and the system's reason. With
  // `refuseForeignEntries`, an existing folder holding anything a 6.2
  // storage does not hold is refused instead, naming those entries.
  PrepareResult prepareDestination(const std::filesystem::path& folder, ConversionUi& ui,
                                   bool refuseForeignEntries = false);

  // Running -> Canceled; true when it did. The worker stops after its batch.
  // Called while start runs (from another thread or a signal handler: it only
  // touches atomics), it makes the start stop after the step under way,
  // show what that left in the destination, and return false with the state
  // Canceled.
  bool cancel();
  ConversionState state() const override { return static_cast<ConversionState>(state_.load()); }

  // A copy of the results text (lines ending in "\r\n").
  std::u16string results() const { return results_.text(); }

  // Waits for a started worker to end; no effect when there is none.
  void join();

  std::uint32_t errorCount() const { return results_.errorCount(); }
  // Every error line of the results text, in order.
  std::vector<std::u16string> errorLines() const { return results_.errorLines(); }
  // Number of 5.x messages the source storage held at the start, by its own
  // counters; -1 when a bank has none.
  std::int64_t totalMessages() const { return totalMessages_; }
  // Number of originators created.
  std::size_t originatorCount() const { return originatorCount_; }
  const TransferTally& tally() const { return tally_; }
  // The data files read back while the conversion ran; read after join().
  const EarlyVerifications& earlyVerifications() const { return earlyReadBack_.outcomes(); }

 private:
  // The source storage, the index and the writer: owned for the job's whole
  // life, touched by the worker only while it runs.
  struct Storages;

  // The worker's side of the job (TransferReport).
  void appendResults(std::u16string_view text) override { results_.append(text); }
  bool reportError(std::u16string_view line) override;
  void setFinished() override {
    state_.exchange(static_cast<std::int32_t>(ConversionState::Finished));
  }

  // After a cancel during the start: sets Canceled, shows `left` (what the
  // destination holds now) and returns true; false when none came.
  bool stoppedDuringStart(ConversionUi& ui, const char* left);
  // Shows why a second start is refused; false when the job may start.
  bool refuseSecondStart(ConversionUi& ui) const;
  // Opens the 5.x storage, counts its messages and notes the banks without
  // table Syslog; false after a failure was shown.
  bool openSource(const std::filesystem::path& sourceFolder, ConversionUi& ui);
  // Holds the prepared destination `path` for the rest of the job (see
  // HeldFolder); false after a failure was shown.
  bool holdDestination(const std::filesystem::path& path, ConversionUi& ui);
  // Creates and opens the index, unless the destination is no longer at its
  // path; false after a failure was shown.
  bool createIndex(const ConversionRequest& request, ConversionUi& ui);
  // Opens the writer in the zone the index records; false after a failure was shown.
  bool openWriter(const ConversionRequest& request, ConversionUi& ui);
  // Fills originatorOf_ as planOriginators decides, adding the originators
  // in one transaction; false after a failure was shown, or after a cancel
  // that came before the transaction.
  bool convertSources(bool mergeSameAddress, ConversionUi& ui);
  // Shows why adding `originator` failed (the exception in `failure`), with
  // the hint for an address an earlier originator took when `addressTaken`.
  void showOriginatorFailure(const std::exception_ptr& failure,
                             const migrel::Originator& originator, bool addressTaken,
                             ConversionUi& ui);
  // Starts the worker thread; false after a failure was shown.
  bool startWorker(std::uint8_t defaultFacility, ConversionUi& ui);
  void runWorker(std::uint8_t defaultFacility, ConversionUi* ui);
  // The last line of a run stopped on errors: the limit, and how many of the
  // source's messages (by its own count) were not read. Read after the
  // transfer ended.
  std::u16string stoppedOnErrorsLine() const;

  migrel::FileSystem& files_;
  std::unique_ptr<Storages> storages_;
  // Held from before the destination is emptied until the job ends, so the
  // front end's read-back of what was written runs under it too.
  DestinationLock lock_;

  // 5.x source Id -> originator index. Written by start before the worker
  // exists; read-only afterwards.
  std::map<std::int64_t, std::int32_t> originatorOf_;
  std::atomic<std::int32_t> state_{static_cast<std::int32_t>(ConversionState::Idle)};
  std::atomic<bool> starting_{false};       // start is under way
  std::atomic<bool> stopRequested_{false};  // a cancel came while it was
  ResultsLog results_;
  std::thread workerThread_;
  std::int64_t totalMessages_ = 0;
  std::size_t originatorCount_ = 0;
  // Results lines of the sources merged into one originator, for the results text.
  std::u16string mergedLines_;
  // Error lines of the banks without table Syslog, reported once the run starts.
  std::vector<std::u16string> bankProblemLines_;
  TransferTally tally_;
  bool readBackEarly_ = true;  // set by start before the worker exists
  EarlyReadBack earlyReadBack_;
};

}  // namespace migrel
