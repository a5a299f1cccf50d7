// The window-free core of one conversion: the start sequence, the state, the
// results text, error reporting with its limit, and the worker thread.
//
// A job runs at most one conversion in its life. The front end calls start,
// then polls state() and results() (or waits for ConversionUi::showResults),
// may call cancel(), and finally join() (the destructor joins too).
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "conversion/conversion_request.h"
#include "conversion/conversion_ui.h"
#include "conversion/transfer_tally.h"
#include "index/storage_index.h"
#include "legacy/czr_storage_sqlite.h"
#include "legacy/syslog_sources.h"
#include "writer/storage_writer.h"

namespace migrel {

// Removes one entry of a folder that is being emptied (a file, a link or a
// whole folder tree). Returns false when it could not.
using EntryRemover = std::function<bool(const std::filesystem::path&)>;

// The remover used outside tests: std::filesystem::remove_all without
// following links.
bool removeEntry(const std::filesystem::path& entry);

// Removes every entry directly inside `folder` with `remove`; the folder
// itself stays. Stops at the first entry that cannot be removed (those
// removed before stay removed) or at an error of the enumeration, and then
// returns false.
bool emptyFolder(const std::filesystem::path& folder, const EntryRemover& remove = removeEntry);

class ConversionJob {
 public:
  enum class PrepareResult { Prepared, Declined, Failed };

  // Messages of at most this many errors let a conversion go on.
  static constexpr std::uint32_t kErrorLimit = 1000;

  ConversionJob();
  // `remover` replaces removeEntry when the destination is emptied.
  explicit ConversionJob(EntryRemover remover);
  // Joins a running worker first, so the storages it uses outlive it.
  ~ConversionJob();
  ConversionJob(const ConversionJob&) = delete;
  ConversionJob& operator=(const ConversionJob&) = delete;

  // Opens the source storage, prepares the destination, creates the index,
  // opens the writer, turns the 5.x sources into originators and starts the
  // worker. Shows every failure through `ui` (a declined warning shows none)
  // and then returns false with the state still Idle. `ui` must outlive the
  // worker: it receives the final results text.
  bool start(const ConversionRequest& request, ConversionUi& ui);

  // Makes sure `folder` exists and is empty; an existing folder is emptied
  // only after `ui` confirmed the warning.
  PrepareResult prepareDestination(const std::u16string& folder, ConversionUi& ui);

  // Running -> Canceled; true when it did. The worker stops after its batch.
  bool cancel();
  ConversionState state() const { return static_cast<ConversionState>(state_.load()); }

  std::u16string results() const;
  void setResults(std::u16string text);
  void appendResults(std::u16string_view text);
  // Appends `text` and a line end, counts the error; false once more than
  // kErrorLimit errors were reported (the state is then StoppedOnErrors).
  bool reportError(std::u16string_view text);
  // Worker only: the last batch was read.
  void setFinished() { state_.exchange(static_cast<std::int32_t>(ConversionState::Finished)); }

  // Waits for a started worker to end; no effect when there is none.
  void join();

  std::uint32_t errorCount() const { return errorCount_.load(); }
  // Number of 5.x messages the source storage held at the start, by its own
  // counters; -1 when a bank has none.
  std::int64_t totalMessages() const { return totalMessages_; }
  // Number of originators created.
  std::size_t originatorCount() const { return originatorCount_; }
  const TransferTally& tally() const { return tally_; }

 private:
  // Fills originatorOf; false after a failure was shown.
  bool convertSources(ConversionUi& ui);
  void runWorker(std::uint8_t defaultFacility, ConversionUi* ui);

  EntryRemover remover_;
  CZRStorageSQLITE legacyStorage_;
  syslog::StorageIndex storageIndex_;
  syslog::StorageWriter writer_;

  // 5.x source Id -> originator index. Written by start before the worker
  // exists; read-only afterwards.
  std::map<std::int32_t, std::int32_t> originatorOf_;
  std::atomic<std::int32_t> state_{static_cast<std::int32_t>(ConversionState::Idle)};
  mutable std::mutex resultsLock_;
  std::u16string resultsText_;
  std::atomic<std::uint32_t> errorCount_{0};
  std::thread workerThread_;
  std::int64_t totalMessages_ = 0;
  std::size_t originatorCount_ = 0;
  TransferTally tally_;
};

}  // namespace migrel
