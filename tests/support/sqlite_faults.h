// Faults injected into every SQLite connection the test process opens while
// an object of this class lives (through an auto-extension), for tests of
// what the code under test does when the database refuses it.
#pragma once

#include <atomic>
#include <functional>
#include <string>

namespace migrel::test {

class SqliteFaults {
 public:
  SqliteFaults();   // installs the hooks for connections opened from now on
  ~SqliteFaults();  // uninstalls them and switches every fault off

  SqliteFaults(const SqliteFaults&) = delete;
  SqliteFaults& operator=(const SqliteFaults&) = delete;

  // Fail (roll back) every COMMIT of a transaction that inserted into table
  // `table`; an empty name fails none. Other transactions (schema creation)
  // commit normally.
  void failCommitsInserting(const std::string& table);
  // Deny every BEGIN.
  void denyBegin(bool deny);
  // Interrupt the next statement that runs on any hooked connection: it fails
  // with SQLITE_INTERRUPT (which rolls back an open transaction when the
  // statement writes). Later statements run normally.
  void interruptNextStatement();
  // Runs `action` once, when the next connection is opened: after SQLite
  // opened its database file, before the opener runs anything on it.
  void atNextOpen(std::function<void()> action);
};

}  // namespace migrel::test
