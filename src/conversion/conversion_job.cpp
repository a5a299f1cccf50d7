#include "conversion/conversion_job.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <system_error>
#include <utility>

#include "conversion/folder_overlap.h"
#include "conversion/message_transfer.h"
#include "conversion/scope_exit.h"
#include "conversion/wide_text.h"
#include "index/storage_index.h"
#include "legacy/czr_storage_sqlite.h"
#include "legacy/syslog_sources.h"
#include "writer/storage_writer.h"

namespace migrel {
namespace {

namespace fs = std::filesystem;

constexpr char16_t kDestinationCaption[] = u"Destination Storage Folder";
constexpr char16_t kCreateStorageCaption[] = u"Creating Destination Syslog Storage";
constexpr char16_t kConvertingCaption[] = u"Converting Syslog Storage";

}  // namespace

struct ConversionJob::Storages {
  CZRStorageSQLITE legacy;
  syslog::StorageIndex index;
  syslog::StorageWriter writer;

  // Closes whatever is open; each close is a no-op on what is closed.
  void closeAll() {
    index.close();
    legacy.Close();
    writer.close();
  }
};

ConversionJob::ConversionJob() : ConversionJob(removeEntry) {}

ConversionJob::ConversionJob(EntryRemover remover)
    : remover_(std::move(remover)), storages_(std::make_unique<Storages>()) {}

ConversionJob::~ConversionJob() {
  join();
}

ConversionJob::PrepareResult ConversionJob::prepareDestination(const std::u16string& folder,
                                                               ConversionUi& ui) {
  const fs::path path = fs::path(folder);
  std::error_code ec;
  const bool exists = fs::exists(fs::symlink_status(path, ec));
  if (exists) {
    if (!ui.confirm(u"WARNING: All files that are currently in the destination folder will be "
                    u"deleted.",
                    kDestinationCaption)) {
      return PrepareResult::Declined;
    }
    if (!emptyFolder(path, remover_)) {
      ui.showError(
          u"Failed to create the destination storage folder: the folder already exists "
          u"and is not empty.",
          kDestinationCaption);
      return PrepareResult::Failed;
    }
    return PrepareResult::Prepared;
  }
  fs::create_directories(path, ec);
  if (!fs::is_directory(path, ec)) {
    ui.showError(u"Failed to create the destination storage folder.",
                 u"Creating Destination Storage Folder");
    return PrepareResult::Failed;
  }
  return PrepareResult::Prepared;
}

bool ConversionJob::cancel() {
  auto expected = static_cast<std::int32_t>(ConversionState::Running);
  return state_.compare_exchange_strong(expected,
                                        static_cast<std::int32_t>(ConversionState::Canceled));
}

bool ConversionJob::reportError(std::u16string_view line) {
  if (results_.appendError(line)) return true;
  state_.exchange(static_cast<std::int32_t>(ConversionState::StoppedOnErrors));
  return false;
}

void ConversionJob::join() {
  if (workerThread_.joinable()) workerThread_.join();
}

bool ConversionJob::start(const ConversionRequest& request, ConversionUi& ui) {
  if (refuseSecondStart(ui)) return false;
  // Emptying a destination that is, holds or lies inside the source would
  // delete the storage being converted: refuse before anything is touched.
  if (foldersOverlap(fs::path(request.sourceFolder), fs::path(request.destinationFolder))) {
    ui.showError(
        u"The destination storage folder must not be the source storage folder, lie "
        u"inside it or contain it.",
        kDestinationCaption);
    return false;
  }

  // The one cleanup path of a failed start: whatever a step opened is closed
  // again; what was already written to disk stays.
  ScopeExit closeOnFailure([this] { storages_->closeAll(); });
  if (!openSource(request.sourceFolder, ui)) return false;
  if (prepareDestination(request.destinationFolder, ui) != PrepareResult::Prepared) return false;
  if (!createIndex(request, ui)) return false;
  if (!openWriter(request, ui)) return false;
  if (!convertSources(ui)) return false;

  state_.store(static_cast<std::int32_t>(ConversionState::Running));
  storages_->index.close();
  results_.setText(
      fromUtf8(fmt::format("{} syslog originators have been converted.\r\n", originatorCount_)));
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

bool ConversionJob::openSource(const std::u16string& sourceFolder, ConversionUi& ui) {
  CZRStorageSQLITE& legacy = storages_->legacy;
  std::u16string folder = sourceFolder;
  if (!folder.empty() && folder.back() != u'/') folder += u'/';
  legacy.folder = folder;
  const std::uint32_t status = legacy.Open();
  if (static_cast<std::int16_t>(status & 0xFFFF) != 0) {
    ui.showError(u"Failed to open the syslog storage folder.", u"Opening Source Storage Folder");
    return false;
  }
  // A bank without its counters counts -1: the total is then unknown.
  totalMessages_ = 0;
  for (std::uint32_t bank = 0; bank < 5 && totalMessages_ >= 0; ++bank) {
    const std::int64_t count = legacy.CountMessages(1u << bank);
    totalMessages_ = count < 0 ? -1 : totalMessages_ + count;
  }
  return true;
}

bool ConversionJob::createIndex(const ConversionRequest& request, ConversionUi& ui) {
  const fs::path destination = fs::path(request.destinationFolder);
  try {
    // Without a zone in the request the index records the machine's zone.
    if (request.storageZone != nullptr) {
      syslog::StorageIndex::create(destination, request.storageZone->name());
    } else {
      syslog::StorageIndex::create(destination);
    }
    storages_->index.open(destination);
  } catch (const std::exception& e) {
    ui.showError(u"Failed to create the destination storage index: " + fromUtf8(e.what()),
                 kCreateStorageCaption);
    return false;
  }
  return true;
}

bool ConversionJob::openWriter(const ConversionRequest& request, ConversionUi& ui) {
  syslog::WriterSettings settings;
  settings.retentionCheckMinutes = 360;
  settings.flushIntervalMs = 2000;
  settings.storageFolder = fs::path(request.destinationFolder);
  settings.retentionDays = 7120;
  settings.maxStorageGB = 10000;
  settings.hoursPerFile = hoursPerFileFor(request.hoursPerFileItem);
  try {
    // The zone the index now records, so data files and index always agree.
    storages_->writer.open(settings, storages_->index.timeZone());
  } catch (const std::exception& e) {
    ui.showError(u"Failed to create the destination storage writer: " + fromUtf8(e.what()),
                 kCreateStorageCaption);
    return false;
  }
  return true;
}

bool ConversionJob::convertSources(ConversionUi& ui) {
  syslog::StorageIndex& index = storages_->index;
  CSyslogSources sources(true, false, false, true);
  storages_->legacy.LoadSources(sources);

  // Every source Id of a display name goes to the one originator made for
  // that name; otherwise the messages of all but one such source would be
  // lost as coming from an unknown originator.
  std::map<std::string, std::vector<std::int32_t>> idsByName;
  std::vector<SyslogSource> all;
  std::int32_t changeCount = 0;
  sources.GetAll(all, changeCount);
  for (const SyslogSource& source : all) idsByName[source.DisplayName()].push_back(source.Id);

  std::vector<SyslogSource> snapshot;
  sources.GetByName(snapshot);
  std::vector<syslog::Originator> originators(snapshot.size());
  for (std::size_t i = 0; i < snapshot.size(); ++i) {
    originators[i].index = -1;
    originators[i].parser = 0;
    originators[i].id = snapshot[i].IpStr;
    originators[i].name = snapshot[i].Name;
    originators[i].enabled = true;
  }

  if (originators.empty()) return true;

  // All originators in one transaction, and one reload after them: the index
  // ends up as if each had been added and reloaded on its own.
  std::size_t added = 0;
  std::exception_ptr failure;
  const syslog::Originator* named = &originators.front();  // the one a failure names
  try {
    syslog::SqliteDatabase connection = index.openDatabase(true);
    added = index.addOriginators(connection.get(), originators, failure);
    named = &originators[std::min(added, originators.size() - 1)];
    if (added > 0) index.reload(connection.get());
  } catch (...) {
    failure = std::current_exception();
  }
  for (std::size_t i = 0; i < added; ++i) {
    for (std::int32_t id : idsByName[snapshot[i].DisplayName()]) {
      originatorOf_[id] = originators[i].index;
    }
    ++originatorCount_;
  }
  if (!failure) return true;
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    ui.showError(fromUtf8(fmt::format("Failed to create originator {} / {}: {}", named->id,
                                      named->name, e.what())),
                 u"Converting Syslog Originators");
  }
  return false;
}

bool ConversionJob::startWorker(std::uint8_t defaultFacility, ConversionUi& ui) {
  try {
    workerThread_ = std::thread(&ConversionJob::runWorker, this, defaultFacility, &ui);
  } catch (const std::system_error& e) {
    ui.showError(u"Failed to start the conversion: " + fromUtf8(e.what()), kConvertingCaption);
    return false;
  }
  return true;
}

void ConversionJob::runWorker(std::uint8_t defaultFacility, ConversionUi* ui) {
  MessageTransfer transfer(*this, storages_->legacy, storages_->writer, originatorOf_,
                           defaultFacility, tally_);
  transfer.run();
  ui->showResults(results());
}

}  // namespace migrel
