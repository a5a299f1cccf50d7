// Whether what a command printed reached its stream: a write to a pipe whose
// reader has gone (`| head -1`) or to a full device (/dev/full) fails, and
// the command must say so instead of ending as if all had been printed.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

namespace migrel {

// Flushes `stream`. Empty when every write to it so far went through;
// otherwise "Cannot write <what>: <reason>" (`what`: "to standard output",
// "the summary to standard output"), the reason being the one the system
// gave for this thread's last failed call: the write, when this is called
// right after the printing.
std::string flushFailure(std::ostream& stream, std::string_view what);

}  // namespace migrel
