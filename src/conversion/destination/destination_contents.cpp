#include "conversion/destination/destination_contents.h"

#include <fmt/format.h>

#include <functional>
#include <optional>
#include <set>
#include <system_error>
#include <utility>

#include "conversion/destination/destination_record.h"
#include "conversion/destination/folder_overlap.h"
#include "platform/entry_identity.h"
#include "platform/entry_kind.h"
#include "platform/folder_listing.h"
#include "platform/mount_point.h"
#include "platform/removal_obstacle.h"
#include "text/utf8.h"
#include "writer/storage_layout.h"

namespace migrel {
namespace {

namespace fs = std::filesystem;

using FileId = migrel::EntryIdentity;

// Identity of `path`; links are followed unless `follow` is false.
bool idOf(const fs::path& path, FileId& id, bool follow = true) {
  const std::optional<FileId> found = migrel::entryIdentityOf(path, follow);
  if (!found) return false;
  id = *found;
  return true;
}

// The identities of `folder` and of every folder above it.
std::set<FileId> folderAndAncestors(const fs::path& folder) {
  std::set<FileId> ids;
  std::error_code ec;
  fs::path path = fs::weakly_canonical(fs::absolute(folder, ec), ec);
  for (;;) {
    FileId id;
    if (idOf(path, id)) ids.insert(id);
    if (!path.has_relative_path()) break;
    path = path.parent_path();
  }
  return ids;
}

// The files of a 5.x storage.
constexpr const char* kStorageFiles[] = {"common.bank",  "errors.bank", "warnings.bank",
                                         "notices.bank", "info.bank",   "debug.bank"};

// True for the names a day folder of a 6.2 storage holds.
bool isDayFolderEntry(const std::string& name) {
  if (name == "hpf") return true;
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    const std::string tail(suffix);
    if (name.size() > tail.size() &&
        name.compare(name.size() - tail.size(), tail.size(), tail) == 0 &&
        migrel::isDataFileName(name.substr(0, name.size() - tail.size()))) {
      return true;
    }
  }
  return false;
}

// One entry met by walkBelow.
struct WalkedEntry {
  fs::path path;
  int depth = 0;  // 0 directly inside the folder walked
  EntryKind kind = EntryKind::Other;
  std::uintmax_t size = 0;  // bytes of a regular file
};

// Visits every entry below `folder`, parents before their entries. A link or
// junction is visited as itself and never followed (EntryKind without
// following links: the standard library does not see a junction on
// Windows); a folder is entered when `visit` returns true for it. A folder
// that cannot be listed goes to `unlisted` with the error, the walk going on
// beside it; so does `folder` itself. Listed by the platform, which reaches
// past MAX_PATH on Windows.
void walkBelow(const fs::path& folder, const std::function<bool(const WalkedEntry&)>& visit,
               const std::function<void(const fs::path&, std::error_code)>& unlisted,
               int depth = 0) {
  std::vector<WalkedEntry> entries;
  std::error_code ec;
  for (const ListedEntry& listed : listFolder(folder, ec)) {
    entries.push_back({listed.path, depth, entryKindOf(listed.path, false), listed.size});
  }
  if (ec) unlisted(folder, ec);
  for (const WalkedEntry& entry : entries) {
    if (visit(entry) && entry.kind == EntryKind::Folder) {
      walkBelow(entry.path, visit, unlisted, depth + 1);
    }
  }
}

bool isRootEntry(const std::string& name) {
  // Files named "migrel." and more are this program's own records (the
  // destination's record, destination_record.h, and its file beside it
  // while it is replaced).
  return name == "storage.index" || name == "storage.index-journal" ||
         name == "storage.index-wal" || name == "storage.index-shm" ||
         name.rfind(kOwnFilePrefix, 0) == 0;
}

}  // namespace

std::string findSourceInDestination(const fs::path& source, const fs::path& destination) {
  FileId sourceId;
  if (!idOf(source, sourceId)) return {};  // no source, nothing to destroy
  const std::set<FileId> sourceAndAbove = folderAndAncestors(source);
  std::set<FileId> sourceFiles;
  for (const char* name : kStorageFiles) {
    FileId id;
    if (idOf(source / name, id)) sourceFiles.insert(id);
  }

  FileId id;
  if (idOf(destination, id) && id == sourceId) {
    return fmt::format("{}: is the source storage folder", migrel::toUtf8(destination));
  }
  if (idOf(destination, id) && sourceAndAbove.count(id) != 0) {
    return fmt::format("{}: is the source storage folder or contains it",
                       migrel::toUtf8(destination));
  }
  // Inside the source: the source is among the destination's ancestors.
  if (folderAndAncestors(destination).count(sourceId) != 0) {
    return fmt::format("{}: lies inside the source storage folder", migrel::toUtf8(destination));
  }
  // Below the destination (what emptying it would delete), without following
  // links, as the removal does not follow them either; mount points are
  // entered like any folder, to find another mount of the source there.
  std::string found;
  walkBelow(
      destination,
      [&](const WalkedEntry& entry) {
        if (!found.empty()) return false;
        if (!idOf(entry.path, id, false)) return true;
        if (sourceAndAbove.count(id) != 0) {
          found = fmt::format("{}: is the source storage folder or contains it",
                              migrel::toUtf8(entry.path));
        } else if (sourceFiles.count(id) != 0) {
          found = fmt::format("{}: is a file of the source storage", migrel::toUtf8(entry.path));
        }
        return found.empty();
      },
      [](const fs::path&, std::error_code) {});
  return found;
}

