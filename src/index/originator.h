// One originator of the storage index: a sender of syslog messages. Every
// stored message names its originator by `index`.
#pragma once

#include <cstdint>
#include <set>
#include <string>

namespace migrel {

struct Originator {
  // Indx of the row; assigned by the index when the originator is added.
  std::int32_t index = 0;
  // Indx of the originator's parser (0: the parser every index starts with).
  std::int32_t parser = 0;
  // Identity of the sender; unique among the rows that have one.
  std::string id;
  // Display name.
  std::string name;
  // Free text; read back only when the index is asked for descriptions.
  std::string description;
  bool enabled = false;
  // Indx and Name of every group that lists this originator. Filled by
  // StorageIndex::linkGroups; empty until then.
  std::set<std::int32_t> groupIndexes;
  std::set<std::string> groupNames;
};

}  // namespace migrel
