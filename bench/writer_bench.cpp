// Cost of StorageWriter::write per message, against the floor it is built on:
// the same INSERT into the same schema, bound the same way, all in one
// transaction on a connection with the same settings. The ratio of the two
// times is the writer's overhead (time-zone cache, key sequence, Stats,
// commit checks and the periodic commits themselves). StorageWriter::writeStretch
// writes the same messages in stretches, one statement per stretch: its ratio to
// write is what the stretches gain.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "model/time_zone.h"
#include "sqlite/sqlite_database.h"
#include "sqlite/sqlite_retry.h"
#include "writer/data_file_format.h"
#include "writer/storage_writer.h"

namespace migrel {

namespace {

namespace fs = std::filesystem;

// A fresh folder under the temporary folder, removed afterwards.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (fs::temp_directory_path() / "migrel-bench-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~ScratchDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// 2023-01-15 10:00 UTC in microseconds; successive messages 1 us apart stay in
// one local hour, so both loops fill one data file.
constexpr std::int64_t kStart = 1673776800000000;

migrel::SyslogMessage sampleMessage() {
  migrel::SyslogMessage m;
  m.text =
      "Jan 15 10:00:00 host sshd[4242]: Accepted publickey for admin from 192.0.2.17 port "
      "50122 ssh2";
  m.originator = 3;
  m.severity = 6;
  m.facility = 4;
  m.time = kStart;
  return m;
}

// Opens `writer` on the storage folder `folder` with the settings of a
// running server (commits every 2000 ms, no retention due).
void openWriter(migrel::StorageWriter& writer, const fs::path& folder) {
  migrel::WriterSettings settings;
  settings.storageFolder = folder;
  settings.flushIntervalMs = 2000;
  settings.retentionDays = 7120;
  settings.maxStorageGB = 10000;
  writer.open(settings, migrel::findTimeZone("Etc/UTC"));
}

void BM_StorageWriterWrite(benchmark::State& state) {
  ScratchDir dir;
  migrel::StorageWriter writer;
  openWriter(writer, dir.path());
  migrel::SyslogMessage m = sampleMessage();
  for (auto _ : state) {
    if (!writer.write(m)) state.SkipWithError("write failed");
    ++m.time;
  }
  writer.close();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StorageWriterWrite);

// The same messages handed to StorageWriter::writeStretch in stretches of
// state.range(0), as a conversion hands them over: one statement per stretch.
void BM_StorageWriterWriteStretch(benchmark::State& state) {
  ScratchDir dir;
  migrel::StorageWriter writer;
  openWriter(writer, dir.path());
  std::vector<migrel::SyslogMessage> stretch(static_cast<std::size_t>(state.range(0)),
                                             sampleMessage());
  std::int64_t time = kStart;
  for (auto _ : state) {
    for (migrel::SyslogMessage& m : stretch) m.time = time++;
    if (writer.writeStretch(stretch).stored != stretch.size()) state.SkipWithError("write failed");
  }
  writer.close();
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StorageWriterWriteStretch)->Arg(1024);

void BM_BareInsertLoop(benchmark::State& state) {
  ScratchDir dir;
  const fs::path file = dir.path() / "2023-01-15-00.zrd";
  int rc = 0;
  migrel::SqliteDatabase db = migrel::SqliteDatabase::open(
      file.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, rc);
  migrel::applyDataFilePragmas(db.get());
  for (const char* sql : migrel::kDataFileSchema) migrel::execWithRetry(db.get(), sql);
  sqlite3_stmt* raw = nullptr;
  sqlite3_prepare_v3(db.get(), migrel::kInsertSyslogSql, -1, SQLITE_PREPARE_PERSISTENT, &raw,
                     nullptr);
  migrel::SqliteStatement insert(raw);
  migrel::execWithRetry(db.get(), "BEGIN;");
  migrel::SyslogMessage m = sampleMessage();
  for (auto _ : state) {
    sqlite3_reset(raw);
    sqlite3_bind_int64(raw, 1, m.time);
    sqlite3_bind_int64(raw, 2, m.severity);
    sqlite3_bind_int64(raw, 3, m.facility);
    sqlite3_bind_int64(raw, 4, m.originator);
    sqlite3_bind_text64(raw, 5, m.from.data(), m.from.size(), SQLITE_STATIC, SQLITE_UTF8);
    sqlite3_bind_text64(raw, 6, m.text.data(), m.text.size(), SQLITE_STATIC, SQLITE_UTF8);
    if (sqlite3_step(raw) != SQLITE_DONE) state.SkipWithError("insert failed");
    ++m.time;
  }
  sqlite3_reset(raw);
  migrel::execWithRetry(db.get(), "COMMIT;");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareInsertLoop);

}  // namespace

}  // namespace migrel

BENCHMARK_MAIN();
