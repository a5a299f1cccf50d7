// Text the program writes to a console shows right whatever the console's
// own settings: this program writes UTF-8.
#pragma once

namespace migrel {

// While a ConsoleText lives, UTF-8 written to the standard streams is shown
// as such by a console (on Windows the console's output code page is UTF-8
// meanwhile, and the one before is restored at the end; on POSIX terminals
// take UTF-8 as it is). Files and pipes receive the bytes unchanged either
// way.
class ConsoleText {
 public:
  ConsoleText();
  ~ConsoleText();
  ConsoleText(const ConsoleText&) = delete;
  ConsoleText& operator=(const ConsoleText&) = delete;

 private:
  [[maybe_unused]] unsigned previousCodePage_ = 0;  // 0: nothing to restore
};

}  // namespace migrel
