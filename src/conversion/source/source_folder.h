// What the conversion and its dry run say about a source folder before
// opening it, and about a bank without its table of messages. One text for
// both, so that `check` says what `convert` would.
#pragma once

#include <filesystem>
#include <string>

namespace migrel {

// Empty when `folder` is a folder holding a common.bank entry; otherwise the
// one line that says why it holds no 5.x storage to open:
//   "The source storage folder does not exist: <folder>"
//   "The source storage folder's path is too long for the system: <folder>"
//   "<folder>: the path of its common.bank is too long for the system"
//   "The source storage folder is not a folder: <folder>"
//   "<folder> holds no 5.x storage: common.bank is missing"
// Looks only; never creates the folder.
std::string sourceFolderProblem(const std::filesystem::path& folder);

// The problem of a bank that opens but has no table Syslog (an empty file
// among them), after the bank's name or path.
inline constexpr char kNoMessageTableProblem[] =
    "the bank has no table Syslog; the messages it may have held are not in the source "
    "storage and cannot be converted";

}  // namespace migrel
