// The record a conversion keeps in its destination: a small text file of our
// own, "migrel.state", beside storage.index, which the 6.2 server does not
// read. It is written once the index and its originators are in place, again
// at each checkpoint of the run (how far the messages are on disk), and when
// the run ends. A record whose outcome is "converting" while the
// destination's lock file (destination_lock.h) is left behind, or no record
// with the lock file left, means the conversion into it was interrupted
// (killed, or its machine stopped) before it ended; `migrel convert
// --continue` goes on from its progress.
//
// Format: UTF-8 lines "key=value", in any order; the first key is "format",
// whose value is the version of the format (2). Readers ignore keys they do
// not know, so that later versions can add keys without breaking older
// readers. Keys of format 1:
//   format    2 (1 for records without the keys below)
//   outcome   converting | finished | canceled | stopped-on-errors
//   ended     the UTC time the conversion ended, "YYYY-MM-DDTHH:MM:SSZ"
//             (of a record "converting": the time of its checkpoint)
//   messages  the messages converted into the destination
//   check     passed | failed | skipped (the read-back after the run); empty
//             while converting
// Keys added by format 2: the settings the storage was converted with, which
// a continued run takes over --
//   source            the 5.x storage folder read (UTF-8), for the reader only
//   hours-per-file    1..24
//   time-zone         the zone of the layout (IANA name)
//   default-facility  0..23
//   merge-same-address  0 | 1
// -- and the progress (conversion_progress.h), whose lines begin with
// "next-start".
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "conversion/destination/conversion_progress.h"
#include "platform/file_system.h"

namespace migrel {

// Files of the destination whose name starts with this are this program's
// own (the record, its file beside it while replaced): never foreign.
inline constexpr char kOwnFilePrefix[] = "migrel.";

struct DestinationRecord {
  static constexpr const char* kFileName = "migrel.state";
  static constexpr int kFormat = 2;
  // The outcome of a record written while the run goes on.
  static constexpr const char* kConverting = "converting";
  // The outcome of a conversion that read its whole source.
  static constexpr const char* kFinished = "finished";

  int format = kFormat;
  std::string outcome;
  std::string ended;
  std::int64_t messages = 0;
  std::string check;
  // The settings (format 2; absent from older records: 0 and empty).
  std::string source;
  int hoursPerFile = 0;
  std::string timeZone;
  int defaultFacility = -1;
  bool mergeSameAddress = false;
  std::optional<ConversionProgress> progress;

  // The file's text: one "key=value\n" line per key, "format" first; the
  // settings and progress lines only when the record has settings.
  std::string text() const;
  // The record of `text`; none when it holds no "format" line with a
  // positive number. Unknown keys and lines without "=" are ignored; a
  // missing key keeps its default. A progress line that does not parse
  // drops the whole progress (a continue then refuses the record).
  static std::optional<DestinationRecord> parse(std::string_view text);
};

// Writes `record` as `folder`'s record through `files` (replaceFile: never
// seen half-written), beneath the folder as held when `held` (not owned;
// may be null) is given (replaceFileBelow: never through a link that took
// the folder's place).
std::error_code writeDestinationRecord(FileSystem& files, const std::filesystem::path& folder,
                                       const DestinationRecord& record,
                                       const HeldFolder* held = nullptr);

// "Failed to write the record of the conversion <folder>/migrel.state: <error>".
std::string destinationRecordFailure(const std::filesystem::path& folder,
                                     const std::error_code& error);

// The record of `folder`: none when there is no such file. `problem` names
// a file that is there but cannot be read or parsed (then also none).
std::optional<DestinationRecord> readDestinationRecord(const std::filesystem::path& folder,
                                                       std::string& problem);

}  // namespace migrel
