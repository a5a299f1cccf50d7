// Whether a conversion may go on into a destination it wrote earlier
// (`migrel convert --continue`, and the dialogs' question): the record it
// left, the storage index's originators, and the source it was read from.
// Each check reads only; each refusal is one line naming what does not fit.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "conversion/destination/destination_record.h"

namespace migrel {

class CZRStorage;
class StorageIndex;
struct OriginatorPlan;

// The record of `destination` when a conversion may go on from it: format 2
// or later, with its settings and a progress, and no conversion writing into
// the folder now (not looked at when `lockedHere`: the caller holds its
// lock). Otherwise none, and `refusal` says why.
std::optional<DestinationRecord> continuableRecord(const std::filesystem::path& destination,
                                                   std::string& refusal, bool lockedHere = false);

// The originators of `plan` (the source's sources now) as the index holds
// them: each planned originator must be in the index under its address
// with its name. `originatorOf` maps every source Id to its index; `added`
// lists the planned originators the index lacks (sources new since the
// index was made), in plan order. Empty when they fit; otherwise the
// refusal naming the first that does not.
std::string matchOriginators(const OriginatorPlan& plan, const StorageIndex& index,
                             std::map<std::int64_t, std::int32_t>& originatorOf,
                             std::vector<std::size_t>& added);

// Whether `source` (open; at `sourceFolder`) is the storage `progress` was
// read from: the last message converted from each bank must be there, at
// its time, with the same content as a message of the originators of
// `originatorOf` and `defaultFacility`. Maintenance of the 5.x server
// deletes the oldest messages, never the newest, so a copy of the storage
// elsewhere, or the same storage with messages added since, fits. Empty when
// it does; otherwise the refusal naming the bank file.
std::string sourceMismatch(CZRStorage& source, const std::filesystem::path& sourceFolder,
                           const ConversionProgress& progress,
                           const std::map<std::int64_t, std::int32_t>& originatorOf,
                           std::uint8_t defaultFacility);

// What a conversion from `source` into `destination` going on where the last
// one stopped would find.
struct ContinueAssessment {
  bool possible = false;
  std::string refusal;         // why not, when not
  std::int64_t converted = 0;  // messages the destination holds by its record
  // Messages the source holds now by its banks' counters (-1: unknown);
  // more than `converted` after a finished conversion: the source has grown.
  std::int64_t sourceMessages = -1;
  std::optional<DestinationRecord> record;
};

// Runs every check above (opening the source and the index to read them);
// for a front end that asks before it starts.
ContinueAssessment assessContinue(const std::filesystem::path& source,
                                  const std::filesystem::path& destination);

}  // namespace migrel
