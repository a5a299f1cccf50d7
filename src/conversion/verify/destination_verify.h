// Reads a converted 6.2 storage back to prove what arrived.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "conversion/verify/content_checksum.h"

namespace migrel {

struct DataFileVerification {
  std::filesystem::path file;
  std::uint64_t rows = 0;
  std::array<std::uint64_t, 8> perSeverity{};  // rows by Sev (0..7; others not counted)
};

struct DestinationVerification {
  std::vector<DataFileVerification> files;     // every data file found, in path order
  ContentChecksum content;                     // over the rows of all data files
  std::array<std::uint64_t, 8> perSeverity{};  // the rows of all data files by Sev
  // One line per problem, each naming the file: ".zrd" files that do not
  // follow the layout (not read), unreadable or damaged files, Stats that
  // disagree with the rows.
  std::vector<std::string> problems;
  // Of `files`, those counted by their Stats instead of read (see
  // verifyDestination's `readWhole`): `content` leaves their rows out.
  std::size_t filesCounted = 0;
};

// What a data file's bytes and those of its "-wal" file were at one moment:
// sizes and modification times (0 and none for a missing "-wal").
struct FileIdentity {
  std::uintmax_t size = 0;
  std::filesystem::file_time_type modified{};
  std::uintmax_t walSize = 0;
  std::filesystem::file_time_type walModified{};

  bool operator==(const FileIdentity&) const = default;
};

// A data file read back while the conversion still ran, and the identity and
// the digest of the bytes (fileDigest) its files had just before that read.
struct EarlyVerifiedFile {
  DataFileVerification result;
  ContentChecksum content;
  FileIdentity identity;
  std::uint64_t digest = 0;
};
using EarlyVerifications = std::map<std::filesystem::path, EarlyVerifiedFile>;

// Every data file of `storage` by the layout's rule (isDayFolderName and
// isDataFileName of writer/storage_layout.h), in path order. Reads no file.
std::vector<std::filesystem::path> listDataFiles(const std::filesystem::path& storage);

// Reports every ".zrd" file (any case) in a folder of `storage` that is not a
// data file by the layout's rule, without reading it. Then, for each data
// file (listDataFiles): runs SQLite's quick check, reads every row of Syslogs into
// the content checksum, and compares the table Stats with counts made from the
// rows (key Orig*8+Sev and key Sev per row). Opens the files read-only and
// leaves no "-shm" file beside them; reads several files at once on
// machines with several cores. The result does not depend on how many
// threads ran. A data file of `early` whose identity and bytes (by their
// digest, so that a change that kept the size and the modification time is
// seen too) are still those noted there is taken from there instead of being
// read again; the result is the same.
// `progress`, when given, is told after each data file how many of them are
// done (those taken from `early` too) and how many there are; it may be
// called on several threads, one call at a time. Each thread holds the text
// of one row at a time, whole: `longestText`, the longest text the files hold
// in bytes (0: not known), keeps the threads to as many as hold
// kVerifyTextBytes of such texts together, one at least.
// With `readWhole`, only the data files it names are read so; every other
// one is counted by its Stats (the per-severity keys 0..7), without a look
// at its rows: for a run that wrote a few files of a large storage.
using VerifyProgress = std::function<void(std::size_t verified, std::size_t total)>;
inline constexpr std::uint64_t kVerifyTextBytes = std::uint64_t{64} << 20;
DestinationVerification verifyDestination(
    const std::filesystem::path& storage, const EarlyVerifications* early = nullptr,
    const VerifyProgress& progress = {}, std::uint64_t longestText = 0,
    const std::set<std::filesystem::path>* readWhole = nullptr);

// Reads data file `file` back as verifyDestination does, but without any lock
// (the writer may go on with other files meanwhile), when its "-wal" file is
// empty or missing: the file then holds every row by itself. Nothing when the
// "-wal" file holds frames, the file cannot be read or the read found a
// problem; verifyDestination then reads the file itself.
std::optional<EarlyVerifiedFile> verifyDataFileEarly(const std::filesystem::path& file);

}  // namespace migrel
