#include "conversion/destination/destination_contents.h"

#include <fmt/format.h>

#include <optional>
#include <set>
#include <system_error>
#include <utility>

#include "conversion/destination/destination_record.h"
#include "conversion/destination/folder_overlap.h"
#include "platform/entry_identity.h"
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
  std::error_code ec;
  fs::recursive_directory_iterator it(destination, fs::directory_options::skip_permission_denied,
                                      ec);
  for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
    if (!idOf(it->path(), id, false)) continue;
    if (sourceAndAbove.count(id) != 0) {
      return fmt::format("{}: is the source storage folder or contains it",
                         migrel::toUtf8(it->path()));
    }
    if (sourceFiles.count(id) != 0) {
      return fmt::format("{}: is a file of the source storage", migrel::toUtf8(it->path()));
    }
  }
  return {};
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
  std::error_code ec;
  fs::recursive_directory_iterator it(destination, fs::directory_options::skip_permission_denied,
                                      ec);
  for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
    const fs::path relative = it->path().lexically_relative(destination);
    const std::string name = it->path().filename().string();
    const bool top = it.depth() == 0;
    if (top && name == ignore) continue;
    ++contents.entries;
    if (top) ++contents.topEntries;
    std::error_code sizeError;
    const fs::file_status status = it->symlink_status(sizeError);
    if (fs::is_regular_file(status)) {
      const std::uintmax_t size = it->file_size(sizeError);
      if (!sizeError) contents.bytes += size;
    }
    if (top) {
      if (fs::is_directory(status) && isDayFolderName(name)) continue;
      if (fs::is_regular_file(status) && isRootEntry(name)) continue;
      foreign(relative);
      // A foreign folder counts once; its entries are still counted.
      continue;
    }
    const fs::path first = *relative.begin();
    const bool inDayFolder = it.depth() == 1 && isDayFolderName(first.string());
    if (inDayFolder && fs::is_regular_file(status) && isDayFolderEntry(name)) continue;
    // Within a foreign top folder, everything is already accounted for.
    if (!isDayFolderName(first.string())) continue;
    foreign(relative);
  }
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
