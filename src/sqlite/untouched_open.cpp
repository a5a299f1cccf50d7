#include "sqlite/untouched_open.h"

#include <fmt/format.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <tuple>

#include "platform/entry_kind.h"
#include "platform/path_name.h"
#include "platform/range_lock.h"
#include "platform/record_lock_probe.h"
#include "sqlite/sqlite_error.h"
#include "text/utf8.h"

namespace migrel {
namespace {

namespace fs = std::filesystem;

// "file:" URI of `path`: the characters that a URI gives a meaning are escaped.
std::string fileUri(const fs::path& path, const char* query) {
  std::string uri = "file:";
  for (const char c : toUtf8(systemPath(fs::absolute(path)))) {
    if (c == '%' || c == '?' || c == '#') {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
      uri += escaped;
    } else {
      uri += c;
    }
  }
  return uri + "?" + query;
}

// Byte 18 of the header: 2 for a database in WAL mode.
bool inWalMode(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::array<char, 20> header{};
  return in.read(header.data(), header.size()) && header[18] == 2;
}

std::uintmax_t sizeOrZero(const fs::path& file) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(file, ec);
  return ec ? 0 : size;
}

SqliteDatabase openWith(const fs::path& file, const char* query, std::string& why, int flags = 0,
                        const char* vfs = nullptr) {
  int rc = SQLITE_OK;
  SqliteDatabase db = SqliteDatabase::open(fileUri(file, query),
                                           SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | flags, rc, vfs);
  if (rc != SQLITE_OK) {
    why = sqliteErrorText(rc);
    return {};
  }
  return db;
}

// The bytes SQLite's locks take: in the database file the pending byte at
// 1 GiB, the reserved byte after it and the 510 shared bytes after that; in
// the "-shm" file the eight lock slots from offset 120 and the byte after
// them that every connection holds (shared) for as long as it uses the log.
constexpr std::uint64_t kDatabaseLockOffset = 0x40000000;
constexpr std::uint64_t kDatabaseLockLength = 512;
constexpr std::uint64_t kSharedMemoryLockOffset = 120;
constexpr std::uint64_t kSharedMemoryLockLength = 9;
// The bytes only a writer locks exclusively: the reserved byte (RESERVED,
// PENDING on its way to EXCLUSIVE) and the shared bytes (EXCLUSIVE). Not the
// pending byte: every reader takes that for a moment on its way to its
// shared lock (exclusively so on Windows), so it tells no writer apart.
constexpr std::uint64_t kWriterLockOffset = kDatabaseLockOffset + 1;
constexpr std::uint64_t kWriterLockLength = kDatabaseLockLength - 1;

std::string processText(const std::optional<std::int64_t>& holder) {
  return holder && *holder > 0 ? "process id " + std::to_string(*holder) : std::string("unknown");
}

std::string probeFailure(const fs::path& lockFile, const std::error_code& error) {
  return "whether another process has it open cannot be told (" + toUtf8(lockFile) + ": " +
         error.message() + ")";
}

// Empty when no other process holds a lock on `file` or its "-shm"; else why
// the file cannot be read untouched.
std::string inUseBy(const fs::path& file) {
  fs::path shm = file;
  shm += "-shm";
  std::error_code ec;
  const bool hasShm = fs::exists(shm, ec);
  for (const auto& [lockFile, offset, length] :
       {std::tuple{file, kDatabaseLockOffset, kDatabaseLockLength},
        std::tuple{shm, kSharedMemoryLockOffset, kSharedMemoryLockLength}}) {
    if (lockFile == shm && !hasShm) continue;
    std::error_code error;
    const std::optional<std::int64_t> holder = otherLockHolder(lockFile, offset, length, error);
    if (error) return probeFailure(lockFile, error);
    if (holder) {
      return "it is in use by another process (" + processText(holder) +
             "), and reading it along with that process would change its \"-shm\" file; stop "
             "that process and run again";
    }
  }
  return {};
}

// Empty when no other process holds a writer's lock on `file` (a rollback-
// journal database); else why it is not read now.
std::string beingWrittenBy(const fs::path& file) {
  std::error_code error;
  const std::optional<std::int64_t> holder =
      otherLockHolder(file, kWriterLockOffset, kWriterLockLength, error, HeldLock::Exclusive);
  if (error) return probeFailure(file, error);
  if (!holder) return {};
  return std::string(kBeingWrittenProblem) + " (" + processText(holder) +
         "); a storage is converted while its syslog server is stopped: stop that process and "
         "run again";
}

std::string lockHeldText(const fs::path& file, std::chrono::milliseconds limit) {
  return lockHeldProblem(file, limit, false);
}

// Opens a rollback-journal database and begins the read transaction that
// the connection keeps: see openUntouchedIfUnused.
SourceConnection openInReadTransaction(const fs::path& file, int flags, std::string& why,
                                       const LockWait& wait) {
  if (why = beingWrittenBy(file); !why.empty()) return {};
  SqliteDatabase db = openWith(file, "mode=ro", why, flags);
  if (!db) return {};
  auto busy = std::make_unique<BoundedBusyWait>(wait, toUtf8(file));
  busy->install(db.get());
  // The first read takes SQLite's shared lock, which the open transaction
  // keeps until the connection closes.
  const int rc = sqlite3_exec(db.get(), "BEGIN; SELECT count(*) FROM sqlite_master;", nullptr,
                              nullptr, nullptr);
  if (rc == SQLITE_BUSY) {
    why = lockHeldText(file, wait.limit);
    return {};
  }
  if (sqlite3_extended_errcode(db.get()) == SQLITE_READONLY_ROLLBACK) {
    why = kInterruptedTransactionProblem;
    return {};
  }
  // Other failures (a file that is no database, a damaged first page) are
  // met again by the caller's own reads, which name them.
  return SourceConnection(std::move(db), std::move(busy), {});
}

// SQLite's file layer that takes no lock, of this system.
#ifdef _WIN32
constexpr const char* kLockFreeVfs = "win32-none";
#else
constexpr const char* kLockFreeVfs = "unix-none";
#endif

// Reads a WAL-mode file whose log holds frames without any lock and without
// the "-shm": see openUntouchedIfUnused.
SqliteDatabase openPrivateLog(const fs::path& file, int flags, std::string& why) {
  SqliteDatabase db = openWith(file, "mode=ro", why, flags, kLockFreeVfs);
  if (!db) return db;
  // Exclusive locking mode must be set before the first read: the log's
  // index then lives in this connection's memory instead of the "-shm".
  int unused = 0;
  int rc = sqlite3_db_config(db.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, &unused);
  if (rc == SQLITE_OK) {
    rc = sqlite3_exec(db.get(), "PRAGMA locking_mode = EXCLUSIVE;", nullptr, nullptr, nullptr);
  }
  if (rc != SQLITE_OK) {
    why = sqliteErrorText(rc);
    return {};
  }
  return db;
}

}  // namespace

