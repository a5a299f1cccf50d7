// The tables of storage.index as the index reads and writes them on a
// connection it is given: the schema, the settings, the facility names and
// the change counters of the three lists. No function keeps state or takes a
// lock. StorageIndex creates and opens an index with them.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace migrel {

// Runs the schema statements one by one, stopping at the first failure.
// Returns 0 or the SQLite code of the failed statement. Never throws.
int createSchema(sqlite3* db);

// The value of setting `name`. Throws runtime_error "Failed to read
// setting: {name}" when the row is missing or cannot be read, and the
// prepare error of the helper layer.
std::string readSetting(sqlite3* db, const std::string& name);

// Inserts or replaces setting `name`. Throws runtime_error "Failed to write
// setting: {name} = {value}", and the prepare error of the helper layer.
void writeSetting(sqlite3* db, const std::string& name, const std::string& value);

// The stored name of facility `code` (0..31); "" when the row is missing,
// its name is NULL, or the query fails. Never throws.
std::string readFacilityName(sqlite3* db, int code);

// Writes the working facility names (the process-wide table) for the codes
// 0..31. A name that cannot be written leaves its row missing; readers then
// keep the default name. Never throws (beyond allocation).
void writeFacilityNames(sqlite3* db);

// The Changes counter of list `type` ("Originators", "Groups", "Parsers");
// 0 when the list has no row yet. Throws SqliteError "Failed to read change
// counter ({type}). Error {}: {}".
std::int64_t readChangeCounter(sqlite3* db, const std::string& type);

// Binds UTF-8 text with its exact byte length; SQLite copies it at once, so
// `text` may go away before the step.
void bindText(sqlite3_stmt* stmt, int parameter, std::string_view text);

}  // namespace migrel
