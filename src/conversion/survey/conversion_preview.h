// The dry run of a conversion: what `convert` would do with the same request,
// worked out without writing anything anywhere.
#pragma once

#include <date/tz.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "conversion/source/originator_plan.h"
#include "conversion/survey/legacy_survey.h"

namespace migrel {

struct PreviewRequest {
  std::filesystem::path source;
  std::filesystem::path destination;
  int hoursPerFile = 24;
  const date::time_zone* zone = nullptr;
  bool mergeSameAddress = false;
  // Whether an existing destination holding entries a storage does not hold
  // would be emptied (convert --force) instead of refused.
  bool force = false;
  // Read the source as convert --live would (surveyLegacyStorage's `live`).
  bool live = false;
  // Asked between the steps (before each bank, each data file of the
  // layout): true ends the preview there, incomplete. Empty: never.
  std::function<bool()> stopRequested;
};

// One reason the conversion would not start, worded as the start shows it.
struct StartRefusal {
  std::string caption;
  std::string message;
  std::vector<std::string> details;  // further lines: why, and the way forward
};

struct DestinationPreview {
  enum class State { Missing, Empty, NotEmpty, NotAFolder, SystemFolder };
  State state = State::Missing;
  std::uint64_t entries = 0;  // entries directly inside (NotEmpty)
  std::uint64_t bytes = 0;    // bytes of the files below it (NotEmpty)
  bool overlapsSource = false;
  // Why it is a system folder that is never emptied (State::SystemFolder:
  // then it is not looked into), else empty.
  std::string systemFolder;
  // The refusals its contents bring (empty when none): its foreign entries,
  // what would stop its emptying without and with --force.
  std::string foreignRefusal;
  std::string obstaclesRefusal;
  std::string obstaclesWithForce;
};

struct LayoutPreview {
  std::uint64_t dayFolders = 0;
  std::uint64_t dataFiles = 0;
  std::map<std::string, std::uint64_t> filesPerDay;  // day folder name -> data files
  std::uint64_t estimatedBytes = 0;                  // of the destination after the conversion
  std::filesystem::path spaceOn;  // the existing folder whose file system was asked
  std::int64_t freeBytes = -1;    // available there; -1 when unknown
};

struct ConversionPreview {
  PreviewRequest request;
  LegacySurvey source;
  OriginatorPlan plan;
  // Convertible messages whose source Id no originator stands for, by Id.
  std::map<std::int64_t, std::int64_t> unknownSources;
  LayoutPreview layout;
  DestinationPreview destination;
  // Empty when the conversion would start; otherwise the first refusal in
  // the order the start meets them.
  std::vector<StartRefusal> refusals;
  // The request's stopRequested ended the preview early: nothing in it is
  // whole.
  bool stopped = false;

  std::int64_t unknownSourceMessages() const;
  std::int64_t unreadableMessages() const;  // times before 1601 or beyond the reference range
  // Problems that would leave messages unconverted or reported; empty when
  // every message would be converted.
  std::vector<std::string> shortfalls() const;
};

// Works out the preview. Reads the source storage and looks at the
// destination; creates, changes and removes nothing. Ends early, with
// `stopped`, when the request's stopRequested says so.
ConversionPreview previewConversion(const PreviewRequest& request);

}  // namespace migrel
