#include "platform/console_stream_buffer.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace migrel {
namespace {

// Records what reaches the screen: each write as its text, each erase as "<K>".
class RecordingWriter : public ConsoleWriter {
 public:
  void write(std::u16string_view text) override { calls.emplace_back(text); }
  void eraseToLineEnd() override { calls.emplace_back(u"<K>"); }
  std::vector<std::u16string> calls;
};

// The screen's text: every call's, in order.
std::u16string joined(const std::vector<std::u16string>& calls) {
  std::u16string all;
  for (const std::u16string& call : calls) all += call;
  return all;
}

TEST(ConsoleStreamBuffer, DecodesWholeCharactersHoweverTheBytesAreSplit) {
  struct Case {
    std::string bytes;
    std::u16string shown;
  };
  const Case cases[] = {
      {"h\xC3\xB6st \xE2\x9C\x93 Donn\xC3\xA9"
       "es",
       u"höst ✓ Données"},
      {"\xF0\x9F\x98\x80!", u"\U0001F600!"},
      {"12.0 MB/s, ETA 3s\r\x1b[Kdone", u"12.0 MB/s, ETA 3s\r<K>done"},
      {"a\x1b[K\x1b[Kb", u"a<K><K>b"},
      {"\x1b[", u"\x1b["},              // an unfinished sequence at the end shows as written
      {"\x1b[1mbold", u"\x1b[1mbold"},  // other sequences pass
      {"a\xFF"
       "b",
       u"a\uFFFDb"},
  };
  for (const Case& c : cases) {
    for (std::size_t split = 0; split <= c.bytes.size(); ++split) {
      RecordingWriter writer;
      {
        ConsoleStreamBuffer buffer(writer);
        std::ostream stream(&buffer);
        stream << c.bytes.substr(0, split);
        // What shows before the rest arrives is the start of the whole: no
        // replacement for half a character, no piece of an escape sequence.
        EXPECT_TRUE(c.shown.starts_with(joined(writer.calls))) << c.bytes << " split at " << split;
        stream << c.bytes.substr(split);
        stream.flush();
      }
      EXPECT_EQ(joined(writer.calls), c.shown) << c.bytes << " split at " << split;
    }
  }
}

TEST(ConsoleStreamBuffer, WritesEachPieceAsItArrivesAndWhatIsHeldAtItsEnd) {
  RecordingWriter writer;
  {
    ConsoleStreamBuffer buffer(writer);
    std::ostream stream(&buffer);
    stream << "ab";
    EXPECT_EQ(joined(writer.calls), u"ab");  // no flush needed
    stream << '\xC3';
    EXPECT_EQ(joined(writer.calls), u"ab");
  }
  // An unfinished character at the end shows as a replacement, not lost.
  EXPECT_EQ(joined(writer.calls), u"ab\uFFFD");
}

}  // namespace
}  // namespace migrel
