/*
 * Keeps the sources in a list, with indexes that store list positions; these stay valid because
 * std::list does not move its elements. Methods lock through Hold, and the recursive lock lets one
 * call another, as RemoveById does with Erase.
 */
#include "legacy/syslog_sources.h"

namespace migrel {

CSyslogSources::CSyslogSources(const SyslogSourcesOptions& options)
    : lockingEnabled(options.locking),
      indexByAddress(options.indexByAddress),
      indexById(options.indexById),
      indexByName(options.indexByName),
      lock(options.locking ? std::make_unique<std::recursive_mutex>() : nullptr) {}

CSyslogSources::~CSyslogSources() {
  Clear();
}

std::unique_lock<std::recursive_mutex> CSyslogSources::Hold() const {
  if (!lock) return {};
  return std::unique_lock<std::recursive_mutex>(*lock);
}

bool CSyslogSources::Add(SyslogSource& source) {
  auto held = Hold();
  ++changeCount;
  if (source.Id != 0) {
    // With maxId 7, a source with Id 12 raises it to 12, and one with Id 0 gets 8.
    if (source.Id > maxId) maxId = source.Id;
  } else {
    source.Id = ++maxId;
  }
  // The Id is settled before the copy is made, so list, index and caller agree on it.
  sources.push_front(source);
  const Position position = sources.begin();
  if (indexByAddress) byAddress[AddressKey(source.IpHi, source.IpLo)] = position;
  if (indexById) byId[source.Id] = position;
  if (indexByName) byName[source.DisplayName()] = position;
  return true;
}

void CSyslogSources::GetAll(std::vector<SyslogSource>& out, std::int32_t& count) const {
  out.clear();
  auto held = Hold();
  out.assign(sources.begin(), sources.end());
  // Read under the same lock as the copy, so the count belongs to exactly this content.
  count = changeCount;
}

SyslogSource* CSyslogSources::At(Position position) {
  auto held = Hold();
  return &*position;
}

CSyslogSources::Position CSyslogSources::Erase(Position position) {
  auto held = Hold();
  return sources.erase(position);
}

void CSyslogSources::Clear() {
  auto held = Hold();
  byAddress.clear();
  byId.clear();
  byName.clear();
  sources.clear();
  ++changeCount;
  maxId = 0;
}

void CSyslogSources::RemoveById(std::int64_t id) {
  auto held = Hold();
  const auto found = byId.find(id);
  if (found == byId.end()) return;
  const SyslogSource removed = *found->second;
  if (maxId == removed.Id) --maxId;
  // Saved first, because erasing the index entry invalidates `found`.
  const Position position = found->second;
  byId.erase(found);
  // Another source may own the same name or address key by now; only an entry
  // that points at the removed element goes with it.
  if (const auto name = byName.find(removed.DisplayName());
      name != byName.end() && name->second == position) {
    byName.erase(name);
  }
  if (const auto address = byAddress.find(AddressKey(removed.IpHi, removed.IpLo));
      address != byAddress.end() && address->second == position) {
    byAddress.erase(address);
  }
  // Comes last: the comparisons above need a valid position, and an index entry left behind would
  // point at a freed element.
  Erase(position);
}

void CSyslogSources::GetByName(std::vector<SyslogSource>& out) const {
  out.clear();
  auto held = Hold();
  out.reserve(byName.size());
  for (const auto& [name, position] : byName) out.push_back(*position);
}

}  // namespace migrel
