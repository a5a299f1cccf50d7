#include "conversion/transfer/wide_text.h"

#include <gtest/gtest.h>

#include "sqlite/utf8.h"

namespace migrel {
namespace {

TEST(FromUtf8, DecodesValidTextAndReplacesEachMalformedSequence) {
  struct Case {
    std::string input;
    std::u16string expected;
  };
  const Case cases[] = {
      {"", u""},
      {"plain ascii", u"plain ascii"},
      {"\xC3\xA9t\xC3\xA9", u"\u00e9t\u00e9"},
      {"\xE2\x82\xAC", u"\u20ac"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"a\xFF"
       "b",
       u"a\ufffdb"},        // byte that never starts a sequence
      {"\x80", u"\ufffd"},  // lone continuation byte
      {"\xC3", u"\ufffd"},  // truncated at the end
      {"\xE2\x82"
       "x",
       u"\ufffdx"},                     // truncated before an ASCII byte
      {"\xC0\xAF", u"\ufffd"},          // overlong '/'
      {"\xED\xA0\x80", u"\ufffd"},      // encoded surrogate
      {"\xF4\x90\x80\x80", u"\ufffd"},  // above U+10FFFF
      {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
  };
  for (const Case& c : cases) EXPECT_EQ(fromUtf8(c.input), c.expected) << c.input;
}

TEST(FromUtf8, RoundTripsWithToUtf8ForValidText) {
  const std::string text =
      "Gr\xC3\xBC\xC3\x9F"
      "e \xE2\x82\xAC \xF0\x9F\x98\x80 / \xE6\x97\xA5";
  EXPECT_EQ(migrel::toUtf8(std::u16string_view(fromUtf8(text))), text);
}

}  // namespace
}  // namespace migrel
