#include "live_writer/server_writer.h"

#include <algorithm>
#include <stdexcept>

namespace migrel::tools {

using Clock = std::chrono::steady_clock;

namespace {

// The journal mode of `db`'s main database ("delete", "wal", ...).
std::string journalMode(sqlite3* db) {
  sqlite3_stmt* statement = nullptr;
  std::string mode;
  if (sqlite3_prepare_v2(db, "PRAGMA journal_mode;", -1, &statement, nullptr) == SQLITE_OK &&
      sqlite3_step(statement) == SQLITE_ROW) {
    mode = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
  }
  sqlite3_finalize(statement);
  return mode;
}

}  // namespace

// One bank's connection, its insert and its busy handler's clock.
struct ServerWriter::Bank {
  ServerWriter* owner = nullptr;
  std::string file;
  sqlite3* db = nullptr;
  sqlite3_stmt* insert = nullptr;
  Clock::time_point waitBegan;
  Clock::duration waited{};

  ~Bank() {
    sqlite3_finalize(insert);
    sqlite3_close_v2(db);
  }
};

ServerWriter::ServerWriter(ServerWriterSettings settings) : settings_(std::move(settings)) {
  figures_.perBank.assign(settings_.banks.size(), 0);
  for (const std::string& name : settings_.banks) {
    Bank* bank = banks_.emplace_back(std::make_unique<Bank>()).get();
    bank->owner = this;
    const std::u8string file = (settings_.folder / name).u8string();
    bank->file.assign(file.begin(), file.end());  // UTF-8, as the engine takes names
    if (sqlite3_open_v2(bank->file.c_str(), &bank->db, SQLITE_OPEN_READWRITE, nullptr) !=
            SQLITE_OK ||
        sqlite3_prepare_v2(bank->db, "INSERT INTO Syslog (Tm, Src, Msg) VALUES (?1, ?2, ?3);", -1,
                           &bank->insert, nullptr) != SQLITE_OK) {
      const std::string why = bank->db ? sqlite3_errmsg(bank->db) : "out of memory";
      banks_.clear();
      throw std::runtime_error(name + ": " + why);
    }
    sqlite3_busy_handler(bank->db, &ServerWriter::onBusy, bank);
    // As the server keeps its rollback-journal banks: the journal truncated,
    // not deleted, after each commit. A WAL bank stays in WAL mode.
    if (journalMode(bank->db) == "delete") {
      sqlite3_exec(bank->db, "PRAGMA journal_mode = TRUNCATE;", nullptr, nullptr, nullptr);
    }
  }
}

ServerWriter::~ServerWriter() {
  stop();
}

void ServerWriter::start() {
  if (thread_.joinable() || banks_.empty()) return;
  stopping_ = false;
  thread_ = std::thread([this] { run(); });
}

void ServerWriter::waitForInserted(std::int64_t count) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] {
    return figures_.inserted >= count || figures_.busy + figures_.failed > 0 || stopping_;
  });
}

ServerWriterFigures ServerWriter::stop() {
  stopping_ = true;
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
  return figures();
}

ServerWriterFigures ServerWriter::figures() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return figures_;
}

int ServerWriter::onBusy(void* self, int tries) {
  auto* bank = static_cast<Bank*>(self);
  const auto now = Clock::now();
  if (tries == 0) bank->waitBegan = now;
  bank->waited = now - bank->waitBegan;
  if (bank->waited >= bank->owner->settings_.busyTimeout) return 0;
  // As the engine's own busy timeout: a short pause, then the lock again.
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  bank->waited = Clock::now() - bank->waitBegan;
  return 1;
}

int ServerWriter::insert(Bank& bank, std::int64_t n) {
  const std::int64_t time = settings_.firstTime + n;
  const std::string text = "<14>live message " + std::to_string(n);
  sqlite3_reset(bank.insert);
  sqlite3_bind_int64(bank.insert, 1, time);
  sqlite3_bind_int64(bank.insert, 2, settings_.source);
  sqlite3_bind_blob(bank.insert, 3, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  bank.waited = {};
  const auto began = Clock::now();
  const int rc = sqlite3_step(bank.insert);
  const auto took = Clock::now() - began;
  sqlite3_reset(bank.insert);
  std::lock_guard<std::mutex> guard(mutex_);
  figures_.longestInsert =
      std::max(figures_.longestInsert, std::chrono::duration_cast<std::chrono::nanoseconds>(took));
  figures_.longestWait = std::max(
      figures_.longestWait, std::chrono::duration_cast<std::chrono::nanoseconds>(bank.waited));
  return rc;
}

void ServerWriter::run() {
  const auto began = Clock::now();
  for (std::int64_t n = 0; !stopping_; ++n) {
    if (settings_.perSecond > 0) {
      std::this_thread::sleep_until(
          began + std::chrono::duration_cast<Clock::duration>(
                      std::chrono::duration<double>(static_cast<double>(n) / settings_.perSecond)));
    }
    const std::size_t i = static_cast<std::size_t>(n) % banks_.size();
    const int rc = insert(*banks_[i], n);
    {
      std::lock_guard<std::mutex> guard(mutex_);
      if (rc == SQLITE_DONE) {
        ++figures_.inserted;
        ++figures_.perBank[i];
        figures_.lastTime = settings_.firstTime + n;
      } else {
        ++(rc == SQLITE_BUSY ? figures_.busy : figures_.failed);
        if (figures_.firstFailure.empty()) {
          figures_.firstFailure = banks_[i]->file + ": " + sqlite3_errmsg(banks_[i]->db);
        }
      }
    }
    changed_.notify_all();
  }
}

}  // namespace migrel::tools
