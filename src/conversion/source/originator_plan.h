// Which 6.2 originators the 5.x sources become, decided before anything is
// written, so that the dry run and the conversion agree.
//
// The index allows one originator per address text (Originators.Id is
// UNIQUE). Sources are taken one per display name, in ascending byte order of
// the display names; of several sources with one display name, the one read
// last (the highest position in read order) gives the originator, and every
// source Id of that display name maps to it.
//
// Two sources with the same address and different names would give two
// originators with one address: the start fails at the second one. With
// mergeSameAddress, every address instead gives one originator, named after
// the source of that address read last, and every source Id of the address
// maps to it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "legacy/syslog_source.h"

namespace migrel {

struct PlannedOriginator {
  std::string id;    // the address text
  std::string name;  // the source's Name
  std::vector<std::int64_t> sourceIds;
  // With merging: the distinct names of the sources merged into this one, in
  // read order, when there were several; empty otherwise.
  std::vector<std::string> mergedNames;
};

// Sources that share an address and do not all share one name.
struct SameAddressGroup {
  std::string address;
  std::vector<SyslogSource> sources;  // in read order
};

struct OriginatorPlan {
  // In the order the originators are added to the index.
  std::vector<PlannedOriginator> originators;
  std::vector<SameAddressGroup> sameAddress;  // in ascending address order
  // Without merging, the position in `originators` of the first one whose
  // address an earlier one took: the start fails there, after adding the
  // originators before it. Never set with merging.
  std::optional<std::size_t> failsAt;
};

// `sources` in read order (ascending Id, as the 5.x storage loads them).
OriginatorPlan planOriginators(const std::vector<SyslogSource>& sources, bool mergeSameAddress);

// The results line of one merged originator, e.g.
// `Merged syslog sources with the address 10.0.0.1 into one originator "b": "a", "b".`
// The address and names appear as migrel::printableText gives them.
std::string mergedOriginatorLine(const PlannedOriginator& originator);

// The line that follows the start's failure when sources share an address:
// how to go on.
std::string sameAddressHint();

}  // namespace migrel
