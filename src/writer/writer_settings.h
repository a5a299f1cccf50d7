// Parameters of a StorageWriter, copied when it opens.
#pragma once

#include <cstdint>
#include <filesystem>

namespace syslog {

struct WriterSettings {
  // Minutes between two retention passes.
  std::uint32_t retentionCheckMinutes = 360;
  // An open transaction is committed by the first successful write that comes
  // at least this many milliseconds after its BEGIN.
  std::int64_t flushIntervalMs = 500;
  // Root of the storage; must exist before the first write.
  std::filesystem::path storageFolder;
  // Days of data to keep; older data files are deleted by retention.
  std::uint32_t retentionDays = 30;
  // Size limit of all data files together, in units of 10^9 bytes.
  std::uint32_t maxStorageGB = 10;
  // Hours per file of the day folders this writer creates (a divisor of 24).
  std::uint8_t hoursPerFile = 24;
};

}  // namespace syslog
