// Move-only owner of one SQLite connection (or of nothing).
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <string>

namespace migrel {

class SqliteDatabase {
 public:
  SqliteDatabase() = default;
  // Takes ownership of `db` (may be null).
  explicit SqliteDatabase(sqlite3* db) : db_(db) {}
  ~SqliteDatabase() { reset(); }

  SqliteDatabase(SqliteDatabase&& other) noexcept : db_(other.release()) {}
  SqliteDatabase& operator=(SqliteDatabase&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  SqliteDatabase(const SqliteDatabase&) = delete;
  SqliteDatabase& operator=(const SqliteDatabase&) = delete;

  // Opens `fileName` (UTF-8) with sqlite3_open_v2, `flags` and the VFS named
  // `vfs` (the default one when null).
  // The returned handle owns whatever SQLite produced, also on failure (SQLite
  // hands out a connection object even then); `resultCode` receives the result.
  static SqliteDatabase open(const std::string& fileName, int flags, int& resultCode,
                             const char* vfs = nullptr);
  // The same for the file `file`, handed to SQLite as the UTF-8 of the form
  // the system's calls take (migrel::systemPath: on Windows the
  // extended-length form, which reaches past 260 characters).
  static SqliteDatabase openFile(const std::filesystem::path& file, int flags, int& resultCode,
                                 const char* vfs = nullptr);

  sqlite3* get() const { return db_; }
  explicit operator bool() const { return db_ != nullptr; }

  // Closes the owned connection with sqlite3_close_v2 (deferred until its last
  // statement is finalized; the result is not examined) and owns `db` instead.
  void reset(sqlite3* db = nullptr);
  // Gives up ownership without closing.
  sqlite3* release() {
    sqlite3* db = db_;
    db_ = nullptr;
    return db;
  }

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace migrel
