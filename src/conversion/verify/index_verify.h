// Reads a converted storage's storage.index back and compares it with what
// the conversion wrote into it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace migrel {

// What a conversion wrote into storage.index besides what every new index
// holds (the schema, the default parser, the 32 default facility names and
// "version" = "6"): the storage zone and the originators.
struct IndexWritten {
  struct Originator {
    std::int32_t index = 0;
    std::string id;
    std::string name;
    bool operator==(const Originator&) const = default;
  };
  std::string zone;                     // the value of setting "timezone"
  std::vector<Originator> originators;  // in the order of their index
};

// Opens `storage`'s storage.index without changing it or its companions and
// reports, one line each naming the index file: a missing or unreadable file,
// a failed quick_check, a schema (tables, indexes and triggers with their SQL)
// other than that of a new index, settings other than exactly "timezone" =
// `written.zone` and "version" = "6", facility names other than the 32
// defaults, parsers other than the default one, any group, and originators
// other than exactly `written.originators` (index, Id, Name, parser 0,
// enabled). Empty when the index is as the conversion left it.
std::vector<std::string> verifyIndex(const std::filesystem::path& storage,
                                     const IndexWritten& written);

}  // namespace migrel
