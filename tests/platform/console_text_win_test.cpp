// What a person reads in a Windows console: the test gives the process a
// console screen buffer of its own as standard error, writes through
// ConsoleText's stream and reads the screen back.
#include <gtest/gtest.h>
#include <windows.h>

#include <iostream>
#include <string>

#include "platform/console_text.h"

namespace migrel {
namespace {

class ConsoleScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A process started without a console (as under a test runner) gets one;
    // a console screen buffer needs one.
    // (AllocConsole refuses with "access denied" when there is one already.)
    if (!AllocConsole() && GetLastError() != ERROR_ACCESS_DENIED) {
      GTEST_SKIP() << "no console can be given to this process (AllocConsole: error "
                   << GetLastError() << ")";
    }
    screen_ =
        CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
    if (screen_ == INVALID_HANDLE_VALUE) {
      GTEST_SKIP() << "the console gives no screen buffer (CreateConsoleScreenBuffer: error "
                   << GetLastError() << ")";
    }
    previousError_ = GetStdHandle(STD_ERROR_HANDLE);
    ASSERT_TRUE(SetStdHandle(STD_ERROR_HANDLE, screen_));
  }

  void TearDown() override {
    if (screen_ == INVALID_HANDLE_VALUE) return;
    SetStdHandle(STD_ERROR_HANDLE, previousError_);
    CloseHandle(screen_);
  }

  // The screen's first row, trailing blanks removed.
  std::wstring firstRow() const {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    EXPECT_TRUE(GetConsoleScreenBufferInfo(screen_, &info));
    std::wstring row(static_cast<std::size_t>(info.dwSize.X), L' ');
    DWORD read = 0;
    EXPECT_TRUE(ReadConsoleOutputCharacterW(screen_, row.data(), static_cast<DWORD>(row.size()),
                                            COORD{0, 0}, &read));
    row.resize(read);
    row.erase(row.find_last_not_of(L' ') + 1);
    return row;
  }

  bool virtualTerminal() const {
    DWORD mode = 0;
    return GetConsoleMode(screen_, &mode) && (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
  }

  HANDLE screen_ = INVALID_HANDLE_VALUE;
  HANDLE previousError_ = INVALID_HANDLE_VALUE;
};

TEST_F(ConsoleScreenTest, ShowsWholeCharactersAndErasesTheRestOfTheLine) {
  DWORD modeBefore = 0;
  ASSERT_TRUE(GetConsoleMode(screen_, &modeBefore));
  {
    const ConsoleText consoleText;
    std::cout << "virtual terminal processing: " << (virtualTerminal() ? "on" : "off") << "\n";
    // "höst ✓ Données", its check mark split between two writes.
    std::cerr << "h\xC3\xB6st \xE2\x9C" << std::flush;
    std::cerr << "\x93 Donn\xC3\xA9"
                 "es"
              << std::flush;
    EXPECT_EQ(firstRow(), L"h\u00F6st \u2713 Donn\u00E9es");
    std::cerr << "\r\x1b[K"
              << "ok" << std::flush;
    // No escape character, no "[K", nothing of the longer line left.
    EXPECT_EQ(firstRow(), L"ok");
  }
  DWORD modeAfter = 0;
  ASSERT_TRUE(GetConsoleMode(screen_, &modeAfter));
  EXPECT_EQ(modeAfter, modeBefore);  // the console's mode is given back
}

}  // namespace
}  // namespace migrel
