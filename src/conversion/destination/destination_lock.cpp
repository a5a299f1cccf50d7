#include "conversion/destination/destination_lock.h"

#include <fmt/format.h>

#include <string>
#include <utility>

#include "conversion/destination/destination_contents.h"
#include "platform/entry_kind.h"
#include "platform/mount_point.h"
#include "platform/process.h"
#include "text/utf8.h"

namespace migrel {
namespace {

// The process id written in the lock file, or "unknown" before it was written.
std::string holderOf(const migrel::LockFile& lock) {
  std::string text = lock.readHead();
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text.empty() ? std::string("unknown") : text;
}

}  // namespace

DestinationLock::~DestinationLock() {
  release();
}

DestinationLock::Outcome DestinationLock::acquire(const std::filesystem::path& folder,
                                                  std::string& failure, bool replaceForeign) {
  release();
  const std::filesystem::path file = folder / kFileName;
  // A holder removes the file before it lets go: a file locked after that is
  // no longer the one in the folder, and the lock is taken again.
  for (int attempt = 0; attempt < 5; ++attempt) {
    std::error_code error;
    migrel::LockFile lock = files_.openOrCreate(file, error);
    if (!lock.isOpen() && error == migrel::notALockFileError()) {
      if (!replaceForeign) {
        failure = fmt::format(
            "{}: {}; it is not used as the lock file.\nPass --force to delete it all the same.",
            migrel::toUtf8(file), error.message());
        return Outcome::Failed;
      }
      // Removed as emptying removes an entry: not across a mount point, and
      // not at all when something below it would stop the removal half-way.
      if (migrel::isMountPoint(file)) {
        failure = fmt::format("{}: is a mount point; it is not removed", migrel::toUtf8(file));
        return Outcome::Failed;
      }
      if (migrel::entryKindOf(file, false) == migrel::EntryKind::Folder) {
        const DestinationContents inside = inspectDestination(file);
        if (inside.blockerCount > 0) {
          std::string named;
          for (const std::string& line : inside.blockers) named += "\n  " + line;
          failure = fmt::format(
              "{}: is a folder that cannot be removed whole, and is not "
              "removed:{}",
              migrel::toUtf8(file), named);
          return Outcome::Failed;
        }
      }
      std::filesystem::path failed;
      if (const std::error_code removed = migrel::removeTree(files_, file, failed)) {
        failure = fmt::format("{}: {}", migrel::toUtf8(failed), removed.message());
        return Outcome::Failed;
      }
      continue;
    }
    if (!lock.isOpen()) {
      failure = fmt::format("{}: {}", migrel::toUtf8(file), error.message());
      return Outcome::Failed;
    }
    switch (lock.tryLock(error)) {
      case migrel::LockFile::Lock::Taken:
        break;
      case migrel::LockFile::Lock::Busy:
        failure = fmt::format("Another conversion into this folder is running (process {}).",
                              holderOf(lock));
        return Outcome::InUse;
      case migrel::LockFile::Lock::Failed:
        failure = fmt::format("{}: {}", migrel::toUtf8(file), error.message());
        return Outcome::Failed;
    }
    if (lock.isNamed(file)) {
      // Should the id not be written, the lock holds all the same; a second
      // run then names no process.
      lock.replaceContent(fmt::format("{}\n", migrel::currentProcessId()));
      file_ = std::move(lock);
      path_ = file;
      return Outcome::Taken;
    }
  }
  failure = fmt::format("{}: the lock file keeps changing", migrel::toUtf8(file));
  return Outcome::Failed;
}

void DestinationLock::release() {
  if (!file_.isOpen()) return;
  files_.remove(path_);
  file_.close();
  path_.clear();
}

}  // namespace migrel
