// What lies below a 6.2 storage folder besides storage.index:
//
//   <root>/YYYY-MM-DD/             day folder: the local date its periods start on
//   <root>/YYYY-MM-DD/hpf          hours per file of that folder, decimal ASCII ("24")
//   <root>/YYYY-MM-DD/YYYY-MM-DD-HH.zrd        data file of the period starting at HH
//   <root>/YYYY-MM-DD/YYYY-MM-DD-HH.zrd-wal    its write-ahead log  (kept when closed)
//   <root>/YYYY-MM-DD/YYYY-MM-DD-HH.zrd-shm    its shared-memory index while it is open
//                                              (removed when the writer closes the file)
//
// Other programs read storages by these names, so every name and pattern here
// is part of the on-disk format.
#pragma once

#include <date/tz.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/file_system.h"
#include "platform/held_folder.h"

namespace migrel {

// Name of the per-folder file holding its hours per file.
inline constexpr const char* kHoursPerFileName = "hpf";
// Hours per file assumed when a folder's "hpf" file is missing or unusable.
inline constexpr std::uint8_t kDefaultHoursPerFile = 24;

// "YYYY-MM-DD" of day number `day` (days since 1970-01-01; negative before).
std::string dayFolderName(std::int32_t day);

// "YYYY-MM-DD-HH.zrd" of the period starting at local hour number
// `periodStart`: the date of floor(periodStart / 24) and the hour within it.
// Years below 1000 are zero-padded to four digits.
std::string dataFileName(std::int32_t periodStart);

// Writes the decimal text of `hoursPerFile` as folder/"hpf" through `files`,
// replacing any existing file; through the hold of `held` (may be null),
// the storage folder as held, when given (FileSystem::writeFileBelow).
// Returns 0 or the errno of the failed step.
int writeHoursPerFile(const std::filesystem::path& folder, std::uint8_t hoursPerFile,
                      FileSystem& files = FileSystem::standard(), const HeldFolder* held = nullptr);

// Hours per file recorded in folder/"hpf". The text is read like strtol
// (leading blanks, a sign, trailing junk ignored); its low byte is the result.
// Anything unusable -- no file, no digits, outside the 32-bit range, a byte of
// 0 or above 24 -- gives 24. Never fails.
std::uint8_t readHoursPerFile(const std::filesystem::path& folder);

// One data file found by scanStorageFiles.
struct StorageFileInfo {
  std::filesystem::path path;   // root / day folder / file name
  std::int32_t firstHour = 0;   // UTC hour number at which the period starts
  std::int32_t endHour = 0;     // firstHour + hours per file of its folder
  std::uint64_t sizeBytes = 0;  // the data file alone, companions not counted
};

// Lists every data file below `root`: folders named DDDD-DD-DD (D a decimal
// digit) and in them regular files named DDDD-DD-DD-DD.zrd (extension in any
// case). Date and hour come from the file name; firstHour is the UTC hour of
// the file date's local midnight (localHourToUtc rule) plus HH elapsed hours,
// truncated toward zero. Folders and files are listed in ascending name order.
// Opens no data file; what cannot be listed is absent, and the first listing
// failure (of `root` or a day folder) is stored in `*listingFailure` when
// that is given.
std::vector<StorageFileInfo> scanStorageFiles(const date::time_zone& zone,
                                              const std::filesystem::path& root,
                                              std::error_code* listingFailure = nullptr);

// True when `name` has the form of a day-folder name: DDDD-DD-DD, D a decimal
// digit.
bool isDayFolderName(const std::string& name);

// True when `name` has the form of a data-file name (DDDD-DD-DD-DD.zrd, the
// extension compared without regard to case).
bool isDataFileName(const std::string& name);

// Removes the data file, then its "-wal" and "-shm" companions, through
// `files`, and through the hold of `held` (may be null), the storage folder
// as held, when given (FileSystem::removeBelow). All three are attempted; a
// missing entry counts as removed. True when none failed; otherwise false
// with `error` holding the error of the first failed removal.
bool deleteDataFile(const std::filesystem::path& path, std::error_code& error,
                    FileSystem& files = FileSystem::standard(), const HeldFolder* held = nullptr);

}  // namespace migrel
