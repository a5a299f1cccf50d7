// ConversionJob::continueDestination: a destination an earlier conversion of
// the same source left, checked and brought back to its last checkpoint, so
// that the run goes on from there instead of starting again.
#include <fmt/format.h>

#include <exception>
#include <string>

#include "conversion/destination/destination_rewind.h"
#include "conversion/job/continue_check.h"
#include "conversion/job/conversion_job.h"
#include "conversion/job/job_storages.h"
#include "conversion/job/progress_line.h"
#include "conversion/job/start_captions.h"
#include "conversion/verify/destination_verify.h"
#include "model/printable_text.h"
#include "model/time_zone.h"
#include "text/utf8.h"

namespace migrel {

namespace fs = std::filesystem;

namespace {

constexpr char kCannotContinue[] =
    "The conversion cannot go on into the destination storage folder.";

// "hours per file 6" and the like, for a setting that differs.
std::string settingDifference(const char* name, const std::string& recorded,
                              const std::string& asked) {
  return fmt::format(
      "The destination was converted with {} {}; this run asks for {}. A conversion goes on "
      "with the settings it began with.",
      name, recorded, asked);
}

}  // namespace

bool ConversionJob::continueDestination(const ConversionRequest& request, ConversionUi& ui) {
  const fs::path& destination = request.destinationFolder;
  auto refuse = [&ui](const std::string& why) {
    ui.showError(fromUtf8(std::string(kCannotContinue) + "\n" + why), kDestinationCaption);
    return false;
  };
  // Refused before the lock is taken, nothing is touched (not even a lock
  // file a killed run left).
  std::string refusal;
  if (!continuableRecord(destination, refusal)) return refuse(refusal);
  fs::path lockEntry;
  if (const std::error_code error = lock_.acquire(destination, lockEntry, false)) {
    if (error == lockHeldError()) {
      return refuse(fmt::format("Another conversion into this folder is running (process {}).",
                                lock_.holder()));
    }
    return refuse(fmt::format("{}: {}", toUtf8(lockEntry), error.message()));
  }
  // Read again under the lock: nobody writes it from here on.
  const std::optional<DestinationRecord> record = continuableRecord(destination, refusal, true);
  if (!record) return refuse(refusal);

  // The settings the caller took from the record (a front end that asked
  // for others has refused them already).
  const std::string zone = request.storageZone != nullptr
                               ? request.storageZone->name()
                               : std::string(migrel::machineTimeZone()->name());
  const int hours = hoursPerFileFor(request.hoursPerFileItem);
  if (record->hoursPerFile != hours) {
    return refuse(settingDifference("hours per file", std::to_string(record->hoursPerFile),
                                    std::to_string(hours)));
  }
  if (record->timeZone != zone) {
    return refuse(settingDifference("time zone", record->timeZone, zone));
  }
  if (record->defaultFacility != request.defaultFacility) {
    return refuse(settingDifference("default facility", std::to_string(record->defaultFacility),
                                    std::to_string(request.defaultFacility)));
  }
  if (record->mergeSameAddress != request.mergeSameAddress) {
    return refuse(settingDifference("sources sharing an address",
                                    record->mergeSameAddress ? "merged" : "apart",
                                    request.mergeSameAddress ? "merged" : "apart"));
  }
  settings_.timeZone = record->timeZone;
  if (!holdDestination(destination, ui)) return false;

  StorageIndex& index = storages_->index;
  std::vector<std::size_t> added;
  try {
    index.open(destination);
  } catch (const std::exception& e) {
    return refuse(fmt::format("{}: {}", toUtf8(destination / StorageIndex::kFileName),
                              printableText(e.what())));
  }
  if (index.timeZoneName() != record->timeZone || index.timeZone() == nullptr) {
    return refuse(fmt::format("{}: its time zone is {}, its record's {}.",
                              toUtf8(destination / StorageIndex::kFileName), index.timeZoneName(),
                              record->timeZone));
  }
  indexWritten_.zone = index.timeZoneName();
  if (const std::string mismatch = matchOriginators(storages_->plan, index, originatorOf_, added);
      !mismatch.empty()) {
    return refuse(mismatch);
  }
  const ConversionProgress& progress = *record->progress;
  if (const std::string mismatch = sourceMismatch(storages_->legacy, request.sourceFolder, progress,
                                                  originatorOf_, request.defaultFacility);
      !mismatch.empty()) {
    return refuse(mismatch);
  }
  if (stoppedDuringStart(ui, "Canceled before anything was changed.")) return false;

  // What the earlier run wrote after its last checkpoint goes.
  KeySequence keys;
  keys.restore(progress.keys);
  const RewindOutcome rewound = rewindDataFiles(destination, *index.timeZone(), keys.lastKey(),
                                                progress.openFile, progress.openFileRows, files_);
  if (!rewound.problem.empty()) {
    return refuse(rewound.problem +
                  "\nNothing was converted after it. Convert the storage again without "
                  "--continue.");
  }
  // What the read-back after the run takes as there before it.
  continued_ = ContinuedContent();
  continued_.sumBefore = progress.writtenSum - progress.lostSum;
  if (!rewound.lastFile.empty()) {
    const std::optional<EarlyVerifiedFile> carried = verifyDataFileEarly(rewound.lastFile);
    if (!carried) {
      return refuse(fmt::format("{}: cannot be read back.", toUtf8(rewound.lastFile)));
    }
    continued_.carriedFile = rewound.lastFile;
    continued_.carriedSum = carried->content.sum;
  }
  if (!addNewOriginators(added, ui)) return false;
  // The results line names those added; the summary counts them all.
  addedOriginators_ = originatorCount_;
  originatorCount_ = index.originators().size();
  for (const auto& originator : index.originators()) {
    indexWritten_.originators.push_back({originator->index, originator->id, originator->name});
  }
  resumeFrom_ = progress;
  progress_ = progress;
  continuedFrom_ = progress.converted();
  return true;
}

bool ConversionJob::addNewOriginators(const std::vector<std::size_t>& added, ConversionUi& ui) {
  if (added.empty()) return true;
  StorageIndex& index = storages_->index;
  const OriginatorPlan& plan = storages_->plan;
  std::vector<migrel::Originator> originators(added.size());
  for (std::size_t i = 0; i < added.size(); ++i) {
    originators[i].index = -1;
    originators[i].id = plan.originators[added[i]].id;
    originators[i].name = plan.originators[added[i]].name;
    originators[i].enabled = true;
  }
  std::size_t done = 0;
  std::exception_ptr failure;
  try {
    migrel::SqliteDatabase connection = index.openDatabase(true);
    done = index.addOriginators(connection.get(), originators, failure);
    if (done > 0) index.reload(connection.get());
  } catch (...) {
    failure = std::current_exception();
  }
  for (std::size_t i = 0; i < done; ++i) {
    const PlannedOriginator& planned = plan.originators[added[i]];
    for (const std::int64_t id : planned.sourceIds) originatorOf_[id] = originators[i].index;
    ++originatorCount_;
    if (!planned.mergedNames.empty()) {
      mergedLines_ += fromUtf8(mergedOriginatorLine(planned)) + u"\r\n";
    }
  }
  if (!failure) return true;
  showOriginatorFailure(failure, originators[std::min(done, originators.size() - 1)], false, ui);
  return false;
}

}  // namespace migrel
