/*
 * Runs TerminalUi and ResultsPrinter against string streams, so answers are scripted and
 * everything written can be compared. The TerminalUi cases check the returned answer as well as
 * the text put on the error stream. The ResultsPrinter case feeds one growing results text and
 * compares the output at two points.
 */
#include "cli/terminal_ui.h"

#include <gtest/gtest.h>

#include <sstream>

namespace migrel {
namespace {

TEST(TerminalUi, ConfirmFollowsYesTerminalAnswerOrDeclines) {
  struct Case {
    bool yes;
    bool interactive;
    const char* input;
    bool expected;
    const char* errMentions;
  };
  const Case cases[] = {
      {true, false, "", true, ""},
      {false, true, "y\n", true, "Continue? [y/N]"},
      {false, true, "yes\n", true, "Continue? [y/N]"},
      {false, true, "\n", false, "Continue? [y/N]"},
      {false, true, "n\n", false, "Continue? [y/N]"},
      {false, true, "", false, "Continue? [y/N]"},  // end of input
      {false, false, "y\n", false, "--yes"},        // no terminal: never read stdin
  };
  for (const Case& c : cases) {
    std::istringstream in(c.input);
    std::ostringstream err;
    TerminalUi ui(c.yes, c.interactive, in, err);
    EXPECT_EQ(ui.confirm(u"WARNING: text", u"Caption"), c.expected) << c.input;
    // An empty errMentions is found at position 0 of any output, so the yes case checks only the
    // answer.
    EXPECT_NE(err.str().find(c.errMentions), std::string::npos) << err.str();
    if (!c.yes) {
      EXPECT_NE(err.str().find("Caption: WARNING: text"), std::string::npos);
    }
  }
}

TEST(TerminalUi, ShowErrorPrintsCaptionAndText) {
  std::istringstream in;
  std::ostringstream err;
  TerminalUi ui(false, false, in, err);
  ui.showError(u"Failed to open the syslog storage folder.", u"Opening Source Storage Folder");
  EXPECT_EQ(err.str(),
            "Opening Source Storage Folder: Failed to open the syslog storage folder.\n");
}

TEST(ResultsPrinter, PrintsEachWholeLineOnceWithUnixLineEnds) {
  std::ostringstream out;
  ResultsPrinter printer(out);
  std::u16string text = u"3 syslog originators have been converted.\r\n";
  // Each call passes the whole text so far, not just the new part, so the printer must remember
  // what it has written.
  printer.print(text);
  text += u"100000 syslog messages have been conv";
  printer.print(text);  // the unfinished line waits
  EXPECT_EQ(out.str(), "3 syslog originators have been converted.\n");
  // U+1F600 takes two UTF-16 units and must come out as one four-byte UTF-8 sequence.
  text += u"erted.\r\n\U0001F600 Finished.\r\n";
  printer.print(text);
  printer.flush(text);
  EXPECT_EQ(out.str(),
            "3 syslog originators have been converted.\n"
            "100000 syslog messages have been converted.\n\xF0\x9F\x98\x80 Finished.\n");
}

}  // namespace
}  // namespace migrel
