// SQLite calls under the busy-retry rule, the settings of an index connection.
//
// Busy rule: a call is made at most 10 times; after every attempt that returns
// SQLITE_BUSY the thread sleeps 10 ms (also after the tenth); any other result
// ends the retry at once. No busy timeout or busy handler is ever installed,
// so this rule is the only waiting done for locks (about 100 ms at worst).
#pragma once

#include <spdlog/common.h>
#include <sqlite3.h>

#include <chrono>
#include <string>
#include <thread>

#include "sqlite/sqlite_statement.h"

namespace migrel {

inline constexpr int kBusyAttempts = 10;
inline constexpr std::chrono::milliseconds kBusyPause{10};

// Runs `call` (returning an SQLite result code) under the busy rule and returns
// the result of the last attempt.
template <typename Call>
int retryWhileBusy(Call&& call) {
  int rc = SQLITE_BUSY;
  for (int attempt = 0; attempt < kBusyAttempts; ++attempt) {
    rc = call();
    if (rc != SQLITE_BUSY) return rc;
    std::this_thread::sleep_for(kBusyPause);
  }
  return rc;
}

// sqlite3_exec of one or more statements without a row callback. SQLite's
// error text of each attempt is freed, never logged or returned.
int execWithRetry(sqlite3* db, const char* sql);

// Prepares `sql` (its byte length passed to SQLite; the tail is ignored).
// Throws SqliteError "Failed to prepare statement: <sql>" on any failure,
// including ten busy results; the SQLite code is carried, not in the text.
SqliteStatement prepareStatement(sqlite3* db, const std::string& sql);

// The same prepare, never throwing: an empty handle on failure.
SqliteStatement tryPrepareStatement(sqlite3* db, const std::string& sql);

// sqlite3_step under the busy rule (a busy step is repeated without a reset).
// SQLITE_ROW and SQLITE_DONE are success; anything else is for the caller.
int stepWithRetry(sqlite3_stmt* stmt);

// Runs `sql` once with plain sqlite3_exec (no retry). On failure logs
// `failureFormat` through the default logger at `level`, with the result code
// and SQLite's error text ("" when it gave none) for its two "{}", and returns
// the code.
int execLoggingFailure(sqlite3* db, const char* sql, spdlog::level::level_enum level,
                       const char* failureFormat);

// Sets journal_mode=TRUNCATE, then synchronous=EXTRA, each with plain
// sqlite3_exec (no retry). The first failure is logged at error level through
// the default logger and its code returned; the later pragma is not tried.
int applyIndexPragmas(sqlite3* db);

}  // namespace migrel
