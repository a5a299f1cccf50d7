// What a conversion is asked to do.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "conversion/transfer/conversion_state.h"
#include "model/syslog_codes.h"

namespace date {
class time_zone;
}

namespace migrel {

struct ConversionRequest {
  std::filesystem::path sourceFolder;       // 5.x storage folder as given; may lack the final '/'
  std::filesystem::path destinationFolder;  // 6.2 storage folder as given
  // Hours per data file as chosen; only its low 8 bits count, and anything
  // but 1, 2, 3, 4, 6, 8 or 12 means 24.
  int hoursPerFileItem = 24;
  std::uint8_t defaultFacility =
      kDefaultFacility;  // facility of messages without a PRI prefix (0..23)
  // Zone of the data-file layout, also recorded in the index; null for the
  // machine's zone. Not owned.
  const date::time_zone* storageZone = nullptr;
  // Refuse an existing destination that holds entries a 6.2 storage does not
  // hold, instead of asking to empty it (the command line without --force).
  bool refuseForeignEntries = false;
  // Sources that share an address but differ in name become one originator
  // (named after the source read last) instead of making the start fail.
  bool mergeSameAddress = false;
  // Read the source while its syslog server still writes it, in short read
  // transactions (CZRStorageSQLITE::live): each bank up to its newest
  // message at the opening; what arrives later is not converted. Without
  // it a source in use is refused.
  bool live = false;
  // Read back the data files the writer has left while the conversion goes
  // on, for the read-back after it (verifyFinishedRun); a front end that will not
  // read back says false, so that the reads cost nothing.
  bool readBackEarly = true;
  // Go on into a destination that an earlier conversion of this source left
  // (finished or not: see continuableRecord), from its last checkpoint,
  // instead of emptying it. The settings above must be those its record
  // holds (the caller takes them from there).
  bool continueRun = false;
  // How often the run makes what it wrote durable and records its progress
  // (at the end of a batch), and the records per batch; 0: the default
  // batch. Tests take small ones.
  std::chrono::milliseconds checkpointInterval{5000};
  std::uint32_t batchSize = 0;
  // Without checkpoints (benchmarks measure what they cost): the data files
  // are written without waiting for the disk, and only the record of the
  // start and that of the end are written; a stop then leaves nothing to go
  // on from but the start.
  bool checkpoints = true;
};

// The hours per file that a request's item stands for.
std::uint8_t hoursPerFileFor(int hoursPerFileItem);

// The folders a request starts from until others are given, below
// `dataFolder` (migrel::commonDataFolder(), the machine's folder for data
// shared by all users): where the 5.x program keeps its storage
// ("Tarvelle/Storage") and where the 6.2 program looks for its own
// ("SyslogStorage"). Empty when `dataFolder` is. They are the programs'
// layout, not the system's, so they live with the request, which the
// command line and the dialog both reach; the system only says where
// `dataFolder` is.
std::filesystem::path defaultSourceFolder(const std::filesystem::path& dataFolder);
std::filesystem::path defaultDestinationFolder(const std::filesystem::path& dataFolder);

}  // namespace migrel
