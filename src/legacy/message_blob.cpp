#include "legacy/message_blob.h"

#include <algorithm>

#include "legacy/legacy_sqlite_util.h"

namespace migrel::legacy_detail {

MessageBlob::~MessageBlob() {
  Close();
}

void MessageBlob::Close() {
  if (blob_ != nullptr) sqlite3_blob_close(blob_);
  blob_ = nullptr;
  db_ = nullptr;
}

bool MessageBlob::Seek(sqlite3* db, std::int64_t time) {
  if (blob_ != nullptr && db_ == db) {
    if (sqlite3_blob_reopen(blob_, time) == SQLITE_OK) return true;
    Close();  // a handle whose move failed refuses everything after
    return false;
  }
  Close();
  if (sqlite3_blob_open(db, "main", "Syslog", "Msg", time, 0, &blob_) != SQLITE_OK) {
    Close();
    return false;
  }
  db_ = db;
  return true;
}

std::uint64_t MessageBlob::Size() const {
  return blob_ != nullptr ? static_cast<std::uint64_t>(sqlite3_blob_bytes(blob_)) : 0;
}

int MessageBlob::Read(void* out, std::uint64_t count, std::uint64_t offset) {
  if (blob_ == nullptr) return SQLITE_ABORT;
  // Sizes of a value stay below 2^31 (the engine's length limit).
  return sqlite3_blob_read(blob_, out, static_cast<int>(count), static_cast<int>(offset));
}

namespace {

template <typename Bytes>
int AppendBytes(sqlite3* db, MessageBlob& blob, std::int64_t time, std::uint64_t limit, Bytes& out,
                std::uint64_t& wholeSize) {
  const std::size_t start = out.size();
  if (blob.Seek(db, time)) {
    wholeSize = blob.Size();
    const std::uint64_t count = limit != 0 ? std::min(wholeSize, limit) : wholeSize;
    out.resize(start + count);
    const int rc = count != 0 ? blob.Read(out.data() + start, count, 0) : SQLITE_OK;
    if (rc != SQLITE_OK) out.resize(start);
    return rc;
  }
  // NULL, a number, or no row: the statement tells them apart.
  migrel::SqliteStatement statement;
  int rc = Prepare(db, "SELECT Msg FROM Syslog WHERE Tm = ?1;", statement);
  if (rc != SQLITE_OK) return rc;
  sqlite3_bind_int64(statement.get(), 1, time);
  rc = sqlite3_step(statement.get());
  if (rc != SQLITE_ROW) return rc;
  const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement.get(), 0));
  wholeSize = static_cast<std::uint64_t>(sqlite3_column_bytes(statement.get(), 0));
  const std::uint64_t count = limit != 0 ? std::min(wholeSize, limit) : wholeSize;
  if (bytes != nullptr) out.insert(out.end(), bytes, bytes + count);
  return SQLITE_OK;
}

}  // namespace

int AppendMsgBytes(sqlite3* db, MessageBlob& blob, std::int64_t time, std::uint64_t limit,
                   std::string& out, std::uint64_t& wholeSize) {
  return AppendBytes(db, blob, time, limit, out, wholeSize);
}

int AppendMsgBytes(sqlite3* db, MessageBlob& blob, std::int64_t time, std::uint64_t limit,
                   std::vector<std::uint8_t>& out, std::uint64_t& wholeSize) {
  return AppendBytes(db, blob, time, limit, out, wholeSize);
}

}  // namespace migrel::legacy_detail
