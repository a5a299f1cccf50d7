#include "support/sqlite_faults.h"

#include <sqlite3.h>

#include <map>
#include <mutex>
#include <set>
#include <utility>

namespace migrel::test {
namespace {

std::mutex gMutex;
std::string gFailTable;  // guarded by gMutex
std::atomic<bool> gDenyBegin{false};
std::atomic<bool> gInterruptNext{false};
std::function<void()> gAtNextOpen;  // guarded by gMutex

// The tables the open transaction of a connection inserted into.
struct TransactionTrace {
  std::set<std::string> insertedInto;
};

void updateHook(void* trace, int op, const char*, const char* table, sqlite3_int64) {
  auto& tables = static_cast<TransactionTrace*>(trace)->insertedInto;
  if (op == SQLITE_INSERT && tables.find(table) == tables.end()) tables.insert(table);
}

int commitHook(void* trace) {  // non-zero turns the COMMIT into a ROLLBACK
  auto* t = static_cast<TransactionTrace*>(trace);
  bool fail;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    fail = !gFailTable.empty() && t->insertedInto.count(gFailTable) != 0;
  }
  t->insertedInto.clear();
  return fail ? 1 : 0;
}

void rollbackHook(void* trace) {
  static_cast<TransactionTrace*>(trace)->insertedInto.clear();
}

int authorizer(void*, int action, const char* arg1, const char*, const char*, const char*) {
  if (gDenyBegin && action == SQLITE_TRANSACTION && arg1 != nullptr &&
      std::string(arg1) == "BEGIN") {
    return SQLITE_DENY;
  }
  return SQLITE_OK;
}

int progressHandler(void*) {  // non-zero interrupts the running statement
  return gInterruptNext.exchange(false) ? 1 : 0;
}

int installHooks(sqlite3* db, const char**, const sqlite3_api_routines*) {
  // One trace per connection handle, kept until the process ends (a reused
  // handle address starts a fresh trace).
  static std::map<sqlite3*, TransactionTrace> traces;
  TransactionTrace* trace;
  std::function<void()> atOpen;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    trace = &(traces[db] = TransactionTrace{});
    atOpen = std::exchange(gAtNextOpen, nullptr);
  }
  if (atOpen) atOpen();
  sqlite3_update_hook(db, updateHook, trace);
  sqlite3_commit_hook(db, commitHook, trace);
  sqlite3_rollback_hook(db, rollbackHook, trace);
  sqlite3_set_authorizer(db, authorizer, nullptr);
  sqlite3_progress_handler(db, 1, progressHandler, nullptr);
  return SQLITE_OK;
}

using Entry = void (*)();

}  // namespace

SqliteFaults::SqliteFaults() {
  sqlite3_auto_extension(reinterpret_cast<Entry>(installHooks));
}

SqliteFaults::~SqliteFaults() {
  failCommitsInserting("");
  denyBegin(false);
  gInterruptNext = false;
  atNextOpen(nullptr);
  sqlite3_cancel_auto_extension(reinterpret_cast<Entry>(installHooks));
}

void SqliteFaults::failCommitsInserting(const std::string& table) {
  std::lock_guard<std::mutex> lock(gMutex);
  gFailTable = table;
}

void SqliteFaults::denyBegin(bool deny) {
  gDenyBegin = deny;
}

void SqliteFaults::interruptNextStatement() {
  gInterruptNext = true;
}

void SqliteFaults::atNextOpen(std::function<void()> action) {
  std::lock_guard<std::mutex> lock(gMutex);
  gAtNextOpen = std::move(action);
}

}  // namespace migrel::test