SqliteDatabase openUntouched(const fs::path& file, std::string& why) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) {
    why = "the file does not exist";
    return {};
  }
  // SQLite deletes a "-wal" beside an empty database file as stale, even on
  // a read-only connection; an immutable one never looks at it.
  if (sizeOrZero(file) == 0) return openWith(file, "immutable=1", why);
  const char* query = "mode=ro";
  if (inWalMode(file)) {
    fs::path wal = file;
    wal += "-wal";
    fs::path shm = file;
    shm += "-shm";
    if (sizeOrZero(wal) == 0) {
      query = "immutable=1";
    } else if (fs::exists(shm, ec)) {
      query = "mode=ro&readonly_shm=1";
    } else {
      why =
          "its write-ahead log has no shared-memory file beside it, and reading it would create "
          "one";
      return {};
    }
  }
  return openWith(file, query, why);
}

SqliteDatabase openImmutable(const fs::path& file, std::string& why) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) {
    why = "the file does not exist";
    return {};
  }
  // Read row after row by one thread: a mutex per call would be pure cost.
  return openWith(file, "immutable=1", why, SQLITE_OPEN_NOMUTEX);
}

std::string lockHeldProblem(const fs::path& file, std::chrono::milliseconds limit,
                            bool alongsideWriters) {
  std::error_code error;
  const std::optional<std::int64_t> holder =
      otherLockHolder(file, kDatabaseLockOffset, kDatabaseLockLength, error);
  return fmt::format("{} ({}) and kept it for more than {:g} s; {}", kLockHeldProblem,
                     processText(holder), static_cast<double>(limit.count()) / 1000,
                     alongsideWriters ? "a writer holds its lock for moments only: run again once "
                                        "that process lets go of it"
                                      : "a storage is converted while its syslog server is "
                                        "stopped: stop that process and run again");
}

