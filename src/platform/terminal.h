// The console the command line runs in, if any.
#pragma once

namespace migrel {

enum class StandardStream { Input, Output, Error };

// True when `stream` is connected to a terminal (a person may be reading or
// typing), false for files, pipes and closed streams.
bool isTerminal(StandardStream stream);

// The width in columns of the terminal that `stream` shows on; 0 when it is
// not a terminal or its width is not known.
int terminalColumns(StandardStream stream);

// Makes a write to a pipe whose reader has gone (`migrel ... | head -1`) fail
// with an error the program can report, instead of ending the process then
// and there with its work half done (SIGPIPE on POSIX). For the whole
// process; no effect on Windows, where such a write fails anyway.
void keepRunningOnClosedPipes();

}  // namespace migrel
