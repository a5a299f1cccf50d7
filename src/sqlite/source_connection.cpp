#include "sqlite/source_connection.h"

#include <utility>

namespace migrel {

SourceConnection::SourceConnection(SqliteDatabase db, std::unique_ptr<BoundedBusyWait> wait,
                                   RangeLock keepOut, std::string openToWriters)
    : keepOut_(std::move(keepOut)),
      wait_(std::move(wait)),
      db_(std::move(db)),
      openToWriters_(std::move(openToWriters)) {}

void SourceConnection::reset() {
  db_.reset();
  wait_.reset();
  keepOut_.release();
  openToWriters_.clear();
}

}  // namespace migrel
