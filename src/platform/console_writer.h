// Where the text written to a console stream ends up: the console's screen.
#pragma once

#include <string_view>

namespace migrel {

// A console screen as ConsoleStreamBuffer drives it. The Windows console is
// one; tests put a recording one in its place.
class ConsoleWriter {
 public:
  virtual ~ConsoleWriter() = default;

  // Shows `text` (whole code points, UTF-16) at the cursor and moves the
  // cursor past it, as the console treats text: "\r" goes back to the start
  // of the line, "\n" to the next line.
  virtual void write(std::u16string_view text) = 0;

  // Clears the cursor's line from the cursor to its end; the cursor stays.
  virtual void eraseToLineEnd() = 0;
};

}  // namespace migrel
