#include "conversion/conversion_job.h"

#include <fmt/format.h>

#include <system_error>
#include <utility>

#include "conversion/folder_overlap.h"
#include "conversion/message_transfer.h"
#include "conversion/wide_text.h"

namespace migrel {
namespace {

namespace fs = std::filesystem;

constexpr char16_t kDestinationCaption[] = u"Destination Storage Folder";
constexpr char16_t kCreateStorageCaption[] = u"Creating Destination Syslog Storage";

}  // namespace

std::uint8_t hoursPerFileFor(int hoursPerFileItem) {
  switch (static_cast<std::uint8_t>(hoursPerFileItem & 0xFF)) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 6:
    case 8:
    case 12:
      return static_cast<std::uint8_t>(hoursPerFileItem & 0xFF);
    default:
      return 24;
  }
}

bool removeEntry(const fs::path& entry) {
  std::error_code ec;
  fs::remove_all(entry, ec);
  return !ec;
}

bool emptyFolder(const fs::path& folder, const EntryRemover& remove) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return false;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (!remove(it->path())) return false;
  }
  return !ec;
}

ConversionJob::ConversionJob() : ConversionJob(removeEntry) {}

ConversionJob::ConversionJob(EntryRemover remover) : remover_(std::move(remover)) {}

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

std::u16string ConversionJob::results() const {
  std::lock_guard<std::mutex> lock(resultsLock_);
  return resultsText_;
}

void ConversionJob::setResults(std::u16string text) {
  std::lock_guard<std::mutex> lock(resultsLock_);
  resultsText_ = std::move(text);
}

void ConversionJob::appendResults(std::u16string_view text) {
  std::lock_guard<std::mutex> lock(resultsLock_);
  resultsText_ += text;
}

bool ConversionJob::reportError(std::u16string_view text) {
  {
    std::lock_guard<std::mutex> lock(resultsLock_);
    resultsText_ += text;
    resultsText_ += u"\r\n";
  }
  if (errorCount_.fetch_add(1) + 1 > kErrorLimit) {
    state_.exchange(static_cast<std::int32_t>(ConversionState::StoppedOnErrors));
    return false;
  }
  return true;
}

void ConversionJob::join() {
  if (workerThread_.joinable()) workerThread_.join();
}

bool ConversionJob::start(const ConversionRequest& request, ConversionUi& ui) {
  // One conversion per job: a second start (also after the first one ended)
  // would find the storages in use or spent.
  if (workerThread_.joinable() || state() != ConversionState::Idle) {
    ui.showError(
        u"A conversion has already been started. Start the program again to convert "
        u"another storage.",
        u"Converting Syslog Storage");
    return false;
  }
  // Emptying a destination that is, holds or lies inside the source would
  // delete the storage being converted: refuse before anything is touched.
  if (foldersOverlap(fs::path(request.sourceFolder), fs::path(request.destinationFolder))) {
    ui.showError(
        u"The destination storage folder must not be the source storage folder, lie "
        u"inside it or contain it.",
        kDestinationCaption);
    return false;
  }

  std::u16string folder = request.sourceFolder;
  if (!folder.empty() && folder.back() != u'/') folder += u'/';
  legacyStorage_.folder = folder;
  const std::uint32_t status = legacyStorage_.Open();
  if (static_cast<std::int16_t>(status & 0xFFFF) != 0) {
    legacyStorage_.Close();
    ui.showError(u"Failed to open the syslog storage folder.", u"Opening Source Storage Folder");
    return false;
  }
  // A bank without its counters counts -1: the total is then unknown.
  totalMessages_ = 0;
  for (std::uint32_t bank = 0; bank < 5 && totalMessages_ >= 0; ++bank) {
    const std::int64_t count = legacyStorage_.CountMessages(1u << bank);
    totalMessages_ = count < 0 ? -1 : totalMessages_ + count;
  }

  if (prepareDestination(request.destinationFolder, ui) != PrepareResult::Prepared) {
    legacyStorage_.Close();
    return false;
  }

  const fs::path destination = fs::path(request.destinationFolder);
  try {
    // Without a zone in the request the index records the machine's zone.
    if (request.storageZone != nullptr) {
      syslog::StorageIndex::create(destination, request.storageZone->name());
    } else {
      syslog::StorageIndex::create(destination);
    }
    storageIndex_.open(destination);
  } catch (const std::exception& e) {
    storageIndex_.close();
    legacyStorage_.Close();
    ui.showError(u"Failed to create the destination storage index: " + fromUtf8(e.what()),
                 kCreateStorageCaption);
    return false;
  }

  syslog::WriterSettings settings;
  settings.retentionCheckMinutes = 360;
  settings.flushIntervalMs = 2000;
  settings.storageFolder = destination;
  settings.retentionDays = 7120;
  settings.maxStorageGB = 10000;
  settings.hoursPerFile = hoursPerFileFor(request.hoursPerFileItem);
  try {
    // The zone the index now records, so data files and index always agree.
    writer_.open(settings, storageIndex_.timeZone());
  } catch (const std::exception& e) {
    writer_.close();
    storageIndex_.close();
    legacyStorage_.Close();
    ui.showError(u"Failed to create the destination storage writer: " + fromUtf8(e.what()),
                 kCreateStorageCaption);
    return false;
  }

  if (!convertSources(ui)) {
    storageIndex_.close();
    legacyStorage_.Close();
    writer_.close();
    return false;
  }

  state_.store(static_cast<std::int32_t>(ConversionState::Running));
  storageIndex_.close();
  setResults(
      fromUtf8(fmt::format("{} syslog originators have been converted.\r\n", originatorCount_)));
  try {
    workerThread_ = std::thread(&ConversionJob::runWorker, this, request.defaultFacility, &ui);
  } catch (const std::system_error& e) {
    state_.store(static_cast<std::int32_t>(ConversionState::Idle));
    legacyStorage_.Close();
    writer_.close();
    ui.showError(u"Failed to start the conversion: " + fromUtf8(e.what()),
                 u"Converting Syslog Storage");
    return false;
  }
  return true;
}

bool ConversionJob::convertSources(ConversionUi& ui) {
  CSyslogSources sources(true, false, false, true);
  legacyStorage_.LoadSources(sources);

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
  for (const SyslogSource& source : snapshot) {
    syslog::Originator originator;
    originator.index = -1;
    originator.parser = 0;
    originator.id = source.IpStr;
    originator.name = source.Name;
    originator.enabled = true;
    try {
      syslog::SqliteDatabase connection = storageIndex_.openDatabase(true);
      storageIndex_.addOriginator(connection.get(), originator);
      storageIndex_.reload(connection.get());
    } catch (const std::exception& e) {
      ui.showError(fromUtf8(fmt::format("Failed to create originator {} / {}: {}", originator.id,
                                        originator.name, e.what())),
                   u"Converting Syslog Originators");
      return false;
    }
    for (std::int32_t id : idsByName[source.DisplayName()]) originatorOf_[id] = originator.index;
    ++originatorCount_;
  }
  return true;
}

void ConversionJob::runWorker(std::uint8_t defaultFacility, ConversionUi* ui) {
  MessageTransfer transfer(*this, legacyStorage_, writer_, originatorOf_, defaultFacility, tally_);
  transfer.run();
  ui->showResults(results());
}

}  // namespace migrel
