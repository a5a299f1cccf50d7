// Incremental reads of the Msg column of one bank's Syslog table, without the
// engine holding the whole value in memory: a row's bytes go straight from
// the file's pages into the caller's buffer.
//
// Syslog's Tm is its row id, so a row is found by its time. One handle is
// moved from row to row; it holds a read transaction on the bank while open,
// so a MessageBlob lives only as long as one read operation.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

namespace migrel::legacy_detail {

class MessageBlob {
 public:
  MessageBlob() = default;
  ~MessageBlob();
  MessageBlob(const MessageBlob&) = delete;
  MessageBlob& operator=(const MessageBlob&) = delete;

  // Points the handle at the Msg of the row of time `time` on `db` (read
  // only). False when there is no such row or its value is neither a BLOB nor
  // a text (NULL, a number: the caller reads those through a statement).
  bool Seek(sqlite3* db, std::int64_t time);
  // Byte length of the value Seek found.
  std::uint64_t Size() const;
  // Copies `count` bytes from byte `offset` of the value into `out`; requires
  // offset + count <= Size(). The engine's code.
  int Read(void* out, std::uint64_t count, std::uint64_t offset);

 private:
  void Close();

  sqlite3* db_ = nullptr;  // the connection blob_ is open on
  sqlite3_blob* blob_ = nullptr;
};

// Appends the bytes of the Msg of the row of time `time` on `db`, at most
// `limit` of them (0 = all), to `out`; `wholeSize` gets the value's whole byte
// length. `blob` is the handle to move (kept for the next row). Values that
// are not a BLOB or a text are read through a statement, as the engine
// gives them as text. The engine's code: SQLITE_OK, SQLITE_DONE when there is
// no such row (nothing appended), or a failure (nothing appended).
int AppendMsgBytes(sqlite3* db, MessageBlob& blob, std::int64_t time, std::uint64_t limit,
                   std::string& out, std::uint64_t& wholeSize);
int AppendMsgBytes(sqlite3* db, MessageBlob& blob, std::int64_t time, std::uint64_t limit,
                   std::vector<std::uint8_t>& out, std::uint64_t& wholeSize);

}  // namespace migrel::legacy_detail
