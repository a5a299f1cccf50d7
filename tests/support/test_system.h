// What a test needs to know about the system it runs on, so that one test
// states one behaviour on Linux and on Windows: whether symbolic links can be
// made here, and the system's own errors for situations a test sets up.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace migrel::test {

// True when this process can make symbolic links (Linux; Windows only with
// the right privilege or developer mode, Wine not at all). Tests about links
// skip themselves where it is false.
bool canMakeSymlinks();

// The error this system gives for removing a folder that is not empty
// (ENOTEMPTY here, ERROR_DIR_NOT_EMPTY on Windows), as FileSystem reports it.
std::error_code removingAFullFolderError();

// The error this system gives for creating a file in a folder that does not
// exist (ENOENT here, ERROR_PATH_NOT_FOUND on Windows), as FileSystem
// reports it.
std::error_code writingIntoAMissingFolderError();

// The error this system gives for creating a folder inside a folder that
// does not exist, as FileSystem reports it.
std::error_code creatingAFolderInAMissingFolderError();

// A line for std::system that runs `program` with `arguments` (quoted as
// the shell and cmd both take them: in double quotes) and discards what it
// prints. `program` is the build's path of a program; on Windows, where the
// build puts every program beside the tests and a Linux path means nothing
// to the test, the program of that name beside the running test.
std::string quietCommand(const std::filesystem::path& program, const std::string& arguments);

}  // namespace migrel::test
