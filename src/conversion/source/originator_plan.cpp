/*
 * Groups the sources by a key, display name or address, and makes one planned originator of each
 * group. Sources sharing an address under different names are listed in both modes, but only
 * without merging can they produce a clash, which planOriginators() then looks for in the order
 * the originators will be added.
 */
#include "conversion/source/originator_plan.h"

#include <fmt/format.h>

#include <map>
#include <set>

#include "model/printable_text.h"

namespace migrel {
namespace {

// A quoted name for the results text, its control characters escaped.
std::string quoted(const std::string& name) {
  return "\"" + migrel::printableText(name) + "\"";
}

std::vector<SameAddressGroup> findSameAddressGroups(const std::vector<SyslogSource>& sources) {
  std::map<std::string, std::vector<SyslogSource>> byAddress;
  for (const SyslogSource& source : sources) byAddress[source.IpStr].push_back(source);
  std::vector<SameAddressGroup> groups;
  for (auto& [address, members] : byAddress) {
    std::set<std::string> names;
    for (const SyslogSource& s : members) names.insert(s.Name);
    if (names.size() > 1) groups.push_back({address, std::move(members)});
  }
  return groups;
}

// One source per key (the one read last), in ascending key order, with every
// source Id of that key.
template <typename KeyOf>
std::vector<PlannedOriginator> onePerKey(const std::vector<SyslogSource>& sources, KeyOf keyOf) {
  struct Entry {
    // Points into the caller's vector, which stays unchanged while the entries exist.
    const SyslogSource* last = nullptr;
    std::vector<std::int64_t> ids;
    std::vector<std::string> names;
  };
  std::map<std::string, Entry> byKey;
  for (const SyslogSource& source : sources) {
    Entry& entry = byKey[keyOf(source)];
    entry.last = &source;
    entry.ids.push_back(source.Id);
    bool known = false;
    // A linear search instead of a set, because the names must stay in read order.
    for (const std::string& n : entry.names) known = known || n == source.Name;
    if (!known) entry.names.push_back(source.Name);
  }
  // Added in ascending display-name order of the source that gives the originator.
  std::multimap<std::string, PlannedOriginator> byDisplayName;
  for (auto& [key, entry] : byKey) {
    PlannedOriginator originator{entry.last->IpStr, entry.last->Name, std::move(entry.ids), {}};
    // A single name means nothing was merged by name, so mergedNames stays empty.
    if (entry.names.size() > 1) originator.mergedNames = std::move(entry.names);
    // With addresses as keys, two originators can have the same display name. A multimap keeps
    // both, in ascending key order among equals.
    byDisplayName.emplace(entry.last->DisplayName(), std::move(originator));
  }
  std::vector<PlannedOriginator> ordered;
  for (auto& [name, originator] : byDisplayName) ordered.push_back(std::move(originator));
  return ordered;
}

}  // namespace

OriginatorPlan planOriginators(const std::vector<SyslogSource>& sources, bool mergeSameAddress) {
  OriginatorPlan plan;
  plan.sameAddress = findSameAddressGroups(sources);
  if (mergeSameAddress) {
    plan.originators = onePerKey(sources, [](const SyslogSource& s) { return s.IpStr; });
    // Here the address was the key, so no address can occur twice and the search below is not
    // needed.
    return plan;
  }
  plan.originators = onePerKey(sources, [](const SyslogSource& s) { return s.DisplayName(); });
  std::set<std::string> taken;
  for (std::size_t i = 0; i < plan.originators.size(); ++i) {
    if (!taken.insert(plan.originators[i].id).second) {
      plan.failsAt = i;
      break;
    }
  }
  return plan;
}

std::string mergedOriginatorLine(const PlannedOriginator& originator) {
  std::string names;
  for (const std::string& name : originator.mergedNames) {
    names += (names.empty() ? "" : ", ") + quoted(name);
  }
  return fmt::format("Merged syslog sources with the address {} into one originator {}: {}.",
                     migrel::printableText(originator.id), quoted(originator.name), names);
}

std::string sameAddressHint() {
  return "Sources that share an address but differ in name cannot become separate originators. "
         "`migrel check` lists them; `migrel convert --merge-same-address` makes each such group "
         "one originator.";
}

}  // namespace migrel
