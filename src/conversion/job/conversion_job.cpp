#include "conversion/job/conversion_job.h"

#include <date/date.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <system_error>
#include <utility>

#include "conversion/destination/destination_contents.h"
#include "conversion/destination/destination_name.h"
#include "conversion/destination/destination_record.h"
#include "conversion/destination/folder_overlap.h"
#include "conversion/job/job_storages.h"
#include "conversion/job/progress_line.h"
#include "conversion/job/scope_exit.h"
#include "conversion/job/start_captions.h"
#include "conversion/source/originator_plan.h"
#include "conversion/source/source_folder.h"
#include "conversion/source/source_open.h"
#include "conversion/transfer/message_transfer.h"
#include "index/storage_index.h"
#include "legacy/czr_storage_sqlite.h"
#include "legacy/syslog_sources.h"
#include "model/printable_text.h"
#include "platform/held_folder.h"
#include "platform/system_folder.h"
#include "sqlite/sqlite_error.h"
#include "text/utf8.h"
#include "writer/file_failure.h"
#include "writer/storage_writer.h"

namespace migrel {
namespace {

namespace fs = std::filesystem;

// What a cancel during the start left, from the index's creation on until
// the originators are added.
constexpr char kCanceledWithEmptyIndex[] =
    "Canceled before any message was converted; the destination holds an empty storage index.";

// The line beneath a failure of the index when the destination's disk was
// full, naming the index file; empty for other causes. The tally keeps the
// file for the summary.
std::u16string diskFullLine(const std::exception& e, const fs::path& destination,
                            TransferTally& tally) {
  const auto* error = dynamic_cast<const migrel::SqliteError*>(&e);
  if (error == nullptr || !migrel::isDiskFull(error->code())) return {};
  const fs::path index = destination / migrel::StorageIndex::kFileName;
  const std::string name = migrel::toUtf8(index);
  if (tally.diskFullFile.empty()) tally.diskFullFile = name;
  return fromUtf8("\n" + name + ": the destination's disk is full.");
}

}  // namespace

ConversionJob::ConversionJob(migrel::FileSystem& files,
                             std::shared_ptr<migrel::WriterClock> writerClock)
    : files_(files),
      storages_(std::make_unique<Storages>(files, std::move(writerClock))),
      lock_(files) {}

ConversionJob::~ConversionJob() {
  join();
}

bool ConversionJob::cancel() {
  auto expected = static_cast<std::int32_t>(ConversionState::Running);
  if (state_.compare_exchange_strong(expected,
                                     static_cast<std::int32_t>(ConversionState::Canceled))) {
    return true;
  }
  // While the start runs, it stops at its next step; otherwise a job that is
  // not running has nothing to cancel.
  if (expected != static_cast<std::int32_t>(ConversionState::Idle) || !starting_.load()) {
    return false;
  }
  stopRequested_.store(true);
  return true;
}

bool ConversionJob::stoppedDuringStart(ConversionUi& ui, const char* left) {
  if (!stopRequested_.load()) return false;
  state_.store(static_cast<std::int32_t>(ConversionState::Canceled));
  ui.showError(fromUtf8(left), kConvertingCaption);
  return true;
}

bool ConversionJob::reportError(std::u16string_view line) {
  if (results_.appendError(line)) return true;
  state_.exchange(static_cast<std::int32_t>(ConversionState::StoppedOnErrors));
  return false;
}

void ConversionJob::join() {
  if (workerThread_.joinable()) workerThread_.join();
}

void ConversionJob::releaseDestination() {
  if (starting_.load() || workerThread_.joinable()) return;
  lock_.release();
}

std::error_code ConversionJob::recordOutcome(std::string_view check) const {
  if (!lock_.held() || state() == ConversionState::Idle) return {};
  std::string outcome;
  switch (state()) {
    case ConversionState::Finished:
      outcome = DestinationRecord::kFinished;
      break;
    case ConversionState::StoppedOnErrors:
      outcome = "stopped-on-errors";
      break;
    default:
      outcome = "canceled";
      break;
  }
  DestinationRecord record = recordOf(progress_, std::move(outcome));
  record.messages = tally_.converted();
  record.check = check;
  return writeDestinationRecord(files_, storages_->index.folder(), record, &storages_->destination);
}

DestinationRecord ConversionJob::recordOf(const ConversionProgress& progress,
                                          std::string outcome) const {
  DestinationRecord record = settings_;
  record.outcome = std::move(outcome);
  record.ended =
      date::format("%FT%TZ", date::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
  record.messages = progress.converted();
  record.progress = progress;
  return record;
}

std::error_code ConversionJob::keep(const ConversionProgress& progress) {
  return writeDestinationRecord(files_, storages_->index.folder(),
                                recordOf(progress, DestinationRecord::kConverting));
}

bool ConversionJob::start(const ConversionRequest& request, ConversionUi& ui) {
  if (refuseSecondStart(ui)) return false;
  // Emptying a destination that is, holds or lies inside the source would
  // delete the storage being converted: refuse before anything is touched.
  // Path texts first, then identities (device and inode), which also see
  // bind mounts and other names of the same folder.
  const fs::path& source = request.sourceFolder;
  const fs::path& destination = request.destinationFolder;
  // A name the system would make into another folder, a stream or a device
  // is refused before anything is created.
  if (const std::string problem = destinationNameProblem(destination); !problem.empty()) {
    ui.showError(fromUtf8(std::string(kDestinationNameRefusal) + "\n" + problem),
                 kDestinationCaption);
    return false;
  }
  // Nor is a system folder ever emptied, whatever --force says; asked
  // before anything walks the whole of it.
  if (const std::string system = migrel::systemFolderRefusal(destination); !system.empty()) {
    ui.showError(fromUtf8(std::string(kSystemFolderRefusal) + "\n" + system), kDestinationCaption);
    return false;
  }
  std::string where = overlapWithSource(source, destination);
  if (where.empty()) where = findSourceInDestination(source, destination);
  if (!where.empty()) {
    ui.showError(
        u"The destination storage folder must not be the source storage folder, lie "
        u"inside it or contain it.\n" +
            fromUtf8(where),
        kDestinationCaption);
    return false;
  }

  // The one cleanup path of a failed start: whatever a step opened is closed
  // again, the destination's lock is let go; what was already written to
  // disk stays.
  starting_.store(true);
  ScopeExit endOfStart([this] { starting_.store(false); });
  ScopeExit closeOnFailure([this] {
    storages_->closeAll();
    lock_.release();
    removeCreatedFolders();
  });
  // A cancel during the start ends it between two steps, each one complete.
  constexpr char kUntouched[] = "Canceled before anything was changed.";
  constexpr char kEmptied[] =
      "Canceled before any message was converted; the destination folder is empty.";
  ui.showStep(u"Opening the source storage");
  storages_->legacy.live = request.live;
  if (!openSource(request.sourceFolder, ui)) return false;
  if (stoppedDuringStart(ui, kUntouched)) return false;
  ui.showStep(u"Reading the syslog sources");
  if (!planSources(request.mergeSameAddress, ui)) {
    stoppedDuringStart(ui, kUntouched);  // a question cut short by the cancel
    return false;
  }
  if (stoppedDuringStart(ui, kUntouched)) return false;
  settings_ = DestinationRecord();
  settings_.source = migrel::toUtf8(request.sourceFolder);
  settings_.hoursPerFile = hoursPerFileFor(request.hoursPerFileItem);
  settings_.defaultFacility = request.defaultFacility;
  settings_.mergeSameAddress = request.mergeSameAddress;
  checkpointInterval_ = request.checkpointInterval;
  checkpoints_ = request.checkpoints;
  batchSize_ = request.batchSize;
  resumeFrom_.reset();
  continuedFrom_ = 0;
  addedOriginators_ = 0;
  std::u16string firstLines;
  std::error_code firstRecordError;
  if (request.continueRun) {
    ui.showStep(u"Checking the destination to go on with");
    if (!continueDestination(request, ui)) return false;
    if (!openWriter(request, ui)) return false;
    firstLines = fromUtf8(fmt::format(
        "Going on from the checkpoint of the earlier conversion: {} syslog messages were "
        "converted before.\r\n",
        withThousands(continuedFrom_)));
    if (addedOriginators_ > 0) {
      firstLines += fromUtf8(fmt::format("{} syslog originators have been converted (sources "
                                         "added to the source storage since).\r\n",
                                         addedOriginators_)) +
                    mergedLines_;
    }
  } else {
    ui.showStep(u"Preparing the destination");
    if (prepareDestination(request.destinationFolder, ui, request.refuseForeignEntries) !=
        PrepareResult::Prepared) {
      stoppedDuringStart(ui, kUntouched);  // a question cut short by the cancel
      return false;
    }
    if (!holdDestination(request.destinationFolder, ui)) return false;
    if (stoppedDuringStart(ui, kEmptied)) return false;
    ui.showStep(u"Creating the storage index");
    if (!createIndex(request, ui)) return false;
    if (stoppedDuringStart(ui, kCanceledWithEmptyIndex)) return false;
    if (!openWriter(request, ui)) return false;
    if (stoppedDuringStart(ui, kCanceledWithEmptyIndex)) return false;
    ui.showStep(u"Converting the syslog sources into originators");
    if (!convertSources(ui)) return false;
    if (stopRequested_.load()) {
      stoppedDuringStart(ui, fmt::format("Canceled before any message was converted; the "
                                         "destination holds a storage index with {} originators "
                                         "and no messages.",
                                         originatorCount_)
                                 .c_str());
      return false;
    }
    // From here on a stop leaves a storage to go on with.
    settings_.timeZone = storages_->index.timeZoneName();
    progress_ = ConversionProgress();
    firstRecordError = keep(progress_);
    firstLines =
        fromUtf8(fmt::format("{} syslog originators have been converted.\r\n", originatorCount_)) +
        mergedLines_;
  }

  state_.store(static_cast<std::int32_t>(ConversionState::Running));
  storages_->index.close();
  results_.setText(firstLines);
  for (const std::u16string& line : bankProblemLines_) reportError(line);
  if (firstRecordError) {
    reportError(fromUtf8(destinationRecordFailure(request.destinationFolder, firstRecordError) +
                         "; a stop of this run cannot be gone on from."));
  }
  readBackEarly_ = request.readBackEarly;
  if (!startWorker(request.defaultFacility, ui)) {
    state_.store(static_cast<std::int32_t>(ConversionState::Idle));
    return false;
  }
  closeOnFailure.release();  // the worker owns the open storages now
  return true;
}

bool ConversionJob::refuseSecondStart(ConversionUi& ui) const {
  // One conversion per job: a second start (also after the first one ended)
  // would find the storages in use or spent.
  if (!workerThread_.joinable() && state() == ConversionState::Idle) return false;
  ui.showError(
      u"A conversion has already been started. Start the program again to convert "
      u"another storage.",
      kConvertingCaption);
  return true;
}

bool ConversionJob::openSource(const fs::path& sourceFolder, ConversionUi& ui) {
  CZRStorageSQLITE& legacy = storages_->legacy;
  if (const std::string failure = openSourceStorage(legacy, sourceFolder); !failure.empty()) {
    // The fixed line, and beneath it the file and the cause.
    ui.showError(u"Failed to open the syslog storage folder.\n" + fromUtf8(failure),
                 u"Opening Source Storage Folder");
    return false;
  }
  // Such a bank (an empty file among them) opens, but none of its messages
  // can be read: the run goes on with the others and reports it.
  bankProblemLines_.clear();
  for (int bank = 0; bank < CZRStorage::kBankCount; ++bank) {
    if (legacy.HasMessageTable(bank)) continue;
    const fs::path file = sourceFolder / CZRStorageSQLITE::kBankNames[bank];
    bankProblemLines_.push_back(
        fromUtf8(fmt::format("{}: {}.", migrel::toUtf8(file), kNoMessageTableProblem)));
  }
  totalMessages_ = countSourceMessages(legacy);
  return true;
}

bool ConversionJob::holdDestination(const fs::path& path, ConversionUi& ui) {
  if (const std::error_code error = storages_->destination.hold(path)) {
    ui.showError(fromUtf8(fmt::format("The destination storage folder cannot be held open for the "
                                      "conversion.\n{}: {}",
                                      migrel::toUtf8(path), error.message())),
                 kDestinationCaption);
    return false;
  }
  return true;
}

bool ConversionJob::createIndex(const ConversionRequest& request, ConversionUi& ui) {
  const fs::path& destination = request.destinationFolder;
  if (!storages_->destination.isStillAtItsPath()) {
    // Replaced after its checks: what the path leads to now was never
    // checked, so not a file is created there.
    ui.showError(u"Failed to create the destination storage index.\n" +
                     fromUtf8(migrel::toUtf8(destination) +
                              ": the folder has been replaced since it was checked (moved, "
                              "removed or swapped for a link); nothing is written into what its "
                              "path leads to now."),
                 kCreateStorageCaption);
    return false;
  }
  try {
    // Without a zone in the request the index records the machine's zone.
    if (request.storageZone != nullptr) {
      migrel::StorageIndex::create(destination, request.storageZone->name(), files_,
                                   &storages_->destination);
    } else {
      migrel::StorageIndex::create(destination, std::nullopt, files_, &storages_->destination);
    }
    storages_->index.open(destination, &storages_->destination);
    indexWritten_.zone = storages_->index.timeZoneName();
  } catch (const std::exception& e) {
    ui.showError(u"Failed to create the destination storage index: " + fromUtf8(e.what()) +
                     diskFullLine(e, destination, tally_) + leftInDestination(destination),
                 kCreateStorageCaption);
    return false;
  }
  return true;
}

bool ConversionJob::openWriter(const ConversionRequest& request, ConversionUi& ui) {
  migrel::WriterSettings settings;
  settings.flushIntervalMs = 2000;
  settings.storageFolder = request.destinationFolder;
  settings.heldStorageFolder = &storages_->destination;
  settings.hoursPerFile = hoursPerFileFor(request.hoursPerFileItem);
  // A conversion runs no retention: the messages it writes may be older than
  // the retention period, and a pass during a long run (or after the clock
  // stepped forward) would delete the files it has just written. The server
  // that opens the storage afterwards applies its own retention.
  settings.runsRetention = false;
  // Nothing reads the destination before the run ends (the read-back only
  // the files the writer has left): each data file is held exclusively, and
  // closing the writer flushes the whole storage once, before the read-back.
  settings.bulkLoad = true;
  // ... and makes them durable at its checkpoints, from which a run goes on
  // after a stop (migrel convert --continue): every file then survives a
  // power cut whole up to its last flush.
  settings.checkpoints = request.checkpoints;
  try {
    // The zone the index now records, so data files and index always agree.
    storages_->writer.open(settings, storages_->index.timeZone());
  } catch (const std::exception& e) {
    ui.showError(u"Failed to create the destination storage writer: " + fromUtf8(e.what()) +
                     leftInDestination(settings.storageFolder),
                 kCreateStorageCaption);
    return false;
  }
  return true;
}

bool ConversionJob::planSources(bool mergeSameAddress, ConversionUi& ui) {
  const std::vector<SyslogSource> all = readSources(storages_->legacy);

  OriginatorPlan& plan = storages_->plan;
  plan = planOriginators(all, mergeSameAddress);
  if (plan.sameAddress.empty()) return true;
  // The groups, the first few by name, and how many there are.
  constexpr std::size_t kGroupsNamed = 5;
  const std::size_t groups = plan.sameAddress.size();
  std::string text = fmt::format(
      "{} {} of syslog sources {} an address but differ in name, and one address can be one "
      "originator only:",
      withThousands(static_cast<std::int64_t>(groups)), groups == 1 ? "group" : "groups",
      groups == 1 ? "shares" : "share");
  for (std::size_t g = 0; g < groups && g < kGroupsNamed; ++g) {
    const SameAddressGroup& group = plan.sameAddress[g];
    std::string names;
    for (const SyslogSource& source : group.sources) {
      names += (names.empty() ? "\"" : ", \"") + migrel::printableText(source.Name) + "\"";
    }
    text += "\n  " + migrel::printableText(group.address) + ": " + names;
  }
  if (groups > kGroupsNamed) {
    text += fmt::format("\n  and {} more",
                        withThousands(static_cast<std::int64_t>(groups - kGroupsNamed)));
  }
  text +=
      "\n\nMerge each group into one originator, named after the source read last, and "
      "convert? Cancel converts nothing.";
  using Answer = ConversionUi::SameAddressAnswer;
  Answer answer = Answer::NotAsked;
  timedAnswer([&] {
    answer = ui.askMergeSameAddress(fromUtf8(text), u"Converting Syslog Originators");
    return answer == Answer::Merge;
  });
  if (answer == Answer::Cancel) return false;
  if (answer == Answer::Merge) plan = planOriginators(all, true);
  return true;
}

bool ConversionJob::convertSources(ConversionUi& ui) {
  migrel::StorageIndex& index = storages_->index;
  const OriginatorPlan& plan = storages_->plan;
  if (plan.originators.empty()) return true;
  std::vector<migrel::Originator> originators(plan.originators.size());
  for (std::size_t i = 0; i < originators.size(); ++i) {
    originators[i].index = -1;
    originators[i].parser = 0;
    originators[i].id = plan.originators[i].id;
    originators[i].name = plan.originators[i].name;
    originators[i].enabled = true;
  }

  // All originators in one transaction, and one reload after them: the index
  // ends up as if each had been added and reloaded on its own. A cancel that
  // comes while they are added takes effect after the last one.
  std::size_t added = 0;
  std::exception_ptr failure;
  try {
    migrel::SqliteDatabase connection = index.openDatabase(true);
    added = index.addOriginators(connection.get(), originators, failure);
    if (added > 0) index.reload(connection.get());
  } catch (...) {
    failure = std::current_exception();
  }
  for (std::size_t i = 0; i < added; ++i) {
    const PlannedOriginator& planned = plan.originators[i];
    // Every source Id the originator stands for maps to it; otherwise the
    // messages of all but one of them would be lost as coming from an
    // unknown originator.
    for (const std::int64_t id : planned.sourceIds) originatorOf_[id] = originators[i].index;
    indexWritten_.originators.push_back(
        {originators[i].index, originators[i].id, originators[i].name});
    ++originatorCount_;
    if (!planned.mergedNames.empty()) {
      mergedLines_ += fromUtf8(mergedOriginatorLine(planned)) + u"\r\n";
    }
  }
  if (!failure) return true;
  // The failure names the originator it happened at.
  const std::size_t at = std::min(added, originators.size() - 1);
  showOriginatorFailure(failure, originators[at], plan.failsAt == at, ui);
  return false;
}

void ConversionJob::showOriginatorFailure(const std::exception_ptr& failure,
                                          const migrel::Originator& originator, bool addressTaken,
                                          ConversionUi& ui) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    // The address and name come from the source storage, and the index's
    // message repeats them: all of it is shown with its control characters
    // escaped.
    std::string text =
        fmt::format("Failed to create originator {} / {}: {}", migrel::printableText(originator.id),
                    migrel::printableText(originator.name), migrel::printableText(e.what()));
    // An address an earlier originator took: say how to go on.
    if (addressTaken) text += "\n" + sameAddressHint();
    ui.showError(fromUtf8(text) + diskFullLine(e, storages_->index.folder(), tally_) +
                     leftInDestination(storages_->index.folder()),
                 u"Converting Syslog Originators");
  }
}

