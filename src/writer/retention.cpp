#include "writer/retention.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/folder_listing.h"
#include "text/utf8.h"
#include "writer/storage_layout.h"

namespace migrel {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kBytesPerGB = 1000000000;
constexpr std::uint64_t kBytesPerMB = 1000000;

// True when `folder` still holds an entry of the data-file form.
bool holdsDataFiles(const fs::path& folder) {
  std::error_code ec;
  for (const ListedEntry& entry : listFolder(folder, ec)) {
    if (isDataFileName(entry.path.filename().string())) return true;
  }
  // A folder that cannot be read is treated as still in use.
  return static_cast<bool>(ec);
}

void runPass(const WriterSettings& settings, const date::time_zone& zone,
             std::chrono::system_clock::time_point now, const DataFileDeleter& deleter,
             const DayFolderRemover& folderRemover) {
  std::vector<StorageFileInfo> files = scanStorageFiles(zone, settings.storageFolder);
  std::stable_sort(
      files.begin(), files.end(),
      [](const StorageFileInfo& a, const StorageFileInfo& b) { return a.endHour < b.endHour; });

  std::uint64_t total = 0;
  for (const StorageFileInfo& f : files) total += f.sizeBytes;
  // Widened before multiplying, so that the product is computed in 64 bits.
  const std::uint64_t limit = static_cast<std::uint64_t>(settings.maxStorageGB) * kBytesPerGB;
  const auto nowHour =
      std::chrono::duration_cast<std::chrono::hours>(now.time_since_epoch()).count();
  // Counted in whole UTC hours since the epoch: at hour 480000 with retentionDays 7 the cutoff is
  // 479832, so a file with endHour 479832 is expired and one with 479833 is not.
  const std::int64_t cutoff = nowHour - static_cast<std::int64_t>(settings.retentionDays) * 24;

  spdlog::debug("[Writer] Storage contains {} file(s), {} MB", files.size(), total / kBytesPerMB);

  std::size_t deleted = 0;
  std::size_t failed = 0;
  for (const StorageFileInfo& file : files) {
    const bool expired = file.endHour <= cutoff;
    if (!expired) {
      // The list is sorted by endHour, so no later file is expired either and the visit can end.
      // With a limit of 2000000000 bytes and three unexpired files of 800000000 each, the oldest
      // is deleted and the remaining 1600000000 stop the visit.
      if (total < limit) break;
      spdlog::info("[Writer] The storage size ({} MB) exceeds the maximum allowed {} MB.",
                   total / kBytesPerMB, limit / kBytesPerMB);
    }
    std::error_code error;
    if (deleter(file.path, error)) {
      ++deleted;
      spdlog::info("[Writer] The storage file has been deleted{}: {}.",
                   expired ? " (retention period exceeded)" : "", toUtf8(file.path));
      // A file that could not be deleted keeps its bytes in the total, so the size rule moves on
      // to the next oldest file.
      total -= file.sizeBytes;
      folderRemover(file.path.parent_path());
    } else {
      if (++failed == 1) {
        spdlog::error("[Writer] Failed to delete the storage file: {}. Error {}: {}",
                      toUtf8(file.path), error.value(), error.message());
      }
    }
  }

  if (failed > 1) spdlog::error("[Writer] Failed to delete {} more storage files.", failed - 1);
  if (deleted > 0) {
    spdlog::debug("[Writer] The storage contains {} file(s), {} MB", files.size() - deleted,
                  total / kBytesPerMB);
  }
}

}  // namespace

void removeDayFolderIfEmptied(const fs::path& folder, FileSystem& files) {
  if (holdsDataFiles(folder)) return;
  fs::path failed;
  removeTree(files, folder, failed);
  std::error_code ec;
  // Success is judged by whether the folder is still there; when exists() itself fails, that stays
  // unknown and nothing is logged.
  if (!fs::exists(folder, ec) && !ec) {
    spdlog::debug("[Writer] The storage folder has been deleted: {}.", toUtf8(folder));
  }
}

void runRetentionPass(const WriterSettings& settings, const date::time_zone& zone,
                      std::chrono::system_clock::time_point now, const DataFileDeleter& deleter,
                      const DayFolderRemover& folderRemover) {
  try {
    runPass(settings, zone, now, deleter, folderRemover);
  } catch (const std::exception& e) {
    // Only allocation or a logging sink can throw here; the pass is abandoned
    // and the next one starts afresh.
    spdlog::error("[Writer] Retention pass failed: {}", e.what());
  }
}

}  // namespace migrel
