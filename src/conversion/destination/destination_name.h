// Whether a name can be the destination storage folder's at all, asked of
// the name alone before anything is created under it: the same rule for
// convert, check and the dialogs.
#pragma once

#include <filesystem>
#include <string>

namespace migrel {

// The line that says why `destination` cannot name the destination storage
// folder ("<destination>: \"COM1\" is the device COM1 on Windows, not a
// file or folder name"), empty when it can. A name is refused that the system would turn into
// another folder, a stream or a device (migrel::nameCreationProblem: nothing on POSIX).
std::string destinationNameProblem(const std::filesystem::path& destination);

// The fixed line above it.
inline constexpr char kDestinationNameRefusal[] =
    "The destination storage folder cannot have this name.";

}  // namespace migrel
