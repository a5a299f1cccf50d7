// One retention pass over a storage: deletes data files older than the
// retention period, then the oldest ones while the storage is too large.
#pragma once

#include <date/tz.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <system_error>

#include "platform/file_system.h"
#include "writer/writer_settings.h"

namespace migrel {

// Removes one data file with its companions; false with `error` when it failed.
// deleteDataFile is the plain form; the writer wraps it to refuse its open file.
using DataFileDeleter = std::function<bool(const std::filesystem::path&, std::error_code&)>;

// Removes a day folder from which a data file has just been deleted, when no
// data file is left in it. removeDayFolderIfEmptied is the plain form; the
// writer wraps it to keep the folder it works in.
using DayFolderRemover = std::function<void(const std::filesystem::path&)>;

// Removes `folder` with everything still in it (its hpf file, leftovers)
// through `files` when no entry in it has the data-file form, and logs
// "[Writer] The storage folder has been deleted: {}." once it is gone. A
// folder that cannot be read or removed is left as it is, silently.
void removeDayFolderIfEmptied(const std::filesystem::path& folder,
                              FileSystem& files = FileSystem::standard());

// Scans `settings.storageFolder` in `zone`, orders the files by endHour
// (stable), and visits them oldest first:
// - a file whose endHour <= now's UTC hour - retentionDays * 24 is deleted
//   for age;
// - otherwise, while the listed files total at least maxStorageGB * 10^9
//   bytes, it is deleted for size; once below the limit the visit stops.
// Each file is deleted through `deleter`; after a deletion its day folder is
// handed to `folderRemover`. The first failed deletion is logged with its
// error, later ones only counted. Throws nothing.
void runRetentionPass(
    const WriterSettings& settings, const date::time_zone& zone,
    std::chrono::system_clock::time_point now, const DataFileDeleter& deleter,
    const DayFolderRemover& folderRemover = [](const std::filesystem::path& f) {
      removeDayFolderIfEmptied(f);
    });

}  // namespace migrel
