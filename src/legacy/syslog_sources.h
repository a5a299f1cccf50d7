// An in-memory list of 5.x sources with up to three optional indexes.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "legacy/syslog_source.h"

namespace migrel {

// The list keeps the most recently added source first. A position stays valid
// until its element is erased. Each index maps a key to one position: adding a
// source whose key is present moves the key to the new source, and the earlier
// source stays in the list without an entry in that index.
//
// With locking enabled every operation holds a recursive lock, so several
// threads may share the container; without it the owner serializes all use.
// The const accessors (ByName(), Sources(), ...) return the containers
// themselves and take no lock: use them only while no other thread changes
// the object, or hold Hold() around them.
// What a CSyslogSources keeps besides its list, named at each construction,
// e.g. CSyslogSources sources({.locking = true, .indexByName = true}).
struct SyslogSourcesOptions {
  bool locking = false;         // every operation holds a recursive lock
  bool indexByAddress = false;  // the (IpHi, IpLo) index
  bool indexById = false;       // the Id index
  bool indexByName = false;     // the name index
};

class CSyslogSources {
 public:
  using List = std::list<SyslogSource>;
  using Position = List::iterator;
  // (IpHi, IpLo), compared as unsigned numbers, IpHi first.
  using AddressKey = std::pair<std::uint64_t, std::uint64_t>;

  // The options are fixed for the object's life.
  explicit CSyslogSources(const SyslogSourcesOptions& options);
  virtual ~CSyslogSources();
  CSyslogSources(const CSyslogSources&) = delete;
  CSyslogSources& operator=(const CSyslogSources&) = delete;

  // Adds a copy of `source` at the front of the list and maps its keys in the
  // kept indexes (overwriting an entry with the same key). An Id of 0 is
  // replaced by maxId + 1, written back into `source`; a non-zero Id raises
  // maxId when greater. Increments the change count. Always returns true.
  virtual bool Add(SyslogSource& source);
  // Replaces the content of `out` by copies of all sources in list order and
  // stores the change count that goes with that content.
  virtual void GetAll(std::vector<SyslogSource>& out, std::int32_t& changeCount) const;
  // The source at `position` (which must be a valid position of this list).
  virtual SyslogSource* At(Position position);
  // Removes the element from the list only (not from the indexes); returns
  // the following position.
  virtual Position Erase(Position position);

  // Empties the indexes and the list, increments the change count, sets maxId to 0.
  void Clear();
  // Removes the source with this Id from the list and every index. Works
  // through the by-Id index: without it, or when the Id is absent, nothing
  // happens. The change count does not change; maxId drops by one when it was
  // this source's Id.
  void RemoveById(std::int64_t id);

  // Replaces the content of `out` by copies of the sources the by-name index
  // points to, in ascending byte order of their display names (one per
  // display name). Empty when the by-name index is not kept.
  void GetByName(std::vector<SyslogSource>& out) const;

  // Holds the container's lock for the life of the returned object (an empty
  // lock when locking is off). The lock is recursive.
  std::unique_lock<std::recursive_mutex> Hold() const;

  bool LockingEnabled() const { return lockingEnabled; }
  bool IndexByAddress() const { return indexByAddress; }
  bool IndexById() const { return indexById; }
  bool IndexByName() const { return indexByName; }
  std::int32_t ChangeCount() const { return changeCount; }
  std::int64_t MaxId() const { return maxId; }
  const List& Sources() const { return sources; }
  const std::map<AddressKey, Position>& ByAddress() const { return byAddress; }
  const std::map<std::int64_t, Position>& ById() const { return byId; }
  // Keys compare byte by byte as unsigned bytes, shorter first on a common prefix.
  const std::map<std::string, Position>& ByName() const { return byName; }

 private:
  std::map<AddressKey, Position> byAddress;
  std::map<std::int64_t, Position> byId;
  std::map<std::string, Position> byName;
  List sources;
  std::int32_t changeCount = 0;
  std::int64_t maxId = 0;
  const bool lockingEnabled;
  const bool indexByAddress;
  const bool indexById;
  const bool indexByName;
  // Exists only when locking is enabled.
  const std::unique_ptr<std::recursive_mutex> lock;
};

}  // namespace migrel