namespace {

// Why `file` cannot be opened at all by a reader of a source: a path too
// long for SQLite or no regular file; empty when it can be tried.
std::string sourceFileProblem(const fs::path& file) {
  // SQLite's file layer takes paths of a length of its own (512 bytes on
  // POSIX), far below the system's: a longer one would only give "unable to
  // open database file".
  const sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
  if (const std::size_t length = toUtf8(fs::absolute(file)).size();
      vfs != nullptr && length >= static_cast<std::size_t>(vfs->mxPathname)) {
    return fmt::format("its path is too long for SQLite ({} bytes; it takes fewer than {})", length,
                       vfs->mxPathname);
  }
  if (const EntryKind kind = entryKindOf(file); kind != EntryKind::RegularFile) {
    return kind == EntryKind::Missing
               ? std::string("the file does not exist")
               : "it is not a regular file but " + std::string(entryKindText(kind));
  }
  return {};
}

}  // namespace

SourceConnection openAlongsideWriters(const fs::path& file, int flags, std::string& why,
                                      const LockWait& wait) {
  if (why = sourceFileProblem(file); !why.empty()) return {};
  if (sizeOrZero(file) == 0) return {openWith(file, "immutable=1", why, flags), nullptr, {}};
  SqliteDatabase db = openWith(file, "mode=ro", why, flags);
  if (!db) return {};
  auto busy = std::make_unique<BoundedBusyWait>(wait, toUtf8(file));
  busy->install(db.get());
  // One short read, in a transaction of its own: a lock or a hot journal
  // shows here rather than in the first read of messages.
  const int rc =
      sqlite3_exec(db.get(), "SELECT count(*) FROM sqlite_master;", nullptr, nullptr, nullptr);
  if (rc == SQLITE_BUSY) {
    why = lockHeldProblem(file, wait.limit, true);
    return {};
  }
  if (sqlite3_extended_errcode(db.get()) == SQLITE_READONLY_ROLLBACK) {
    why = kInterruptedTransactionProblem;
    return {};
  }
  // Other failures (a file that is no database, a damaged first page) are
  // met again by the caller's own reads, which name them.
  return SourceConnection(std::move(db), std::move(busy), {});
}

SourceConnection openUntouchedIfUnused(const fs::path& file, int flags, std::string& why,
                                       const LockWait& wait) {
  if (why = sourceFileProblem(file); !why.empty()) return {};
  if (sizeOrZero(file) == 0) return {openWith(file, "immutable=1", why, flags), nullptr, {}};
  if (!inWalMode(file)) return openInReadTransaction(file, flags, why, wait);
  if (why = inUseBy(file); !why.empty()) return {};
  // SQLite's locks are not taken (see openPrivateLog, and an immutable file
  // takes none): this lock keeps every other connection from starting to
  // read the file, and so from writing it, until this one closes.
  RangeLock keepOut;
  std::error_code error;
  const RangeLock::Outcome outcome =
      keepOut.take(file, kDatabaseLockOffset, kDatabaseLockLength, error);
  if (outcome == RangeLock::Outcome::HeldByOther) {
    // Taken by another process since the look above.
    why = inUseBy(file);
    if (why.empty())
      why = "it is in use by another process (unknown); stop that process and run again";
    return {};
  }
  fs::path wal = file;
  wal += "-wal";
  SqliteDatabase db = sizeOrZero(wal) == 0 ? openWith(file, "immutable=1", why, flags)
                                           : openPrivateLog(file, flags, why);
  if (!db) return {};
  return {std::move(db), nullptr, std::move(keepOut),
          outcome == RangeLock::Outcome::CannotLock ? error.message() : std::string()};
}

}  // namespace migrel
