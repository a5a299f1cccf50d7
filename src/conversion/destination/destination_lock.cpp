#include "conversion/destination/destination_lock.h"

#include <fmt/format.h>

#include <fstream>
#include <string>
#include <utility>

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
  files_.remove(path_);
  file_.close();
  path_.clear();
}

}  // namespace migrel
