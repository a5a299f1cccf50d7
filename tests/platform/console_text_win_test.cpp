// What a person reads in a Windows console: the test gives the process a
// console screen buffer of its own as standard error, writes through
// ConsoleText's stream and reads the screen back.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "platform/console_text.h"

namespace migrel {
namespace {

class ConsoleScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A screen buffer of the test's own on the process's console, or on a
    // new console when the process has none that gives one.
    // Wine gives a program started without a terminal (as ctest starts it)
    // console handles that are all invalid: there the test is skipped, or
    // fails where MIGREL_CONSOLE_REQUIRED says that a console is to be had
    // (the ctest entry that runs it in a pseudo-terminal).
    std::string missing;
    screen_ = newScreenBuffer();
    if (screen_ == INVALID_HANDLE_VALUE) {
      FreeConsole();
      if (!AllocConsole()) {
        missing = "AllocConsole: error " + std::to_string(GetLastError());
      } else {
        screen_ = newScreenBuffer();
      }
    }
    DWORD mode = 0;
    if (missing.empty() && (screen_ == INVALID_HANDLE_VALUE || !GetConsoleMode(screen_, &mode))) {
      missing = "no screen buffer with a console mode: error " + std::to_string(GetLastError());
    }
    if (!missing.empty()) {
      if (std::getenv("MIGREL_CONSOLE_REQUIRED") != nullptr) FAIL() << missing;
      GTEST_SKIP() << "this process has no console (" << missing << ")";
    }
    previousError_ = GetStdHandle(STD_ERROR_HANDLE);
    ASSERT_TRUE(SetStdHandle(STD_ERROR_HANDLE, screen_));
  }

  static HANDLE newScreenBuffer() {
    return CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     CONSOLE_TEXTMODE_BUFFER, nullptr);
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

  HANDLE screen_ = INVALID_HANDLE_VALUE;
  HANDLE previousError_ = INVALID_HANDLE_VALUE;
};

TEST_F(ConsoleScreenTest, ShowsWholeCharactersAndErasesTheRestOfTheLine) {
  DWORD modeBefore = 0;
  ASSERT_TRUE(GetConsoleMode(screen_, &modeBefore));
  {
    const ConsoleText consoleText;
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
