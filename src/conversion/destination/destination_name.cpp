#include "conversion/destination/destination_name.h"

#include "platform/path_name.h"
#include "text/utf8.h"

namespace migrel {

std::string destinationNameProblem(const std::filesystem::path& destination) {
  const std::string problem = nameCreationProblem(destination);
  if (problem.empty()) return {};
  return migrel::toUtf8(destination) + ": " + problem;
}

}  // namespace migrel
