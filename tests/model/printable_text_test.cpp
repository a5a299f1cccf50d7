/*
 * Checks the conversion that makes text fit to print: control characters and bytes that are not
 * valid UTF-8 turn into \xNN escapes, while the rest passes unchanged.
 */
#include "model/printable_text.h"

#include <gtest/gtest.h>

#include <string>

namespace migrel {
namespace {

TEST(PrintableText, ControlCharactersAndStrayBytesBecomeHexEscapes) {
  struct Case {
    std::string text;
    std::string printed;
  };
  // The output cannot be turned back into the input: U+009B, encoded as c2 9b, and a lone byte 9b
  // both print as \x9b, and a backslash is not doubled.
  const Case cases[] = {
      {"host-a", "host-a"},
      {"", ""},
      {"\x1b[2J\x1b[Hclean", "\\x1b[2J\\x1b[Hclean"},
      {"bell\a", "bell\\x07"},
      {"two\r\nlines\n", "two\\x0d\\x0alines\\x0a"},
      {"tab\there", "tab\\x09here"},
      {std::string("nul\0end", 7), "nul\\x00end"},
      {"del\x7f", "del\\x7f"},
      {"\xc2\x9b"
       "31m",
       "\\x9b31m"},                                                  // C1 CSI
      {"M\xc3\xbcller \xe2\x82\xac", "M\xc3\xbcller \xe2\x82\xac"},  // printable UTF-8 stays
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
      {"cut\xc3", "cut\\xc3"},  // truncated sequence
      {"\x9b"
       "1m",
       "\\x9b1m"},                          // stray continuation byte
      {"\xc0\xaf", "\\xc0\\xaf"},           // overlong
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},  // surrogate
      {"back\\slash", "back\\slash"},
  };
  for (const Case& c : cases) {
    // The label is the expected form, since the raw input would put its control characters into
    // the test output.
    EXPECT_EQ(printableText(c.text), c.printed) << c.printed;
  }
}

}  // namespace
}  // namespace migrel
