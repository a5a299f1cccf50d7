#include "conversion/destination/destination_lock.h"

#include <fmt/format.h>

#include <string>
#include <utility>

#include "platform/process.h"
#include "text/utf8.h"

namespace migrel {
namespace {

// The errors of the destination lock that are not the system's.
class DestinationLockCategory final : public std::error_category {
 public:
  enum class Code { Held = 1, Changing };

  const char* name() const noexcept override { return "destination lock"; }
  std::string message(int code) const override {
    return code == static_cast<int>(Code::Held) ? "another process holds the lock"
                                                : "the lock file keeps changing";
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

}  // namespace migrel
