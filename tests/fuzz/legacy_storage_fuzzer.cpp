// Opens a 5.x storage made from the input and reads all of it as the
// conversion does (sources, then every message in batches, cut and whole),
// plus the storage's other read operations. Damaged files may make records
// go missing, never crash or hang the reader.
//
// Input: the six files in the order common.bank, errors.bank, warnings.bank,
// notices.bank, info.bank, debug.bank, each as a 4-byte little-endian length
// and then that many bytes (fewer when the input ends early; files after the
// end of the input are empty).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "legacy/czr_storage_sqlite.h"
#include "legacy/syslog_sources.h"
#include "model/pri_prefix.h"

namespace {

namespace fs = std::filesystem;
using migrel::CSyslogSources;
using migrel::CZRStorageSQLITE;
using migrel::LegacyMessageBatch;
using migrel::LegacyTimeOf;
using migrel::SyslogSource;

const char* const kFileNames[6] = {"common.bank",  "errors.bank", "warnings.bank",
                                   "notices.bank", "info.bank",   "debug.bank"};

// A folder of this process, removed at exit.
const fs::path& storageFolder() {
  static const fs::path folder = [] {
    std::string pattern = (fs::temp_directory_path() / "migrel-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(storageFolder(), ec);
    });
    return fs::path(pattern);
  }();
  return folder;
}

void writeFiles(const std::uint8_t* data, std::size_t size) {
  std::size_t at = 0;
  for (const char* name : kFileNames) {
    std::size_t length = 0;
    if (size - at >= 4) {
      length = data[at] | data[at + 1] << 8 | data[at + 2] << 16 |
               static_cast<std::size_t>(data[at + 3]) << 24;
      at += 4;
    } else {
      at = size;
    }
    if (length > size - at) length = size - at;
    const fs::path path = storageFolder() / name;
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data + at), static_cast<std::streamsize>(length));
    at += length;
    // A journal or log left by nothing but a previous input.
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
      std::error_code ec;
      fs::remove(fs::path(path.string() + suffix), ec);
    }
  }
}

void readEverything(CZRStorageSQLITE& storage) {
  CSyslogSources sources({.locking = true, .indexByName = true});
  storage.LoadSources(sources);
  std::vector<SyslogSource> all;
  std::int32_t changeCount = 0;
  sources.GetAll(all, changeCount);
  sources.GetByName(all);
  for (const SyslogSource& source : all) static_cast<void>(source.DisplayName());

  for (int bank = 0; bank < 5; ++bank) {
    static_cast<void>(storage.NewestTime(bank));
    std::vector<std::int64_t> days;
    storage.ReadDayCounts(bank, days);
    std::vector<std::int32_t> ids;
    std::vector<std::int64_t> counts;
    storage.ReadSourceCounts(bank, ids, counts);
  }
  static_cast<void>(storage.CountMessages(255));

  // Small batches and a small cut, so that the batch ends and the whole-record
  // reads of the conversion are reached with a few records.
  constexpr std::uint32_t kBatch = 16;
  constexpr std::int32_t kCut = 40;
  std::int64_t from = 0;
  for (int round = 0; round < 1000; ++round) {
    std::uint32_t count = kBatch;
    std::int64_t to = std::numeric_limits<std::int64_t>::max();
    LegacyMessageBatch batch;
    storage.ReadMessages(&count, 255, kCut, false, {}, from, &to, &batch, nullptr);
    std::vector<std::int64_t> cut;
    for (const auto& record : batch) {
      const std::int64_t time = LegacyTimeOf(record->ref);
      if (record->data.size() > static_cast<std::size_t>(kCut)) std::abort();
      if (record->data.size() == static_cast<std::size_t>(kCut)) cut.push_back(record->ref);
      static_cast<void>(migrel::parsePriPrefix(reinterpret_cast<const char*>(record->data.data()),
                                               record->data.size()));
      // Past the times a reference can carry, or out of order: the
      // conversion stops reading there, and so does this reader.
      if (time < from || time == std::numeric_limits<std::int64_t>::max()) return;
      from = time + 1;
    }
    LegacyMessageBatch whole;
    storage.GetMessages(cut, 0, false, &whole);
    if (batch.size() < kBatch) return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  writeFiles(data, size);
  CZRStorageSQLITE storage;
  storage.folder = (storageFolder() / "").u16string();
  if (static_cast<std::int16_t>(storage.Open() & 0xFFFF) != 0) {
    storage.Close();
    return 0;
  }
  readEverything(storage);
  storage.Close();
  return 0;
}
