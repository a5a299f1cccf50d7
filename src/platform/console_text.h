// Text the program writes to a console shows right whatever the console's
// own settings: this program writes UTF-8.
#pragma once

#include <memory>

namespace migrel {

// While a ConsoleText lives, the UTF-8 the program writes to std::cout and
// std::cerr shows on a console as the characters it encodes, and "\x1b[K"
// clears the rest of the line instead of showing. Files and pipes receive
// the bytes unchanged either way.
//
// On Windows, for each of the standard output and error that is a console
// (it has a console mode), the stream's buffer is replaced by one that
// writes the text to the console as wide characters (ConsoleStreamBuffer)
// and performs "\x1b[K" itself through the console's buffer API, whether or
// not the console would take virtual terminal sequences (the console's mode
// is left as it is). The console's output code page is UTF-8 meanwhile, for
// what is written as bytes past the C++ streams (the log lines). The code
// page and the streams' buffers are restored at the end. On POSIX terminals
// take UTF-8 and "\x1b[K" as they are, and nothing changes.
//
// One at a time, created before anything is written through the streams and
// ended after the last of it.
class ConsoleText {
 public:
  ConsoleText();
  ~ConsoleText();
  ConsoleText(const ConsoleText&) = delete;
  ConsoleText& operator=(const ConsoleText&) = delete;

 private:
  struct Redirect;  // one standard stream shown through the console's wide text
  std::unique_ptr<Redirect> output_;
  std::unique_ptr<Redirect> error_;
  [[maybe_unused]] unsigned previousCodePage_ = 0;  // 0: nothing to restore
};

}  // namespace migrel
