// Inspections of a destination folder before a conversion empties it. They
// read the file system only and change nothing, so a dry run can use them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace migrel {

// Why emptying `destination` would destroy the 5.x storage in `source`, or
// empty when it would not. Compares identities (device and inode), not path
// texts, so bind mounts, links and other names of one folder are seen: the
// destination must not be the source folder or an ancestor of it, must not
// lie inside the source folder, and no entry below it may be the source
// folder, an ancestor of it or one of the source's storage files. The text
// names the offending path.
std::string findSourceInDestination(const std::filesystem::path& source,
                                    const std::filesystem::path& destination);

// True when writing the file `file` (a record of the run, such as its log or
// summary) could change what lies in `folder`: `file` is `folder` or a folder
// above it, lies inside it, or is another name (a hard link) of one of the
// 5.x storage files in it. Compared by path after resolving links (also one
// as the last part of `file`) and by identity, so links, bind mounts and
// other names of the folder are seen as findSourceInDestination sees them.
bool fileReachesFolder(const std::filesystem::path& file, const std::filesystem::path& folder);

// The first line of the refusal of a system folder (systemFolderRefusal) as
// the destination, by convert and check alike.
inline constexpr char kSystemFolderRefusal[] =
    "The destination storage folder must not be a system folder: emptying it would delete "
    "what the system or its users keep there.";

// What emptying an existing destination would delete.
struct DestinationContents {
  std::uint64_t entries = 0;     // every file, folder and link below it
  std::uint64_t topEntries = 0;  // those directly inside it
  std::uint64_t bytes = 0;       // the sizes of its regular files
  // Entries that a 6.2 storage does not hold (paths relative to the
  // destination, the first few only) and how many there are in all.
  std::vector<std::string> foreign;
  std::uint64_t foreignCount = 0;
  // Entries that stop an emptying before it deletes anything, each as
  // "relative path: why" (the first few), and how many in all: a mount point
  // (not entered), an entry that an attribute, a permission or another
  // program keeps in place, a folder that cannot be listed.
  std::vector<std::string> blockers;
  std::uint64_t blockerCount = 0;
  // Every entry with the read-only attribute (Windows), by its full path:
  // cleared before the emptying with --force, else blockers too.
  std::vector<std::filesystem::path> readOnly;
  std::filesystem::path folder;  // the destination inspected
};

// At most this many foreign entries are named.
inline constexpr std::size_t kForeignEntriesNamed = 5;

// The first few foreign entries of `contents`, one per line, each indented
// by two spaces after a line end, and "\n  ..." when there are more.
std::string foreignEntryList(const DestinationContents& contents);

// The refusal of a destination that holds foreign entries, naming the first
// few of them and how many there are, and the way forward (--force).
std::string foreignEntriesRefusal(const DestinationContents& contents);

// The refusal of a destination whose emptying would stop half-way, naming
// its first few blockers (and, unless `clearReadOnly`, its read-only
// entries, with the way forward: --force), or empty when nothing stops it.
std::string obstaclesRefusal(const DestinationContents& contents, bool clearReadOnly);

// Inspects the entries below `destination`, never following a link or a
// junction and never entering a mount point, and asks of each what would
// stop its removal (RemovalObstacle). A 6.2 storage's own entries are
// storage.index with its journal, WAL and shared-memory companions, the lock
// file of a running conversion, this program's own files ("migrel." and more:
// the destination's record), and day folders "YYYY-MM-DD" holding only
// "hpf", data files "YYYY-MM-DD-HH.zrd" and their "-wal", "-shm" and
// "-journal" companions. Everything else is foreign. `ignore` (a file name
// directly inside the destination) is left out of the counts and asked
// nothing.
DestinationContents inspectDestination(const std::filesystem::path& destination,
                                       const std::string& ignore = {});

}  // namespace migrel
