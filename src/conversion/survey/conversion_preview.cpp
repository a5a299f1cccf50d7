#include "conversion/survey/conversion_preview.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <set>

#include "conversion/destination/destination_contents.h"
#include "conversion/destination/destination_lock.h"
#include "conversion/destination/destination_name.h"
#include "conversion/destination/folder_overlap.h"
#include "model/printable_text.h"
#include "model/time_scale.h"
#include "platform/entry_kind.h"
#include "platform/folder_access.h"
#include "platform/free_space.h"
#include "platform/system_folder.h"
#include "sqlite/sqlite_error.h"
#include "text/utf8.h"
#include "writer/storage_layout.h"
#include "writer/storage_time.h"

namespace migrel {
namespace {

namespace fs = std::filesystem;

// Size of the destination, fitted to conversions of generated storages
// (within a few percent at 1 and 24 hours per file, 0.1 to 100 MB per file). A data file holds a
// message's text, four integers and two indexes where a bank holds its bytes,
// two integers and one index: the data files together take about 1.15 times
// the banks' size, plus some pages of each of its four trees per file. Each
// file keeps its write-ahead log, which grows to about the file's size until
// checkpoints bound it, and a 32 KiB shared-memory file.
constexpr double kDataPerBankByte = 1.15;
constexpr std::uint64_t kFileOverhead = 20 * 1024;
constexpr std::uint64_t kLogOverhead = 40 * 1024;
// Above this size the log no longer grows with the file, so large files cost relatively less.
constexpr std::uint64_t kLogLimit = 24 * 1024 * 1024;
constexpr std::uint64_t kSharedMemory = 32 * 1024;

// Spreads the data evenly over the files and adds log, page and shared-memory costs per file. For
// 100 MB of banks in 10 files the share is about 11.5 MB; with a log of nearly the same size each
// file takes about 23.1 MB, and all together about 231 MB.
std::uint64_t estimateDestination(std::uint64_t bankBytes, std::uint64_t files) {
  // No files means nothing to store, and the share below divides by this number.
  if (files == 0) return 0;
  const auto share = static_cast<std::uint64_t>(static_cast<double>(bankBytes) * kDataPerBankByte /
                                                static_cast<double>(files));
  return files *
         (share + kFileOverhead + std::min(share + kLogOverhead, kLogLimit) + kSharedMemory);
}

// The first existing folder on the way up from `path` (the current folder
// for a relative path without one).
fs::path nearestExisting(fs::path path) {
  std::error_code ec;
  path = fs::absolute(path, ec);
  while (!path.empty() && !fs::exists(path, ec)) {
    // A root is its own parent; without this exit the loop would never end when even the root
    // cannot be found.
    if (path == path.parent_path()) break;
    path = path.parent_path();
  }
  return path;
}

DestinationPreview lookAtDestination(const fs::path& destination, const fs::path& source) {
  DestinationPreview preview;
  preview.overlapsSource = foldersOverlap(source, destination);
  // A system folder is refused before anything walks the whole of it.
  preview.systemFolder = migrel::systemFolderRefusal(destination);
  if (!preview.systemFolder.empty()) {
    preview.state = DestinationPreview::State::SystemFolder;
    return preview;
  }
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(destination, ec);
  if (!fs::exists(status)) return preview;
  if (!fs::is_directory(fs::status(destination, ec))) {
    preview.state = DestinationPreview::State::NotAFolder;
    return preview;
  }
  // Counted as the conversion counts what it would delete, with what would
  // stop it.
  // The lock file of a run is left out as the start leaves it out; an entry
  // of its name that is no file is looked into as the start's --force would
  // remove it.
  const bool lockIsFile = migrel::entryKindOf(destination / DestinationLock::kFileName, false) ==
                          migrel::EntryKind::RegularFile;
  const DestinationContents contents =
      inspectDestination(destination, lockIsFile ? DestinationLock::kFileName : "");
  preview.entries = contents.topEntries;
  preview.bytes = contents.bytes;
  preview.foreignRefusal = contents.foreignCount > 0 ? foreignEntriesRefusal(contents) : "";
  preview.obstaclesRefusal = obstaclesRefusal(contents, false);
  preview.obstaclesWithForce = obstaclesRefusal(contents, true);
  preview.state =
      preview.entries == 0 ? DestinationPreview::State::Empty : DestinationPreview::State::NotEmpty;
  return preview;
}

// The data files the writer would create: one per period of `hoursPerFile`
// local hours that holds a convertible message. `stopRequested`, when
// given, is asked for each data file; true ends the plan there.
void planLayout(const LegacySurvey& survey, const date::time_zone& zone, int hoursPerFile,
                const std::function<bool()>& stopRequested, LayoutPreview& layout) {
  std::set<std::int32_t> periods;
  for (const LegacyBankSurvey& bank : survey.banks) {
    if (bank.rows == 0 || !bank.problem.empty()) continue;
    BankTimeCursor cursor(bank.file, survey.live);
    if (!cursor.valid()) continue;
    for (std::int64_t tick = cursor.next(0); tick >= 0;) {
      if (stopRequested && stopRequested()) return;
      const std::int64_t time = migrel::toStorageTime(tick);
      const std::int32_t hour = migrel::localHourOf(time, zone);
      const auto period =
          static_cast<std::int32_t>(migrel::floorDiv(hour, hoursPerFile) * hoursPerFile);
      periods.insert(period);
      // The first tick whose storage time reaches the next period.
      const std::int64_t end = migrel::localHourToUtc(period + hoursPerFile, zone);
      std::int64_t nextTick = migrel::toLegacyTime(end);
      if (nextTick <= tick) nextTick = tick + 1;
      tick = cursor.next(nextTick);
    }
  }
  for (const std::int32_t period : periods) {
    ++layout.filesPerDay[migrel::dayFolderName(
        static_cast<std::int32_t>(migrel::floorDiv(period, 24)))];
  }
  layout.dataFiles = periods.size();
  layout.dayFolders = layout.filesPerDay.size();
}

void addStartRefusals(ConversionPreview& preview) {
  const DestinationPreview& destination = preview.destination;
  auto refuse = [&](std::string caption, std::string message, std::vector<std::string> details) {
    if (preview.refusals.empty()) {
      preview.refusals.push_back({std::move(caption), std::move(message), std::move(details)});
    }
  };
  // The start's first refusal: a name that cannot be the destination's.
  if (const std::string problem = destinationNameProblem(preview.request.destination);
      !problem.empty()) {
    refuse("Destination Storage Folder", kDestinationNameRefusal, {problem});
  }
  if (!destination.systemFolder.empty()) {
    refuse("Destination Storage Folder", kSystemFolderRefusal, {destination.systemFolder});
  }
  if (destination.overlapsSource) {
    refuse("Destination Storage Folder",
           "The destination storage folder must not be the source storage folder, lie inside it "
           "or contain it.",
           {overlapWithSource(preview.request.source, preview.request.destination)});
  }
  // The same identity check as the start's: another name of the source
  // (a bind mount, a link) is no destination.
  std::error_code exists;
  if (destination.systemFolder.empty() && fs::exists(preview.request.destination, exists)) {
    const std::string where =
        findSourceInDestination(preview.request.source, preview.request.destination);
    if (!where.empty()) {
      refuse("Destination Storage Folder",
             "The destination storage folder must not be the source storage folder, lie inside "
             "it or contain it.",
             {where});
    }
  }
  if (!preview.source.openFailure.empty()) {
    refuse("Opening Source Storage Folder", "Failed to open the syslog storage folder.",
           {preview.source.openFailure});
  }
  const std::string where = migrel::toUtf8(preview.request.destination);
  if (destination.state == DestinationPreview::State::NotAFolder ||
      (destination.state == DestinationPreview::State::NotEmpty &&
       !migrel::mayChangeEntries(preview.request.destination))) {
    refuse("Destination Storage Folder",
           "Failed to create the destination storage folder: the folder already exists and is "
           "not empty.",
           {destination.state == DestinationPreview::State::NotAFolder
                ? where + " is not a folder"
                : where + " cannot be emptied: no permission to remove its entries"});
  }
  if (destination.state == DestinationPreview::State::NotEmpty && !preview.request.force &&
      !destination.foreignRefusal.empty()) {
    refuse("Destination Storage Folder", destination.foreignRefusal, {});
  }
  // The same inspection as the start's: what would stop the emptying
  // half-way refuses it before it begins.
  const std::string& obstacles =
      preview.request.force ? destination.obstaclesWithForce : destination.obstaclesRefusal;
  if (destination.state == DestinationPreview::State::NotEmpty && !obstacles.empty()) {
    refuse("Destination Storage Folder", obstacles, {});
  }
  if (destination.state == DestinationPreview::State::Missing) {
    const fs::path parent = nearestExisting(preview.request.destination);
    std::error_code ec;
    if (!fs::is_directory(parent, ec) || !migrel::mayChangeEntries(parent)) {
      refuse("Creating Destination Storage Folder",
             "Failed to create the destination storage folder.",
             {fmt::format("{} cannot be created in {}", where, migrel::toUtf8(parent))});
    }
  }
  if (preview.plan.failsAt) {
    const PlannedOriginator& o = preview.plan.originators[*preview.plan.failsAt];
    const std::string id = migrel::printableText(o.id);
    const std::string name = migrel::printableText(o.name);
    refuse("Converting Syslog Originators",
           fmt::format("Failed to create originator {} / {}: Failed to add originator: {} / {}. {}",
                       id, name, id, name, migrel::sqliteErrorText(SQLITE_CONSTRAINT)),
           {sameAddressHint()});
  }
}

}  // namespace

std::int64_t ConversionPreview::unknownSourceMessages() const {
  std::int64_t total = 0;
  for (const auto& [id, count] : unknownSources) total += count;
  return total;
}

std::int64_t ConversionPreview::unreadableMessages() const {
  std::int64_t total = 0;
  for (const LegacyBankSurvey& bank : source.banks) total += bank.before1601 + bank.beyondRange;
  return total;
}

// Each condition is tested on its own, so one bank can add several lines.
std::vector<std::string> ConversionPreview::shortfalls() const {
  std::vector<std::string> found;
  if (const std::int64_t n = unknownSourceMessages(); n > 0) {
    found.push_back(
        fmt::format("{} messages come from source Ids that are not in the Sources "
                    "table; they would be reported as from an unknown originator",
                    n));
  }
  for (const LegacyBankSurvey& bank : source.banks) {
    const std::string name = bank.file.filename().string();
    if (!bank.problem.empty()) found.push_back(fmt::format("{}: {}", name, bank.problem));
    if (bank.before1601 > 0) {
      found.push_back(
          fmt::format("{}: {} messages are dated before 1601; the conversion never "
                      "reads them",
                      name, bank.before1601));
    }
    if (bank.beyondRange > 0) {
      found.push_back(
          fmt::format("{}: {} messages are dated beyond the times a message "
                      "reference can carry; they cannot be converted",
                      name, bank.beyondRange));
    }
    // The counters are compared only for a bank without a problem and with a known count. Counters
    // saying 100 against 95 rows, 3 before 1601 and none beyond the range give 100 against 98,
    // which is reported.
    if (bank.problem.empty() && bank.counted >= 0 &&
        bank.counted != bank.rows + bank.before1601 + bank.beyondRange) {
      found.push_back(
          fmt::format("{}: its counters say {} messages but it holds {}; the check "
                      "after the conversion would report the difference",
                      name, bank.counted, bank.rows + bank.before1601 + bank.beyondRange));
    }
  }
  // A negative freeBytes means the free space is unknown, and the test is skipped. What the
  // destination holds now counts as available because the conversion would delete it: a need of
  // 231 MB fits 200 MB free plus 50 MB of old contents.
  if (layout.freeBytes >= 0 &&
      static_cast<std::int64_t>(layout.estimatedBytes) >
          layout.freeBytes + static_cast<std::int64_t>(destination.bytes)) {
    found.push_back(fmt::format("the destination needs about {} bytes, but only {} are free",
                                layout.estimatedBytes, layout.freeBytes + destination.bytes));
  }
  return found;
}

ConversionPreview previewConversion(const PreviewRequest& request) {
  ConversionPreview preview;
  preview.request = request;
  // Asked between the steps; once true, it stays so.
  const std::function<bool()> stopped = [&preview, &request] {
    if (!preview.stopped && request.stopRequested) preview.stopped = request.stopRequested();
    return preview.stopped;
  };
  preview.destination = lookAtDestination(request.destination, request.source);
  // Never read inside the destination's own tree when it overlaps: nothing
  // would run, and the answer is already known.
  preview.source = surveyLegacyStorage(request.source, stopped, request.live);
  if (stopped()) return preview;
  preview.plan = planOriginators(preview.source.sources, request.mergeSameAddress);

  std::set<std::int64_t> mapped;
  for (const PlannedOriginator& o : preview.plan.originators) {
    mapped.insert(o.sourceIds.begin(), o.sourceIds.end());
  }
  for (const LegacyBankSurvey& bank : preview.source.banks) {
    for (const auto& [id, count] : bank.rowsBySource) {
      if (!mapped.count(id)) preview.unknownSources[id] += count;
    }
  }

  if (request.zone != nullptr) {
    planLayout(preview.source, *request.zone, request.hoursPerFile, stopped, preview.layout);
    if (stopped()) return preview;
  }
  std::uint64_t sourceBytes = 0;
  for (const LegacyBankSurvey& bank : preview.source.banks) sourceBytes += bank.bytes;
  preview.layout.estimatedBytes = estimateDestination(sourceBytes, preview.layout.dataFiles);
  preview.layout.spaceOn = nearestExisting(request.destination);
  std::error_code ec;
  if (const auto available = migrel::availableBytes(preview.layout.spaceOn, ec)) {
    preview.layout.freeBytes = static_cast<std::int64_t>(*available);
  }

  addStartRefusals(preview);
  return preview;
}

}  // namespace migrel
