#include "writer/file_stats.h"

#include <algorithm>

namespace migrel {
namespace {

// The entry of `key`, inserted with count 0 when missing.
FileStats::Entry& findOrInsert(std::vector<FileStats::Entry>& list, std::int64_t key) {
  auto it = std::lower_bound(list.begin(), list.end(), key,
                             [](const FileStats::Entry& e, std::int64_t k) { return e.first < k; });
  if (it == list.end() || it->first != key) it = list.insert(it, {key, 0});
  return *it;
}

}  // namespace

void FileStats::countMessage(std::int64_t key) {
  auto it = std::lower_bound(pending_.begin(), pending_.end(), key,
                             [](const Entry& e, std::int64_t k) { return e.first < k; });
  if (it != pending_.end() && it->first == key) {
    ++it->second;
    return;
  }
  // Only the first message of a key since the last save reads the stored count: with 5 stored, it
  // makes the pending total 6 and the next one 7. The insertion touches loaded_ alone, so `it`
  // stays valid for pending_.
  const std::int64_t stored = findOrInsert(loaded_, key).second;
  pending_.insert(it, {key, stored + 1});
}

std::vector<FileStats::Entry> FileStats::takeChanges() {
  for (const Entry& e : pending_) findOrInsert(loaded_, e.first).second = e.second;
  std::vector<Entry> changes;
  changes.swap(pending_);
  return changes;
}

void FileStats::load(std::int64_t key, std::int64_t count) {
  findOrInsert(loaded_, key).second = count;
}

std::int64_t FileStats::total() const {
  std::int64_t sum = 0;
  for (std::int64_t key = 0; key < 8; ++key) {
    const auto byKey = [key](const Entry& e) { return e.first == key; };
    const auto pending = std::find_if(pending_.begin(), pending_.end(), byKey);
    if (pending != pending_.end()) {
      sum += pending->second;
      continue;
    }
    const auto loaded = std::find_if(loaded_.begin(), loaded_.end(), byKey);
    if (loaded != loaded_.end()) sum += loaded->second;
  }
  return sum;
}

void FileStats::dropPending() {
  pending_.clear();
}

void FileStats::clear() {
  loaded_.clear();
  pending_.clear();
}

}  // namespace migrel
