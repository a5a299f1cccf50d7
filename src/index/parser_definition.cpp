/*
 * Turns the Config text of a stored parser into a property tree for StorageIndex::readParsers, so
 * that one malformed configuration does not stop the whole list from loading.
 */
#include "index/parser_definition.h"

#include <boost/property_tree/json_parser.hpp>
#include <sstream>
#include <string>

namespace migrel {

boost::property_tree::ptree parseParserConfig(std::string_view json) {
  boost::property_tree::ptree config;
  if (json.empty()) return config;
  std::istringstream stream{std::string(json)};
  try {
    boost::property_tree::read_json(stream, config);
  } catch (const boost::property_tree::ptree_error&) {
    // Not JSON: the parser simply has no configuration.
    config.clear();
  }
  return config;
}

}  // namespace migrel
