#include "platform/path_name.h"

namespace migrel {

std::filesystem::path ordinaryPath(const std::filesystem::path& name) {
  return name;
}

std::filesystem::path systemPath(const std::filesystem::path& name) {
  return name;
}

std::string nameCreationProblem(const std::filesystem::path&) {
  return {};
}

bool sameEntryName(const std::filesystem::path& a, const std::filesystem::path& b) {
  return a == b;
}

}  // namespace migrel
