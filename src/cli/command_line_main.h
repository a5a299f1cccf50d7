// The whole of the migrel executable, as a function: the migrel binary's main
// is nothing but a call of it, so a test-only build of the binary can prepare
// the process (a fault-injecting SQLite VFS) and then run exactly what the
// real one runs.
#pragma once

#include "platform/file_system.h"

namespace migrel {

// Sets up SQLite and the logger, parses the command line and runs the
// command on the process's standard streams; a conversion creates, replaces
// and removes its files through `files` (a test build hands in its own).
// Returns the exit code.
int commandLineMain(int argc, char** argv, FileSystem& files = FileSystem::standard());

}  // namespace migrel
