/*
 * Copies the argc strings of argv byte for byte, without converting them.
 */
#include "platform/program_arguments.h"

namespace migrel {

std::vector<std::string> programArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

}  // namespace migrel
