// In-memory image of the Stats table of the open data file.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace migrel {

// Two sorted lists of (key, count): `loaded` as the file holds them (read at
// opening, updated at each save) and `pending`, the new totals of the keys
// counted since the last save. A saved count is always the key's total, so a
// save that failed is repaired by the next save of the same key.
class FileStats {
 public:
  using Entry = std::pair<std::int64_t, std::int64_t>;  // (key, count)

  // One more message under `key`.
  void countMessage(std::int64_t key);

  // Moves the pending totals into `loaded` and returns them in ascending key
  // order; pending is empty afterwards.
  std::vector<Entry> takeChanges();

  // Sets the stored count of `key` (a row read from the file).
  void load(std::int64_t key, std::int64_t count);

  // Forgets the pending totals (their rows were rolled back); `loaded` keeps
  // the counts of the last save.
  void dropPending();

  // Forgets both lists (the file was closed).
  void clear();

  bool hasPending() const { return !pending_.empty(); }
  // The messages counted in all (the per-severity keys 0..7), pending
  // totals included.
  std::int64_t total() const;
  const std::vector<Entry>& loaded() const { return loaded_; }
  const std::vector<Entry>& pending() const { return pending_; }

 private:
  std::vector<Entry> loaded_;
  std::vector<Entry> pending_;
};

}  // namespace migrel
