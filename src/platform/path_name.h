// The system's rules for the names of folders and files: which form of a
// name the program keeps and shows, which form it hands to the system, which
// names cannot be created at all, and when two names of one folder's entries
// are the same. On POSIX a name is its bytes: kept, shown and handed over as
// given, nothing is reserved, letter case counts. On Windows:
//   - "\\?\C:\x" and "\\?\UNC\server\share\x" (the extended-length form) and
//     "\\.\C:\x" name C:\x and \\server\share\x: kept and shown in that
//     ordinary form, handed to the system in the extended-length form, which
//     reaches past 260 characters (MAX_PATH);
//   - the system drops a trailing dot or space of a name, opens a device for
//     CON, PRN, AUX, NUL, COM0-9, LPT0-9, CONIN$, CONOUT$ (also with an
//     extension, "nul.txt", in any folder), takes "x:s" as the stream s of x,
//     refuses < > " | ? * and control characters, and reads "D:x" against
//     the current folder of drive D:; such a name is refused before anything
//     is created under it;
//   - letter case does not tell two names apart.
#pragma once

#include <filesystem>
#include <string>

namespace migrel {

// `name` in the form the program keeps and shows. On Windows an
// extended-length or device-namespace prefix before a drive letter or a
// network share is taken off ("\\?\C:\x" is "C:\x", "\\?\UNC\s\h\x" is
// "\\s\h\x"); any other name is returned as it is (forward slashes
// stay: the system takes them as it takes backslashes). On POSIX `name` unchanged.
std::filesystem::path ordinaryPath(const std::filesystem::path& name);

// `name` in the form handed to the system's calls (and SQLite's): on Windows
// absolute, with "." and ".." resolved, in the extended-length form
// ("\\?\C:\x", "\\?\UNC\s\h\x"); an empty name or one that cannot be made
// absolute is returned as it is. On POSIX `name` unchanged. Never shown:
// messages name the ordinary form.
std::filesystem::path systemPath(const std::filesystem::path& name);

// Why the system would not create an entry of name `name` as given -- it
// would create another entry, a stream, or open a device -- worded after a
// colon ("\"COM1\" is a device name on Windows, not a file or folder name");
// empty when it would. Looks at the text only, never at the disk; parts that
// exist are looked at too. On POSIX always empty.
std::string nameCreationProblem(const std::filesystem::path& name);

// True when the system takes the names `a` and `b` of one folder's entries
// for the same entry: equal on POSIX, equal but for letter case on Windows.
bool sameEntryName(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace migrel
