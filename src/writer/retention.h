// One retention pass over a storage: deletes data files older than the
// retention period, then the oldest ones while the storage is too large.
#pragma once

#include <date/tz.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <system_error>

#include "writer/writer_settings.h"

namespace syslog {

// Removes one data file with its companions; false with `error` when it failed.
// deleteDataFile is the plain form; the writer wraps it to refuse its open file.
using DataFileDeleter = std::function<bool(const std::filesystem::path&, std::error_code&)>;

// Scans `settings.storageFolder` in `zone`, orders the files by endHour
// (stable), and visits them oldest first:
// - a file whose endHour <= now's UTC hour - retentionDays * 24 is deleted
//   for age;
// - otherwise, while the listed files total at least maxStorageGB * 10^9
//   bytes, it is deleted for size; once below the limit the visit stops.
// Deleting a file's last data file removes its day folder. The first failed
// deletion is logged with its error, later ones only counted. Throws nothing.
void runRetentionPass(const WriterSettings& settings, const date::time_zone& zone,
                      std::chrono::system_clock::time_point now, const DataFileDeleter& deleter);

}  // namespace syslog
