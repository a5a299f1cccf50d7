// The window-free core of one conversion: the start sequence, the state, the
// results text, error reporting with its limit, and the worker thread.
//
// A job runs at most one conversion in its life. The front end calls start,
// then polls state() and results() (or waits for ConversionUi::showResults),
// may call cancel(), and finally join() (the destructor joins too) and, done
// with the destination, releaseDestination() (the destructor releases too).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "conversion/destination/destination_lock.h"
#include "conversion/destination/destination_record.h"
#include "conversion/job/conversion_request.h"
#include "conversion/job/conversion_ui.h"
#include "conversion/job/results_log.h"
#include "conversion/transfer/progress_sink.h"
#include "conversion/transfer/transfer_report.h"
#include "conversion/transfer/transfer_tally.h"
#include "conversion/verify/early_read_back.h"
#include "conversion/verify/index_verify.h"
#include "legacy/live_read_view.h"
#include "platform/file_system.h"
#include "writer/writer_clock.h"

namespace migrel {
struct Originator;
}  // namespace migrel

namespace migrel {

class ConversionJob : private TransferReport, private ProgressSink {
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
  // opens the writer, turns the 5.x sources into originators, records the
  // settings and an empty progress in the destination (destination_record.h)
  // and starts the worker, which records its progress at its checkpoints.
  // With `request.continueRun`, the destination is not emptied but checked
  // (continue_check.h) and rewound to its record's progress
  // (destination_rewind.h), the index kept (sources new since become
  // originators), and the worker goes on from that progress. Shows every failure through `ui` (a
  // declined warning shows none) and then returns false with the state still Idle and everything it
  // had opened closed again (what it wrote to disk stays). `ui` must outlive the worker: it
  // receives the final results text.
  bool start(const ConversionRequest& request, ConversionUi& ui);

  // Makes sure `folder` exists, takes its lock (held until the job ends or
  // its start fails) and empties it; an existing folder is emptied only after
  // `ui` confirmed the warning, which also says how much it deletes. When an
  // entry cannot be removed, the failure names it and the system's reason. With
  // `refuseForeignEntries`, an existing folder holding anything a 6.2
  // storage does not hold is refused instead, naming those entries.
  // Before anything is removed, the whole folder is inspected: a mount point
  // below it or an entry that cannot be removed (RemovalObstacle) refuses
  // the emptying, naming them; so does one with the read-only attribute when
  // `refuseForeignEntries`, which otherwise is cleared before the first
  // deletion. A folder it creates is removed again, while empty,
  // when the start fails. (System folders are refused by start before.)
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
  // Lets go of the destination's lock once the front end is done with what
  // the run wrote (its read-back), so that the next conversion, another
  // program or the server may use the folder while this job lives on. No
  // effect while the start or the worker runs.
  void releaseDestination();

  // Leaves the destination's record (destination_record.h) of how the run
  // ended -- its state, the time, the messages converted and `check`
  // ("passed", "failed" or "skipped", the read-back's outcome) -- while the
  // job still holds the destination's lock, which it lets go when it goes.
  // Call after join(). The error of writing it; nothing is written (and no
  // error) for a job whose worker never started.
  std::error_code recordOutcome(std::string_view check) const;

  // The progress the worker reached last (at the end of a batch written
  // whole); read after join().
  const ConversionProgress& progress() const { return progress_; }
  // Messages the destination held from the earlier run a continued job
  // went on from (0 for a fresh one). Read once start has returned.
  std::int64_t continuedFrom() const { return continuedFrom_; }
  // The records the runs before a continued job read (0 for a fresh one):
  // the job's own rate leaves them out.
  std::int64_t readBefore() const { return resumeFrom_ ? resumeFrom_->messagesRead : 0; }
  // What a continued job's read-back needs to read only the files it wrote
  // (read after join()): those files, the content checksum the destination
  // held when it went on (ContentChecksum sum of the converted messages),
  // and the file it may have gone on writing into with that file's content
  // then.
  struct ContinuedContent {
    std::set<std::filesystem::path> filesWritten;
    std::uint64_t sumBefore = 0;
    std::filesystem::path carriedFile;
    std::uint64_t carriedSum = 0;
  };
  const ContinuedContent& continuedContent() const { return continued_; }

