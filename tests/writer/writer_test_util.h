// Helpers shared by the writer tests: a hand-driven clock, calendar times,
// the settings of a test storage, and plain reads of data files.
#pragma once

#include <date/tz.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "text/utf8.h"
#include "writer/storage_time.h"
#include "writer/writer_clock.h"
#include "writer/writer_settings.h"

namespace migrel::writer_test {

// Storage time (microseconds) of a UTC calendar time.
inline std::int64_t utcMicros(int year, int month, int day, int hour, int minute = 0,
                              int second = 0) {
  const std::int64_t seconds =
      daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  return seconds * 1000000;
}

// Local hour number of storage time `t` in `zone`, worked out directly:
// floor((t + offset) / 1 h) with the UTC offset in force at `t`.
inline std::int32_t wallClockHour(std::int64_t t, const date::time_zone& zone) {
  const auto offset =
      zone.get_info(date::sys_seconds(std::chrono::seconds(floorDiv(t, 1000000)))).offset.count();
  return static_cast<std::int32_t>(floorDiv(t + offset * 1000000, 3600 * 1000000LL));
}

// Local hour number of a local calendar date and hour.
inline std::int32_t localHour(int year, int month, int day, int hour) {
  return static_cast<std::int32_t>(daysFromCivil(year, month, day) * 24 + hour);
}

// Settings of a storage in `folder` that retention leaves alone unless a test
// says otherwise: data is kept 7120 days (beyond every time the tests write)
// and the size limit is 10000 GB; the rest as WriterSettings has it.
inline WriterSettings storageSettings(const std::filesystem::path& folder) {
  WriterSettings settings;
  settings.storageFolder = folder;
  settings.retentionDays = 7120;
  settings.maxStorageGB = 10000;
  return settings;
}

// A wall clock that moves only when told, and a retention pause that lasts
// until the test releases it (or the writer asks its thread to stop).
class ManualClock : public WriterClock {
 public:
  explicit ManualClock(std::int64_t startMicros = utcMicros(2023, 6, 1, 0))
      : micros_(startMicros) {}

  TimePoint now() override {
    return TimePoint(
        std::chrono::duration_cast<TimePoint::duration>(std::chrono::microseconds(micros_.load())));
  }
  void advance(std::chrono::milliseconds by) { micros_ += by.count() * 1000; }

  void pause(std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
             std::chrono::milliseconds, const std::atomic<bool>& stopRequested) override {
    std::uint64_t ticket;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      ticket = ++pauses_;
    }
    paused_.notify_all();
    // Short real waits only so that a stop request is seen promptly.
    while (!stopRequested && released_.load() < ticket) {
      wake.wait_for(lock, std::chrono::milliseconds(1));
    }
  }

  // Blocks until the retention thread has entered its `count`-th pause, that
  // is, until it has finished that many looks at its schedule.
  void awaitPauses(std::uint64_t count) {
    std::unique_lock<std::mutex> guard(mutex_);
    paused_.wait(guard, [&] { return pauses_ >= count; });
  }
  // Lets the current pause end.
  void release() { ++released_; }

 private:
  std::atomic<std::int64_t> micros_;
  std::mutex mutex_;
  std::condition_variable paused_;
  std::uint64_t pauses_ = 0;
  std::atomic<std::uint64_t> released_{0};
};

struct Row {
  std::int64_t tm;
  int sev;
  int fac;
  int orig;
  std::string frm;
  std::string msg;
  bool operator==(const Row&) const = default;
};

// What a separate connection sees in a data file (committed data only).
inline std::vector<Row> readRows(const std::filesystem::path& file) {
  std::vector<Row> rows;
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(migrel::toUtf8(file).c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
            SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT Tm,Sev,Fac,Orig,Frm,Msg FROM Syslogs ORDER BY Tm", -1,
                               &stmt, nullptr),
            SQLITE_OK);
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    auto text = [&](int i) {
      const void* bytes = sqlite3_column_blob(stmt, i);
      const auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt, i));
      return bytes != nullptr ? std::string(static_cast<const char*>(bytes), size) : std::string();
    };
    rows.push_back({sqlite3_column_int64(stmt, 0), sqlite3_column_int(stmt, 1),
                    sqlite3_column_int(stmt, 2), sqlite3_column_int(stmt, 3), text(4), text(5)});
  }
  sqlite3_finalize(stmt);
  sqlite3_close_v2(db);
  return rows;
}

inline std::vector<std::pair<std::int64_t, std::int64_t>> readStats(
    const std::filesystem::path& file) {
  std::vector<std::pair<std::int64_t, std::int64_t>> stats;
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(migrel::toUtf8(file).c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
            SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT N,Count FROM Stats ORDER BY N", -1, &stmt, nullptr),
            SQLITE_OK);
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    stats.emplace_back(sqlite3_column_int64(stmt, 0), sqlite3_column_int64(stmt, 1));
  }
  sqlite3_finalize(stmt);
  sqlite3_close_v2(db);
  return stats;
}

// The first column of every row `sql` gives on a separate read-only
// connection to `file`, as text ("" for NULL).
inline std::vector<std::string> readColumn(const std::filesystem::path& file, const char* sql) {
  std::vector<std::string> values;
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(migrel::toUtf8(file).c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
            SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr), SQLITE_OK);
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    const unsigned char* text = sqlite3_column_text(stmt, 0);
    values.emplace_back(text != nullptr ? reinterpret_cast<const char*>(text) : "");
  }
  sqlite3_finalize(stmt);
  sqlite3_close_v2(db);
  return values;
}

// The schema of a data file as its sqlite_master lists it, in creation order:
// "type name sql" per entry.
inline std::vector<std::string> readSchema(const std::filesystem::path& file) {
  return readColumn(file,
                    "SELECT type || ' ' || name || ' ' || sql FROM sqlite_master ORDER BY rowid");
}

}  // namespace migrel::writer_test
