// The day folder a writer files messages into, and the period of a local hour
// inside it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "platform/file_system.h"
#include "platform/held_folder.h"
#include "writer/paths_in_use.h"

namespace migrel {

class DayFolder {
 public:
  // `paths` (not owned) receives the folder in use, for retention; folders
  // and hpf files are created through `files` (not owned).
  explicit DayFolder(PathsInUse& paths, FileSystem& files = FileSystem::standard())
      : paths_(paths), files_(files) {}

  // Sets the storage folder and the hours per file of folders created from
  // now on, and the storage folder as held (not owned; may be null); leaves
  // the current folder.
  void configure(const std::filesystem::path& storageFolder, std::uint8_t hoursPerFile,
                 const HeldFolder* held = nullptr);

  // Makes day `day`'s folder (storage folder / "YYYY-MM-DD") the current one;
  // nothing when it already is. An existing folder keeps the hours per file
  // of its hpf file; a missing one is created (one level) with an hpf file of
  // the configured value, read back so that a failed write gives 24. An
  // entry of that name that is not a folder (a symbolic link, also one put
  // there right after the creation) is neither read nor written through: it
  // becomes current with the configured hours per file, and the opening of
  // a data file in it (DataFile::open) refuses it, naming it. So is every
  // day folder once the held storage folder is no longer at its path: it is
  // neither looked at nor created. Logs
  // "[Writer] Folder has been opened|created (hpf={}): {}" at debug level.
  // False, with no folder current, when the folder cannot be created
  // ("Failed to create folder: {}. Error {}: {}").
  bool enter(std::int32_t day);

  // No folder is current afterwards; its hours per file are the configured.
  void leave();

  // The day of local hour number `hour`: floor(hour / 24).
  static std::int32_t dayOf(std::int32_t hour);

  // First local hour of the period holding `hour` in a folder of its day
  // with `hoursPerFile`. Periods are counted from the day's midnight, so a
  // folder whose hours per file does not divide 24 still starts no period on
  // the day before; for the divisors of 24 this is `hour` rounded down to a
  // multiple.
  static std::int32_t periodStart(std::int32_t hour, std::uint8_t hoursPerFile);
  // The same with the current folder's hours per file.
  std::int32_t periodStart(std::int32_t hour) const { return periodStart(hour, hoursPerFile_); }

  const std::optional<std::int32_t>& day() const { return day_; }
  // Empty when no folder is current.
  const std::filesystem::path& path() const { return path_; }
  std::uint8_t hoursPerFile() const { return hoursPerFile_; }

 private:
  PathsInUse& paths_;
  FileSystem& files_;
  std::filesystem::path storageFolder_;
  const HeldFolder* held_ = nullptr;
  std::uint8_t configuredHoursPerFile_ = 24;
  std::optional<std::int32_t> day_;
  std::filesystem::path path_;
  std::uint8_t hoursPerFile_ = 24;
};

}  // namespace migrel
