#include "sqlite/sqlite_database.h"

#include "platform/path_name.h"
#include "text/utf8.h"

namespace migrel {

SqliteDatabase SqliteDatabase::open(const std::string& fileName, int flags, int& resultCode,
                                    const char* vfs) {
  sqlite3* db = nullptr;
  resultCode = sqlite3_open_v2(fileName.c_str(), &db, flags, vfs);
  return SqliteDatabase(db);
}

SqliteDatabase SqliteDatabase::openFile(const std::filesystem::path& file, int flags,
                                        int& resultCode, const char* vfs) {
  return open(toUtf8(systemPath(file)), flags, resultCode, vfs);
}

void SqliteDatabase::reset(sqlite3* db) {
  // Passing the connection already held keeps it open instead of leaving a dangling pointer.
  if (db_ != nullptr && db_ != db) sqlite3_close_v2(db_);
  db_ = db;
}

}  // namespace migrel