  std::uint32_t errorCount() const { return results_.errorCount(); }
  // Every error line of the results text, in order.
  std::vector<std::u16string> errorLines() const { return results_.errorLines(); }
  // Number of 5.x messages the source storage held at the start, by its own
  // counters; -1 when a bank has none.
  std::int64_t totalMessages() const { return totalMessages_; }
  // Number of originators created.
  std::size_t originatorCount() const { return originatorCount_; }
  const TransferTally& tally() const { return tally_; }
  // How long the start's questions stood open before they were answered:
  // no part of the conversion's own time, which a front end reports. Read
  // once start has returned.
  std::chrono::duration<double> answerWait() const { return answerWait_; }
  // The data files read back while the conversion ran; read after join().
  const EarlyVerifications& earlyVerifications() const { return earlyReadBack_.outcomes(); }
  // How the source was read when the request asked for `live`: each bank's
  // view, the messages that arrived past it, the longest read. Complete
  // after join(); `live` is false in it otherwise.
  LiveReadView liveRead() const;
  // What the start wrote into storage.index: its zone and the originators
  // added (complete once start returned).
  const IndexWritten& indexWritten() const { return indexWritten_; }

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
  // The worker's checkpoints (ProgressSink): the record, "converting".
  std::error_code keep(const ConversionProgress& progress) override;
  // The record of this job's settings and `progress`, with `outcome`.
  DestinationRecord recordOf(const ConversionProgress& progress, std::string outcome) const;
  // The continued start's steps for the destination: its lock, its record
  // (the settings of `request` must be its own), the index and its
  // originators, the source's identity, the rewind; false after a failure
  // was shown.
  bool continueDestination(const ConversionRequest& request, ConversionUi& ui);
  // Adds the originators of the plan positions `added` to the open index
  // (sources new since the index was made) and maps their sources; false
  // after a failure was shown.
  bool addNewOriginators(const std::vector<std::size_t>& added, ConversionUi& ui);

  // After a cancel during the start: sets Canceled, shows `left` (what the
  // destination holds now) and returns true; false when none came.
  bool stoppedDuringStart(ConversionUi& ui, const char* left);
  // Removes the folders prepareDestination created, deepest first, while
  // they are empty.
  void removeCreatedFolders();
  // Asks through `ask` (a question of `ui`) and adds the time the answer
  // took to answerWait_.
  template <class Ask>
  bool timedAnswer(Ask ask) {
    const auto asked = std::chrono::steady_clock::now();
    const bool answer = ask();
    answerWait_ += std::chrono::steady_clock::now() - asked;
    return answer;
  }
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
  // Loads the 5.x sources and plans their originators (planOriginators).
  // Sources that share an address but differ in name, without
  // `mergeSameAddress`, are put to `ui` as a question: merged, or the start
  // declined (false). Not asked, the plan stays as it is.
  bool planSources(bool mergeSameAddress, ConversionUi& ui);
  // Fills originatorOf_ from the plan, adding the originators in one
  // transaction; false after a failure was shown.
  bool convertSources(ConversionUi& ui);
  // After a failure once the index exists: a line that says what the start
  // leaves in `destination` (the index it created and its originators);
  // empty when there is no index.
  std::u16string leftInDestination(const std::filesystem::path& destination) const;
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
  // The folders prepareDestination created, deepest first.
  std::vector<std::filesystem::path> createdFolders_;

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
  std::chrono::duration<double> answerWait_{};  // written by start's thread only
  IndexWritten indexWritten_;
  bool readBackEarly_ = true;  // set by start before the worker exists
  EarlyReadBack earlyReadBack_;
  // Set by start before the worker exists: the record's settings, the
  // progress to go on from (a continued run), the checkpoints' interval and
  // the batch size.
  DestinationRecord settings_;
  std::optional<ConversionProgress> resumeFrom_;
  std::int64_t continuedFrom_ = 0;
  std::size_t addedOriginators_ = 0;  // by a continued start: sources new since
  ContinuedContent continued_;
  std::chrono::milliseconds checkpointInterval_{0};
  bool checkpoints_ = true;
  std::uint32_t batchSize_ = 0;
  ConversionProgress progress_;  // written by the worker, read after join()
};

}  // namespace migrel
