// The stream buffer that puts the program's UTF-8 output on a console screen
// as whole characters.
#pragma once

#include <mutex>
#include <streambuf>
#include <string>
#include <string_view>

#include "platform/console_writer.h"

namespace migrel {

// A std::streambuf that decodes the UTF-8 written to it and hands the text
// to a ConsoleWriter as it arrives (nothing waits for a flush). "\x1b[K"
// (erase to the end of the line, the one control sequence the program
// writes) becomes eraseToLineEnd(): a console that would print it never sees
// it, and one that interprets it gets the same effect. Other bytes pass on
// as text. A sequence split between two writes (an unfinished UTF-8
// character, the start of "\x1b[K") is held back until the next write
// completes it; malformed UTF-8 shows as U+FFFD. What is still held back at the
// buffer's end is written then. Threads may write at once, as to the
// standard streams' own buffers: each write reaches the writer whole.
class ConsoleStreamBuffer : public std::streambuf {
 public:
  explicit ConsoleStreamBuffer(ConsoleWriter& writer);
  ~ConsoleStreamBuffer() override;
  ConsoleStreamBuffer(const ConsoleStreamBuffer&) = delete;
  ConsoleStreamBuffer& operator=(const ConsoleStreamBuffer&) = delete;

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* bytes, std::streamsize count) override;

 private:
  // Writes held_ followed by `bytes`, but for an unfinished end.
  void take(std::string_view bytes);
  void writeText(std::string_view utf8);

  ConsoleWriter& writer_;
  std::mutex mutex_;  // guards held_ and the order of the writer's calls
  std::string held_;  // the unfinished end of the previous write
};

}  // namespace migrel