std::u16string ConversionJob::leftInDestination(const fs::path& destination) const {
  std::error_code ec;
  const fs::path index = destination / migrel::StorageIndex::kFileName;
  if (!fs::exists(index, ec)) return {};
  return fromUtf8(fmt::format(
      "\nLeft in the destination storage folder: the storage index this start created ({}), "
      "with {} originators and no messages. A conversion into the folder replaces it.",
      migrel::toUtf8(index), withThousands(static_cast<std::int64_t>(originatorCount_))));
}

bool ConversionJob::startWorker(std::uint8_t defaultFacility, ConversionUi& ui) {
  try {
    workerThread_ = std::thread(&ConversionJob::runWorker, this, defaultFacility, &ui);
  } catch (const std::system_error& e) {
    ui.showError(u"Failed to start the conversion: " + fromUtf8(e.what()) +
                     leftInDestination(storages_->index.folder()),
                 kConvertingCaption);
    return false;
  }
  return true;
}

void ConversionJob::runWorker(std::uint8_t defaultFacility, ConversionUi* ui) {
  MessageTransfer transfer(*this, storages_->legacy, storages_->writer, originatorOf_,
                           defaultFacility, tally_,
                           batchSize_ > 0 ? batchSize_ : MessageTransfer::kBatchSize);
  if (readBackEarly_) transfer.readBackEarly(earlyReadBack_);
  if (checkpoints_) transfer.keepCheckpoints(*this, checkpointInterval_);
  if (resumeFrom_) transfer.resumeFrom(*resumeFrom_);
  transfer.run();
  progress_ = transfer.progress();
  continued_.filesWritten = transfer.filesWritten();
  if (state() == ConversionState::StoppedOnErrors) results_.append(stoppedOnErrorsLine());
  ui->showResults(results());
}

LiveReadView ConversionJob::liveRead() const {
  return storages_->legacy.liveView();
}

std::u16string ConversionJob::stoppedOnErrorsLine() const {
  // Rows the read reached but could not convert (before 1601, damaged) were
  // reported and counted; the rest of the source's own count was not read.
  const std::int64_t reached = tally_.messagesRead.load() + tally_.beforeRange + tally_.unreadable;
  const std::string unread = totalMessages_ < 0
                                 ? std::string("the rest of the source storage was not read")
                                 : fmt::format("{} messages of the source storage were not read",
                                               std::max<std::int64_t>(0, totalMessages_ - reached));
  return fromUtf8(
      fmt::format("Stopped after more than {} errors: {}.\r\n", ResultsLog::kErrorLimit, unread));
}

}  // namespace migrel
