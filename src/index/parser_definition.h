// A message parser stored in the index. Nothing in this system interprets a
// parser's type or the keys of its configuration; they are carried for the
// server that reads the index.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <cstdint>
#include <string>
#include <string_view>

namespace migrel {

struct ParserDefinition {
  std::int32_t index = 0;
  std::int32_t type = 0;
  std::string name;
  std::string regexp;
  // The Config column as a JSON document; empty when the column is empty or
  // does not hold valid JSON.
  boost::property_tree::ptree config;
};

// Parses `json` into a property tree. An empty text or one that is not valid
// JSON yields an empty tree; parse errors are swallowed, never reported.
boost::property_tree::ptree parseParserConfig(std::string_view json);

}  // namespace migrel
