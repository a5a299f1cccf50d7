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

}  // namespace migrel
