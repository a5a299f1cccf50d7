// The command line's arguments as UTF-8, the text of this program.
#pragma once

#include <string>
#include <vector>

namespace migrel {

// The arguments of the process, the program's name first: argv as it is
// on POSIX; on Windows the wide (UTF-16) command line converted to UTF-8, so
// that a folder named with characters outside the console's code page
// arrives whole (argv there holds them already lost).
std::vector<std::string> programArguments(int argc, char** argv);

}  // namespace migrel
