#include "conversion/destination/destination_lock.h"

#include <fmt/format.h>

#include <fstream>
#include <string>
#include <utility>

#include "conversion/destination/destination_contents.h"
#include "platform/entry_kind.h"
#include "platform/mount_point.h"
#include "platform/process.h"
#include "text/utf8.h"

namespace migrel {
namespace {

// The errors of the destination lock that are not the system's.
class DestinationLockCategory final : public std::error_category {
 public:
  enum class Code { Held = 1, Changing, MountPoint, Unremovable };

  const char* name() const noexcept override { return "destination lock"; }
  std::string message(int code) const override {
    switch (static_cast<Code>(code)) {
      case Code::Held:
        return "another process holds the lock";
      case Code::Changing:
        return "the lock file keeps changing";
      case Code::MountPoint:
        return "is a mount point; it is not removed";
      case Code::Unremovable:
        return "is a folder that cannot be removed whole, and is not removed";
    }
    return "unknown error";
  }
};

const DestinationLockCategory& destinationLockCategory() {
  static const DestinationLockCategory category;
  return category;
}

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

std::error_code DestinationLock::acquire(const std::filesystem::path& folder,
                                         std::filesystem::path& failed, bool replaceForeign) {
  release();
  const std::filesystem::path file = folder / kFileName;
  failed = file;
  // A holder removes the file before it lets go: a file locked after that is
  // no longer the one in the folder, and the lock is taken again.
  for (int attempt = 0; attempt < 5; ++attempt) {
    std::error_code error;
    migrel::LockFile lock = files_.openOrCreate(file, error);
    if (!lock.isOpen() && error == migrel::notALockFileError() && replaceForeign) {
      // Removed as emptying removes an entry: not across a mount point, and
      // not at all when something below it would stop the removal half-way.
      if (migrel::isMountPoint(file)) return lockEntryMountPointError();
      if (migrel::entryKindOf(file, false) == migrel::EntryKind::Folder &&
          inspectDestination(file).blockerCount > 0) {
        return lockEntryUnremovableError();
      }
      if (const std::error_code removed = migrel::removeTree(files_, file, failed)) return removed;
      failed = file;
      continue;
    }
    if (!lock.isOpen()) return error;
    switch (lock.tryLock(error)) {
      case migrel::LockFile::Lock::Taken:
        break;
      case migrel::LockFile::Lock::Busy:
        holder_ = holderOf(lock);
        return lockHeldError();
      case migrel::LockFile::Lock::Failed:
        return error;
    }
    if (lock.isNamed(file)) {
      // Should the id not be written, the lock holds all the same; a second
      // run then names no process.
      lock.replaceContent(fmt::format("{}\n", migrel::currentProcessId()));
      file_ = std::move(lock);
      path_ = file;
      failed.clear();
      return {};
    }
  }
  return lockFileChangingError();
}

DestinationLock::Look DestinationLock::look(const std::filesystem::path& folder) {
  const std::filesystem::path file = folder / kFileName;
  Look look;
  std::error_code error;
  switch (migrel::LockFile::probe(file, error)) {
    case migrel::LockFile::Holder::None:
      return look;
    case migrel::LockFile::Holder::Free:
      look.state = Look::State::Left;
      break;
    case migrel::LockFile::Holder::Held:
      look.state = Look::State::Held;
      break;
    case migrel::LockFile::Holder::Unknown:
      look.state = Look::State::Unknown;
      look.problem = fmt::format("{}: {}", migrel::toUtf8(file), error.message());
      return look;
  }
  char head[32] = {};
  std::ifstream in(file, std::ios::binary);
  in.read(head, sizeof head - 1);
  std::string text(head, static_cast<std::size_t>(in.gcount()));
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  const bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
  look.holder = digits ? text : std::string("unknown");
  return look;
}

void DestinationLock::release() {
  if (!file_.isOpen()) return;
  // Only the file held: where the destination was replaced since, an entry
  // of that name is another's (another run's lock, in the folder a link
  // leads to now).
  if (file_.isNamed(path_)) files_.remove(path_);
  file_.close();
  path_.clear();
}

std::error_code lockHeldError() {
  return {static_cast<int>(DestinationLockCategory::Code::Held), destinationLockCategory()};
}

std::error_code lockFileChangingError() {
  return {static_cast<int>(DestinationLockCategory::Code::Changing), destinationLockCategory()};
}

std::error_code lockEntryMountPointError() {
  return {static_cast<int>(DestinationLockCategory::Code::MountPoint), destinationLockCategory()};
}

std::error_code lockEntryUnremovableError() {
  return {static_cast<int>(DestinationLockCategory::Code::Unremovable), destinationLockCategory()};
}

}  // namespace migrel
