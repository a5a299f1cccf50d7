// Any text as a parser's Config column (it comes from a storage index on
// disk): parsing never throws and never crashes; a text it cannot read gives
// an empty tree.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "index/parser_definition.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view json(reinterpret_cast<const char*>(data), size);
  const boost::property_tree::ptree config = migrel::parseParserConfig(json);
  static_cast<void>(config.size());
  return 0;
}
