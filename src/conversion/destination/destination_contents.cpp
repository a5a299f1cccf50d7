#include "conversion/destination/destination_contents.h"

#include <fmt/format.h>

#include <optional>
#include <set>
#include <system_error>
#include <utility>

#include "conversion/destination/folder_overlap.h"
#include "platform/entry_identity.h"
#include "platform/folder_listing.h"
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

// Calls `visit(entry, depth)` for every entry below `folder`, a folder before
// what it holds (depth 0 for the entries of `folder` itself), until it
// answers false; links are not followed, and a folder that cannot be listed
// is passed over. Listed by the platform, which reaches past MAX_PATH on
// Windows. False when a visit stopped it.
template <typename Visit>
bool forEachBelow(const fs::path& folder, const Visit& visit, int depth = 0) {
  std::error_code ec;
  for (const ListedEntry& entry : listFolder(folder, ec)) {
    if (!visit(entry, depth)) return false;
    if (entry.kind == EntryKind::Folder && !forEachBelow(entry.path, visit, depth + 1)) {
      return false;
    }
  }
  return true;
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

bool isRootEntry(const std::string& name) {
  return name == "storage.index" || name == "storage.index-journal" ||
         name == "storage.index-wal" || name == "storage.index-shm";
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
  // entered like any folder.
  std::string found;
  forEachBelow(destination, [&](const ListedEntry& entry, int) {
    if (!idOf(entry.path, id, false)) return true;
    if (sourceAndAbove.count(id) != 0) {
      found = fmt::format("{}: is the source storage folder or contains it",
                          migrel::toUtf8(entry.path));
    } else if (sourceFiles.count(id) != 0) {
      found = fmt::format("{}: is a file of the source storage", migrel::toUtf8(entry.path));
    }
    return found.empty();
  });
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
  auto foreign = [&contents](const fs::path& relative) {
    if (contents.foreign.size() < kForeignEntriesNamed)
      contents.foreign.push_back(migrel::toUtf8(relative));
    ++contents.foreignCount;
  };
  forEachBelow(destination, [&](const ListedEntry& entry, int depth) {
    const fs::path relative = entry.path.lexically_relative(destination);
    const std::string name = entry.path.filename().string();
    const bool top = depth == 0;
    if (top && name == ignore) return true;
    ++contents.entries;
    if (top) ++contents.topEntries;
    const bool regular = entry.kind == EntryKind::RegularFile;
    const bool folder = entry.kind == EntryKind::Folder;
    if (regular) contents.bytes += entry.size;
    if (top) {
      if (folder && isDayFolderName(name)) return true;
      if (regular && isRootEntry(name)) return true;
      foreign(relative);
      // A foreign folder counts once; its entries are still counted.
      return true;
    }
    const fs::path first = *relative.begin();
    const bool inDayFolder = depth == 1 && isDayFolderName(first.string());
    if (inDayFolder && regular && isDayFolderEntry(name)) return true;
    // Within a foreign top folder, everything is already accounted for.
    if (isDayFolderName(first.string())) foreign(relative);
    return true;
  });
  return contents;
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
