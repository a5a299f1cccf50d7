#include "text/utf8.h"

#include <gtest/gtest.h>

namespace migrel {
namespace {

TEST(ToUtf8, ConvertsCodePointsAndReplacesBrokenSurrogates) {
  struct Case {
    std::u16string input;
    std::string expected;
  };
  const std::string fffd = "\xEF\xBF\xBD";
  const Case cases[] = {
      {u"", ""},
      {u"C:\\Logs\\storage.index", "C:\\Logs\\storage.index"},
      {u"\u00e9", "\xC3\xA9"},                     // two bytes
      {u"\u20ac", "\xE2\x82\xAC"},                 // three bytes
      {u"\uffff", "\xEF\xBF\xBF"},                 // top of the basic plane
      {u"\U0001F600", "\xF0\x9F\x98\x80"},         // a surrogate pair, four bytes
      {u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},         // highest code point
      {std::u16string{0xD800, u'a'}, fffd},        // high + ordinary: one U+FFFD for both
      {std::u16string{u'x', 0xD83D}, "x" + fffd},  // trailing high surrogate
      {std::u16string{0xDC00, u'b'}, fffd + "b"},  // lone low surrogate
      {std::u16string{0xD800, 0xD800, 0xDC00}, fffd + fffd},  // high eats the next high
      {std::u16string{u'a', 0, u'b'}, std::string("a\0b", 3)},
  };
  for (const Case& c : cases) EXPECT_EQ(toUtf8(std::u16string_view(c.input)), c.expected);
}

TEST(ToUtf8, APathMadeFromUtf8GivesTheSameBytesBack) {
  const std::filesystem::path p = pathFromUtf8("/tmp/\xF0\x9F\x98\x80/storage.index");
  EXPECT_EQ(p.u16string(), u"/tmp/\U0001F600/storage.index");
  EXPECT_EQ(toUtf8(p), "/tmp/\xF0\x9F\x98\x80/storage.index");
}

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

TEST(UnfinishedUtf8Tail, CountsOnlyTheStartOfASequenceStillToCome) {
  struct Case {
    std::string_view text;
    std::size_t tail;
  };
  const Case cases[] = {
      {"", 0},
      {"abc", 0},
      {"h\xC3\xB6", 0},          // complete two-byte sequence
      {"h\xC3", 1},              // lead of two, nothing yet
      {"\xE2\x9C", 2},           // two of three
      {"\xE2\x9C\x93", 0},       // check mark, complete
      {"\xF0\x9F\x98", 3},       // three of four
      {"\xF0\x9F\x98\x80", 0},   // complete four-byte sequence
      {"a\x80\x80\x80\x80", 0},  // stray continuations: malformed, not unfinished
      {"\xFF", 0},               // no lead byte at all
      {"\xC3\xB6\xE2", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(unfinishedUtf8Tail(c.text), c.tail) << c.text;
}

}  // namespace
}  // namespace migrel
