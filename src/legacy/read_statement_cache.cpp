/*
 * Lends statements by moving them: take empties the bank's slot and giveBack fills it again, both
 * under the mutex.
 */
#include "legacy/read_statement_cache.h"

#include <utility>

namespace migrel {

SqliteStatement ReadStatementCache::take(int bank, const std::string& sql) {
  const auto i = static_cast<std::size_t>(bank);
  std::lock_guard<std::mutex> guard(mutex_);
  // On another text the kept statement stays until giveBack replaces it.
  if (!statements_[i] || sql_[i] != sql) return {};
  return std::move(statements_[i]);
}

void ReadStatementCache::giveBack(int bank, const std::string& sql, SqliteStatement statement) {
  if (!statement) return;
  // Done before locking, as the statement still belongs to this caller alone.
  sqlite3_reset(statement.get());
  const auto i = static_cast<std::size_t>(bank);
  std::lock_guard<std::mutex> guard(mutex_);
  statements_[i] = std::move(statement);
  sql_[i] = sql;
}

void ReadStatementCache::clear() {
  std::lock_guard<std::mutex> guard(mutex_);
  for (std::size_t i = 0; i < statements_.size(); ++i) {
    statements_[i].reset();
    sql_[i].clear();
  }
}

}  // namespace migrel
