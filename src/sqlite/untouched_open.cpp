#include "sqlite/untouched_open.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <optional>
#include <tuple>

#include "platform/entry_kind.h"
#include "platform/path_name.h"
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

// The bytes SQLite's unix locks take: in the database file the pending,
// reserved and shared bytes from 1 GiB on; in the "-shm" file the eight lock
// slots from offset 120 and the byte after them that every connection holds
// (shared) for as long as it uses the log.
constexpr std::uint64_t kDatabaseLockOffset = 0x40000000;
constexpr std::uint64_t kDatabaseLockLength = 512;
constexpr std::uint64_t kSharedMemoryLockOffset = 120;
constexpr std::uint64_t kSharedMemoryLockLength = 9;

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
    if (error) {
      return "whether another process has it open cannot be told (" + toUtf8(lockFile) + ": " +
             error.message() + ")";
    }
    if (holder) {
      return "it is in use by another process (" +
             (*holder > 0 ? "process id " + std::to_string(*holder) : std::string("unknown")) +
             "), and reading it along with that process would change its \"-shm\" file; stop "
             "that process and run again";
    }
  }
  return {};
}

// Reads a WAL-mode file whose log holds frames without any lock and without
// the "-shm": see openUntouchedIfUnused.
SqliteDatabase openPrivateLog(const fs::path& file, int flags, std::string& why) {
  SqliteDatabase db = openWith(file, "mode=ro", why, flags, "unix-none");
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

SqliteDatabase openUntouchedIfUnused(const fs::path& file, int flags, std::string& why) {
  if (const EntryKind kind = entryKindOf(file); kind != EntryKind::RegularFile) {
    why = kind == EntryKind::Missing
              ? std::string("the file does not exist")
              : "it is not a regular file but " + std::string(entryKindText(kind));
    return {};
  }
  if (sizeOrZero(file) == 0) return openWith(file, "immutable=1", why, flags);
  if (!inWalMode(file)) return openWith(file, "mode=ro", why, flags);
  if (why = inUseBy(file); !why.empty()) return {};
  fs::path wal = file;
  wal += "-wal";
  if (sizeOrZero(wal) == 0) return openWith(file, "immutable=1", why, flags);
  return openPrivateLog(file, flags, why);
}

}  // namespace migrel
