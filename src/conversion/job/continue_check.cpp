#include "conversion/job/continue_check.h"

#include <fmt/format.h>

#include <limits>

#include "conversion/destination/destination_lock.h"
#include "conversion/source/originator_plan.h"
#include "conversion/source/source_open.h"
#include "conversion/transfer/batch_reader.h"
#include "index/storage_index.h"
#include "legacy/czr_storage_sqlite.h"
#include "model/printable_text.h"
#include "text/utf8.h"

namespace migrel {

namespace fs = std::filesystem;

std::optional<DestinationRecord> continuableRecord(const fs::path& destination,
                                                   std::string& refusal, bool lockedHere) {
  refusal.clear();
  const std::string folder = toUtf8(destination);
  if (!lockedHere &&
      DestinationLock::look(destination).state == DestinationLock::Look::State::Held) {
    refusal = fmt::format("{}: a conversion is writing into it now.", folder);
    return std::nullopt;
  }
  std::string problem;
  std::optional<DestinationRecord> record = readDestinationRecord(destination, problem);
  if (!problem.empty()) {
    refusal = problem + ".";
    return std::nullopt;
  }
  if (!record) {
    refusal = fmt::format(
        "{}: holds no record of a conversion ({}); it was not converted by this program, or its "
        "conversion was stopped before it began to convert messages. Convert it without "
        "--continue.",
        folder, DestinationRecord::kFileName);
    return std::nullopt;
  }
  if (record->hoursPerFile == 0 || !record->progress) {
    refusal = fmt::format(
        "{}: its record ({}, format {}) holds no progress to go on from; it was written by an "
        "older version. Convert it without --continue.",
        folder, DestinationRecord::kFileName, record->format);
    return std::nullopt;
  }
  return record;
}

std::string matchOriginators(const OriginatorPlan& plan, const StorageIndex& index,
                             std::map<std::int64_t, std::int32_t>& originatorOf,
                             std::vector<std::size_t>& added) {
  originatorOf.clear();
  added.clear();
  if (plan.failsAt) {
    const PlannedOriginator& taken = plan.originators[*plan.failsAt];
    return fmt::format(
        "The syslog source {} / {} shares its address with another one; the destination was "
        "converted with them apart, which is not possible.",
        printableText(taken.id), printableText(taken.name));
  }
  const auto& byId = index.originatorsById();
  for (std::size_t i = 0; i < plan.originators.size(); ++i) {
    const PlannedOriginator& planned = plan.originators[i];
    const auto found = byId.find(planned.id);
    if (found == byId.end()) {
      added.push_back(i);
      continue;
    }
    if (found->second->name != planned.name) {
      return fmt::format(
          "The syslog source {} is named \"{}\" in the source storage, but its originator in "
          "the destination's {} is named \"{}\": the destination was converted from another "
          "storage, or the source was renamed since.",
          printableText(planned.id), printableText(planned.name), StorageIndex::kFileName,
          printableText(found->second->name));
    }
    for (const std::int64_t id : planned.sourceIds) originatorOf[id] = found->second->index;
  }
  return {};
}

std::string sourceMismatch(CZRStorage& source, const fs::path& sourceFolder,
                           const ConversionProgress& progress,
                           const std::map<std::int64_t, std::int32_t>& originatorOf,
                           std::uint8_t defaultFacility) {
  for (int bank = 0; bank < ConversionProgress::kBanks; ++bank) {
    const ConversionProgress::BankMark& mark = progress.lastOfBank[bank];
    if (!mark.any) continue;
    const std::string file = toUtf8(sourceFolder / CZRStorageSQLITE::kBankNames[bank]);
    const std::int64_t ref = LegacyRefOf(mark.time, bank);
    LegacyMessageBatch found;
    std::string text;
    const bool read = source.GetMessages({ref}, 1, false, &found) == 0 && found.size() == 1 &&
                      source.AppendMessageBytes(ref, text) == 0;
    const auto originator = read ? originatorOf.find(found.front()->source) : originatorOf.end();
    if (originator == originatorOf.end() ||
        convertedDigestOf(text, static_cast<std::uint8_t>(bank), originator->second,
                          defaultFacility) != mark.digest) {
      return fmt::format(
          "{}: does not hold the message last converted from it into the destination (5.x "
          "reference {}): the destination was converted from another storage.",
          file, ref);
    }
  }
  return {};
}

ContinueAssessment assessContinue(const fs::path& source, const fs::path& destination) {
  ContinueAssessment assessment;
  assessment.record = continuableRecord(destination, assessment.refusal);
  if (!assessment.record) return assessment;
  const DestinationRecord& record = *assessment.record;
  assessment.converted = record.progress->converted();
  CZRStorageSQLITE legacy;
  if (const std::string failure = openSourceStorage(legacy, source); !failure.empty()) {
    assessment.refusal = failure;
    return assessment;
  }
  const OriginatorPlan plan = planOriginators(readSources(legacy), record.mergeSameAddress);
  StorageIndex index;
  std::map<std::int64_t, std::int32_t> originatorOf;
  std::vector<std::size_t> added;
  try {
    index.open(destination);
    assessment.refusal = matchOriginators(plan, index, originatorOf, added);
  } catch (const std::exception& e) {
    assessment.refusal = fmt::format("{}: {}", toUtf8(destination / StorageIndex::kFileName),
                                     printableText(e.what()));
  }
  assessment.sourceMessages = countSourceMessages(legacy);
  if (assessment.refusal.empty()) {
    assessment.refusal = sourceMismatch(legacy, source, *record.progress, originatorOf,
                                        static_cast<std::uint8_t>(record.defaultFacility));
  }
  legacy.Close();
  assessment.possible = assessment.refusal.empty();
  return assessment;
}

}  // namespace migrel
