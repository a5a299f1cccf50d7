#include "writer/storage_layout.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/folder_listing.h"
#include "writer/storage_time.h"

namespace migrel {
namespace {

namespace fs = std::filesystem;

struct CivilDate {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

// The inverse of daysFromCivil for valid dates: day 0 is 1970-01-01, day -1 is 1969-12-31.
CivilDate civilFromDays(std::int64_t day) {
  const date::year_month_day ymd{date::sys_days{date::days{day}}};
  return {static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
          static_cast<unsigned>(ymd.day())};
}

// The positions must lie inside the name; callers check its length first.
bool digitsAt(const std::string& name, std::initializer_list<std::size_t> positions) {
  return std::all_of(positions.begin(), positions.end(), [&](std::size_t i) {
    // isdigit is undefined for negative values, which a plain char can hold for non-ASCII bytes.
    return std::isdigit(static_cast<unsigned char>(name[i])) != 0;
  });
}

// Checks nothing: the characters must be known digits. In "2024-03-05-18.zrd", position 11 and
// count 2 give 18.
std::int64_t numberAt(const std::string& name, std::size_t pos, std::size_t count) {
  std::int64_t value = 0;
  for (std::size_t i = pos; i < pos + count; ++i) value = value * 10 + (name[i] - '0');
  return value;
}

// The entries of `folder` that `keep` accepts, in ascending order of their
// names. A folder that cannot be listed gives none and, when `failure` is
// still clear, sets it.
template <typename Keep>
std::vector<ListedEntry> listEntries(const fs::path& folder, Keep keep, std::error_code* failure) {
  std::error_code ec;
  std::vector<ListedEntry> entries = listFolder(folder, ec);
  if (ec && failure != nullptr && !*failure) *failure = ec;
  std::erase_if(entries, [&keep](const ListedEntry& e) { return !keep(e); });
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.path.filename() < b.path.filename(); });
  return entries;
}

// Removes one entry; a missing one is no error.
void removeEntry(FileSystem& files, const HeldFolder* held, const fs::path& path,
                 std::error_code& firstError) {
  const std::error_code ec = files.removeBelow(held, path);
  if (ec && !firstError) firstError = ec;
}

}  // namespace

std::string dayFolderName(std::int32_t day) {
  const CivilDate d = civilFromDays(day);
  return fmt::format("{:04d}-{:02d}-{:02d}", d.year, d.month, d.day);
}

std::string dataFileName(std::int32_t periodStart) {
  // Floor division keeps the hour within 0 to 23 before 1970: periodStart -1 gives day -1 and hour
  // 23, "1969-12-31-23.zrd", where truncation would give day 0 and hour -1.
  const std::int64_t day = floorDiv(periodStart, 24);
  const CivilDate d = civilFromDays(day);
  return fmt::format("{:04d}-{:02d}-{:02d}-{:02d}.zrd", d.year, d.month, d.day,
                     periodStart - day * 24);
}

int writeHoursPerFile(const fs::path& folder, std::uint8_t hoursPerFile, FileSystem& files,
                      const HeldFolder* held) {
  // POSIX has no sharing violations to wait out: one exclusive-enough attempt.
  return files.writeFileBelow(held, folder / kHoursPerFileName, std::to_string(hoursPerFile))
      .value();
}

std::uint8_t readHoursPerFile(const fs::path& folder) {
  const fs::path file = folder / kHoursPerFileName;
  std::ifstream in(file, std::ios::binary);
  if (!in) return kDefaultHoursPerFile;
  // The file holds a few digits; anything longer cannot be a valid value
  // after leading blanks anyway, but is read whole to honour its size.
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return kDefaultHoursPerFile;

  const char* begin = text.c_str();
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would reject
  // a good value.
  errno = 0;
  const long long value = std::strtoll(begin, &end, 10);
  if (end == begin || errno == ERANGE || value < INT32_MIN || value > INT32_MAX) {
    return kDefaultHoursPerFile;
  }
  // Only the low byte counts: 280 gives 24 and is accepted, 256 gives 0 and -1 gives 255, which
  // both fall back to the default.
  const auto low = static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) & 0xFF);
  return (low == 0 || low > 24) ? kDefaultHoursPerFile : low;
}

bool isDayFolderName(const std::string& name) {
  // The length test comes first because the indexing after it relies on it. Only the form is
  // tested: "2024-13-45" passes.
  return name.size() == 10 && name[4] == '-' && name[7] == '-' &&
         digitsAt(name, {0, 1, 2, 3, 5, 6, 8, 9});
}

bool isDataFileName(const std::string& name) {
  if (name.size() != 17 || name[4] != '-' || name[7] != '-' || name[10] != '-' || name[13] != '.') {
    return false;
  }
  for (std::size_t i = 14; i < 17; ++i) {
    if (std::tolower(static_cast<unsigned char>(name[i])) != "zrd"[i - 14]) return false;
  }
  return digitsAt(name, {0, 1, 2, 3, 5, 6, 8, 9, 11, 12});
}

std::vector<StorageFileInfo> scanStorageFiles(const date::time_zone& zone, const fs::path& root,
                                              std::error_code* listingFailure) {
  std::vector<StorageFileInfo> files;
  const auto folders = listEntries(
      root,
      [](const ListedEntry& e) {
        return isDayFolderName(e.path.filename().string()) && e.kind == EntryKind::Folder;
      },
      listingFailure);
  for (const ListedEntry& folder : folders) {
    const std::uint8_t hoursPerFile = readHoursPerFile(folder.path);
    const auto dataFiles = listEntries(
        folder.path,
        [](const ListedEntry& e) {
          return isDataFileName(e.path.filename().string()) && e.kind == EntryKind::RegularFile;
        },
        listingFailure);
    for (const ListedEntry& entry : dataFiles) {
      const std::uint64_t size = entry.size;
      const std::string name = entry.path.filename().string();
      const std::int64_t day =
          daysFromCivil(numberAt(name, 0, 4), numberAt(name, 5, 2), numberAt(name, 8, 2));
      const std::int64_t midnight = localSecondsToUtcSeconds(day * 86400, zone);
      // Elapsed hours from local midnight; truncation toward zero, as the
      // hour numbers of files before 1970 have always been computed.
      const std::int64_t first = (midnight + numberAt(name, 11, 2) * 3600) / 3600;
      StorageFileInfo info;
      info.path = root / folder.path.filename() / entry.path.filename();
      info.firstHour = static_cast<std::int32_t>(first);
      info.endHour = static_cast<std::int32_t>(first + hoursPerFile);
      info.sizeBytes = size;
      files.push_back(std::move(info));
    }
  }
  return files;
}

bool deleteDataFile(const fs::path& path, std::error_code& error, FileSystem& files,
                    const HeldFolder* held) {
  error.clear();
  removeEntry(files, held, path, error);
  fs::path companion = path;
  removeEntry(files, held, companion.replace_extension(".zrd-wal"), error);
  removeEntry(files, held, companion.replace_extension(".zrd-shm"), error);
  return !error;
}

}  // namespace migrel
