#include "legacy/legacy_sqlite_util.h"

#include "model/unicode.h"

namespace legacy_detail {

int Prepare(sqlite3* db, const char* sql, LegacyStatement& out) {
  out.reset();
  if (db == nullptr) return SQLITE_MISUSE;
  sqlite3_stmt* raw = nullptr;
  const int rc = sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
  out.reset(raw);
  if (rc == SQLITE_OK && raw == nullptr) return SQLITE_MISUSE;  // no statement in the text
  return rc;
}

int Exec(sqlite3* db, const char* sql) {
  if (db == nullptr) return SQLITE_MISUSE;
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

std::string ColumnString(sqlite3_stmt* statement, int column) {
  const unsigned char* text = sqlite3_column_text(statement, column);
  if (text == nullptr) return {};
  const int size = sqlite3_column_bytes(statement, column);
  return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size));
}

std::string ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      syslog::appendUtf8(
          out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00));
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      syslog::appendUtf8(out, 0xFFFD);
    } else {
      syslog::appendUtf8(out, unit);
    }
  }
  return out;
}

}  // namespace legacy_detail
