// The record a conversion leaves in its destination when it ends: a small
// text file of our own, "migrel.state", beside storage.index, which the 6.2
// server does not read. Its absence while the destination's lock file
// (destination_lock.h) is left behind means the conversion into it was
// interrupted (killed, or its machine stopped) before it ended.
//
// Format: UTF-8 lines "key=value", in any order; the first key is "format",
// whose value is the version of the format (1). Readers ignore keys they do
// not know, so that later versions can add keys (a record of progress) without
// breaking older readers. Keys of format 1:
//   format    1
//   outcome   finished | canceled | stopped-on-errors
//   ended     the UTC time the conversion ended, "YYYY-MM-DDTHH:MM:SSZ"
//   messages  the messages converted into the destination
//   check     passed | failed | skipped (the read-back after the run)
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/file_system.h"

namespace migrel {

// Files of the destination whose name starts with this are this program's
// own (the record, its file beside it while replaced): never foreign.
inline constexpr char kOwnFilePrefix[] = "migrel.";

struct DestinationRecord {
  static constexpr const char* kFileName = "migrel.state";
  static constexpr int kFormat = 1;

  int format = kFormat;
  std::string outcome;
  std::string ended;
  std::int64_t messages = 0;
  std::string check;

  // The file's text: one "key=value\n" line per key, "format" first.
  std::string text() const;
  // The record of `text`; none when it holds no "format" line with a
  // positive number. Unknown keys and lines without "=" are ignored; a
  // missing key keeps its default.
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
