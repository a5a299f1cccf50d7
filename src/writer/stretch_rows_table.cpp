#include "writer/stretch_rows_table.h"

#include <cstddef>
#include <new>

namespace migrel {
namespace {

enum Column { kTm, kSev, kFac, kOrig, kFrm, kMsg };

struct Table {
  sqlite3_vtab base;  // first: SQLite sees a Table as its sqlite3_vtab
  const StretchRows* rows;
};

struct Cursor {
  sqlite3_vtab_cursor base;  // first, as above
  const StretchRows* rows;
  std::size_t row;
};

int connect(sqlite3* db, void* aux, int, const char* const*, sqlite3_vtab** vtab, char**) {
  const int rc = sqlite3_declare_vtab(
      db, "CREATE TABLE x(Tm INTEGER, Sev INTEGER, Fac INTEGER, Orig INTEGER, Frm TEXT, Msg TEXT)");
  if (rc != SQLITE_OK) return rc;
  auto* table = new (std::nothrow) Table{};
  if (table == nullptr) return SQLITE_NOMEM;
  table->rows = static_cast<const StretchRows*>(aux);
  *vtab = &table->base;
  return SQLITE_OK;
}

int disconnect(sqlite3_vtab* vtab) {
  delete reinterpret_cast<Table*>(vtab);
  return SQLITE_OK;
}

int bestIndex(sqlite3_vtab* vtab, sqlite3_index_info* info) {
  // One way to read the table: every row in order, no constraint used.
  const auto rows = reinterpret_cast<Table*>(vtab)->rows->messages.size();
  info->estimatedCost = static_cast<double>(rows) + 1;
  info->estimatedRows = static_cast<sqlite3_int64>(rows);
  return SQLITE_OK;
}

int open(sqlite3_vtab* vtab, sqlite3_vtab_cursor** cursor) {
  auto* c = new (std::nothrow) Cursor{};
  if (c == nullptr) return SQLITE_NOMEM;
  c->rows = reinterpret_cast<Table*>(vtab)->rows;
  *cursor = &c->base;
  return SQLITE_OK;
}

int close(sqlite3_vtab_cursor* cursor) {
  delete reinterpret_cast<Cursor*>(cursor);
  return SQLITE_OK;
}

int filter(sqlite3_vtab_cursor* cursor, int, const char*, int, sqlite3_value**) {
  reinterpret_cast<Cursor*>(cursor)->row = 0;
  return SQLITE_OK;
}

int next(sqlite3_vtab_cursor* cursor) {
  ++reinterpret_cast<Cursor*>(cursor)->row;
  return SQLITE_OK;
}

int eof(sqlite3_vtab_cursor* cursor) {
  const auto* c = reinterpret_cast<Cursor*>(cursor);
  return c->row >= c->rows->messages.size() ? 1 : 0;
}

int column(sqlite3_vtab_cursor* cursor, sqlite3_context* context, int column) {
  const auto* c = reinterpret_cast<Cursor*>(cursor);
  const SyslogMessage& message = c->rows->messages[c->row];
  switch (column) {
    case kTm:
      sqlite3_result_int64(context, c->rows->keys[c->row]);
      break;
    case kSev:
      sqlite3_result_int64(context, message.severity);
      break;
    case kFac:
      sqlite3_result_int64(context, message.facility);
      break;
    case kOrig:
      sqlite3_result_int64(context, message.originator);
      break;
    case kFrm:
      sqlite3_result_text64(context, message.from.data(), message.from.size(), SQLITE_STATIC,
                            SQLITE_UTF8);
      break;
    case kMsg:
      sqlite3_result_text64(context, message.text.data(), message.text.size(), SQLITE_STATIC,
                            SQLITE_UTF8);
      break;
    default:
      break;
  }
  return SQLITE_OK;
}

int rowid(sqlite3_vtab_cursor* cursor, sqlite3_int64* id) {
  *id = static_cast<sqlite3_int64>(reinterpret_cast<Cursor*>(cursor)->row);
  return SQLITE_OK;
}

// Eponymous only (no xCreate): the table exists on the connection by its
// name alone and can be neither created nor dropped in a file.
sqlite3_module makeModule() {
  sqlite3_module module{};
  module.iVersion = 1;
  module.xConnect = connect;
  module.xBestIndex = bestIndex;
  module.xDisconnect = disconnect;
  module.xOpen = open;
  module.xClose = close;
  module.xFilter = filter;
  module.xNext = next;
  module.xEof = eof;
  module.xColumn = column;
  module.xRowid = rowid;
  return module;
}

const sqlite3_module kModule = makeModule();

}  // namespace

int registerStretchRowsTable(sqlite3* db, const StretchRows* rows) {
  return sqlite3_create_module_v2(db, kStretchRowsTable, &kModule,
                                  const_cast<StretchRows*>(rows),  // SQLite's void*: only read
                                  nullptr);
}

}  // namespace migrel
