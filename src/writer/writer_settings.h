// Parameters of a StorageWriter, copied when it opens.
#pragma once

#include <cstdint>
#include <filesystem>

#include "platform/held_folder.h"

namespace migrel {

struct WriterSettings {
  // Minutes between two retention passes.
  std::uint32_t retentionCheckMinutes = 360;
  // An open transaction is committed by the first successful write that comes
  // at least this many milliseconds after its BEGIN.
  std::int64_t flushIntervalMs = 500;
  // Root of the storage; must exist before the first write.
  std::filesystem::path storageFolder;
  // The storage folder as the caller holds it (not owned; it outlives the
  // writer's opening), or null. When set, no day folder is created and no
  // data file opened through storageFolder once that path no longer leads
  // to the folder held (see DataFile::open).
  const HeldFolder* heldStorageFolder = nullptr;
  // Days of data to keep; older data files are deleted by retention.
  std::uint32_t retentionDays = 30;
  // Size limit of all data files together, in units of 10^9 bytes.
  std::uint32_t maxStorageGB = 10;
  // Hours per file of the day folders this writer creates (a divisor of 24).
  std::uint8_t hoursPerFile = 24;
  // Whether the writer runs the retention passes on a thread of its own while
  // it is open. Off for a conversion: its messages may be older than any
  // retention period, and a pass during the run would delete the files it has
  // just written; the server that opens the storage later applies its own
  // retention.
  bool runsRetention = true;
  // Whether the writer fills a storage that nobody else reads while it is
  // open (a conversion, which writes thousands of data files): each data file
  // is then held exclusively and written without waiting for the disk
  // (DataFileAccess::kBulk), and closing the writer flushes the storage's
  // whole file system to disk once. A crash before that may leave any of the
  // files damaged; a conversion's source is untouched, so it is run again.
  bool bulkLoad = false;
  // With bulkLoad: the caller makes what was written durable at checkpoints
  // (StorageWriter::makeDurable) and goes on from the last one after a stop.
  bool checkpoints = false;
};

}  // namespace migrel
