// Small helpers shared by the implementation files of CZRStorageSQLITE.
// Internal: not part of the library's interface.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "legacy/legacy_sqlite_handles.h"

namespace legacy_detail {

// Prepares `sql` with the persistent-statement flag into `out` (reset first).
// Returns the engine's code; the misuse code 21 when there is no connection.
int Prepare(sqlite3* db, const char* sql, LegacyStatement& out);
inline int Prepare(sqlite3* db, const std::string& sql, LegacyStatement& out) {
  return Prepare(db, sql.c_str(), out);
}

// Runs `sql` (results dropped). The misuse code 21 when there is no connection.
int Exec(sqlite3* db, const char* sql);

// Column `column` of the current row as UTF-8 text; empty for NULL or empty.
std::string ColumnString(sqlite3_stmt* statement, int column);

// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string ToUtf8(std::u16string_view text);

// Tm * 8 + bank computed without signed overflow (the bits of a time too
// large for a reference are dropped, never trapped on).
inline std::int64_t MakeRef(std::int64_t time, int bank) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(time) << 3) |
                                   static_cast<std::uint64_t>(bank));
}

}  // namespace legacy_detail