bool fileReachesFolder(const fs::path& file, const fs::path& folder) {
  if (foldersOverlap(file, folder)) return true;
  FileId folderId;
  if (!idOf(folder, folderId)) return false;
  // Inside it under another name (a bind mount): the folder is among the
  // file's ancestors; folderAndAncestors follows a link as the last part.
  if (folderAndAncestors(file).count(folderId) != 0) return true;
  FileId fileId;
  if (!idOf(file, fileId)) return false;
  if (folderAndAncestors(folder).count(fileId) != 0) return true;
  for (const char* name : kStorageFiles) {
    FileId id;
    if (idOf(folder / name, id) && id == fileId) return true;
  }
  return false;
}

DestinationContents inspectDestination(const fs::path& destination, const std::string& ignore) {
  DestinationContents contents;
  contents.folder = destination;
  auto foreign = [&contents](const fs::path& relative) {
    if (contents.foreign.size() < kForeignEntriesNamed)
      contents.foreign.push_back(migrel::toUtf8(relative));
    ++contents.foreignCount;
  };
  auto blocker = [&contents, &destination](const fs::path& path, std::string_view why) {
    if (contents.blockers.size() < kForeignEntriesNamed) {
      contents.blockers.push_back(
          fmt::format("{}: {}", migrel::toUtf8(path.lexically_relative(destination)), why));
    }
    ++contents.blockerCount;
  };
  auto visit = [&](const WalkedEntry& entry) {
    const fs::path relative = entry.path.lexically_relative(destination);
    const std::string name = entry.path.filename().string();
    const bool top = entry.depth == 0;
    if (top && name == ignore) return false;
    ++contents.entries;
    if (top) ++contents.topEntries;
    if (entry.kind == EntryKind::RegularFile) contents.bytes += entry.size;
    // What would stop the emptying half-way, found before it deletes anything.
    bool enter = entry.kind == EntryKind::Folder;
    if (entry.kind != EntryKind::Link && migrel::isMountPoint(entry.path)) {
      blocker(entry.path,
              "is a mount point (another file system, folder or file is mounted there); emptying "
              "never crosses into it");
      enter = false;
    } else if (const RemovalObstacle obstacle = migrel::removalObstacleOf(entry.path);
               obstacle == RemovalObstacle::ReadOnly) {
      contents.readOnly.push_back(entry.path);
    } else if (obstacle != RemovalObstacle::None) {
      blocker(entry.path, migrel::removalObstacleText(obstacle));
    }
    if (top) {
      if (entry.kind == EntryKind::Folder && isDayFolderName(name)) return enter;
      if (entry.kind == EntryKind::RegularFile && isRootEntry(name)) return enter;
      foreign(relative);
      // A foreign folder counts once; its entries are still counted.
      return enter;
    }
    const fs::path first = *relative.begin();
    const bool inDayFolder = entry.depth == 1 && isDayFolderName(first.string());
    if (inDayFolder && entry.kind == EntryKind::RegularFile && isDayFolderEntry(name)) {
      return enter;
    }
    // Within a foreign top folder, everything is already accounted for.
    if (isDayFolderName(first.string())) foreign(relative);
    return enter;
  };
  walkBelow(destination, visit, [&](const fs::path& folder, std::error_code error) {
    // An existing folder that cannot be listed cannot be emptied either.
    if (error != std::errc::no_such_file_or_directory || folder != destination) {
      blocker(folder, "cannot be listed: " + error.message());
    }
  });
  return contents;
}

std::string obstaclesRefusal(const DestinationContents& contents, bool clearReadOnly) {
  std::vector<std::string> named = contents.blockers;
  std::uint64_t count = contents.blockerCount;
  if (!clearReadOnly) {
    for (const fs::path& entry : contents.readOnly) {
      if (named.size() < kForeignEntriesNamed) {
        named.push_back(fmt::format("{}: {}",
                                    migrel::toUtf8(entry.lexically_relative(contents.folder)),
                                    migrel::removalObstacleText(RemovalObstacle::ReadOnly)));
      }
      ++count;
    }
  }
  if (count == 0) return {};
  std::string text = fmt::format(
      "The destination storage folder cannot be emptied: {} entries in it cannot be removed, "
      "and nothing in it is deleted:",
      count);
  for (const std::string& line : named) text += "\n  " + line;
  if (count > named.size()) text += "\n  ...";
  if (contents.blockerCount == 0) {
    text += "\nPass --force to clear the read-only attribute and delete them all the same.";
  }
  return text;
}

std::string foreignEntryList(const DestinationContents& contents) {
  std::string names;
  for (const std::string& name : contents.foreign) names += "\n  " + name;
  if (contents.foreignCount > contents.foreign.size()) names += "\n  ...";
  return names;
}

std::string foreignEntriesRefusal(const DestinationContents& contents) {
  const std::string names = foreignEntryList(contents);
  return fmt::format(
      "The destination storage folder holds {} entries that are not part of a storage, and is "
      "not emptied:{}\nPass --force to delete them all the same.",
      contents.foreignCount, names);
}

}  // namespace migrel
