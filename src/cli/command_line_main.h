// The whole of the migrel executable, as a function: the migrel binary's main
// is nothing but a call of it, so a test-only build of the binary can prepare
// the process (a fault-injecting SQLite VFS) and then run exactly what the
// real one runs.
#pragma once

namespace migrel {

// Sets up SQLite and the logger, parses the command line and runs the
// command on the process's standard streams. Returns the exit code.
int commandLineMain(int argc, char** argv);

}  // namespace migrel
