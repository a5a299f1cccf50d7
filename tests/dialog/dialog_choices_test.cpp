// The zone name read from the zone box's text: white space around it goes,
// white space inside it stays. A folder box's text is the folder as typed.
#include "dialog/dialog_choices.h"

#include <gtest/gtest.h>

namespace migrel::test {
namespace {

TEST(DialogChoicesTest, ZoneNameLosesTheWhiteSpaceAroundIt) {
  EXPECT_EQ(zoneNameOf(u"Europe/Berlin"), u"Europe/Berlin");
  EXPECT_EQ(zoneNameOf(u" \tEurope/Berlin \t"), u"Europe/Berlin");
  // A line pasted with its end, and the other ASCII white space.
  EXPECT_EQ(zoneNameOf(u"Europe/Berlin\r\n"), u"Europe/Berlin");
  EXPECT_EQ(zoneNameOf(u"\v\fEurope/Berlin\v\f"), u"Europe/Berlin");
  // A no-break space and an ideographic space, as a pasted text may hold.
  EXPECT_EQ(zoneNameOf(u"\u00A0Europe/Berlin\u3000"), u"Europe/Berlin");
  EXPECT_EQ(zoneNameOf(u"  America/New York  "), u"America/New York");
  EXPECT_EQ(zoneNameOf(u" \t\n "), u"");
  EXPECT_EQ(zoneNameOf(u""), u"");
  // Not white space: a zero-width space and the separators' neighbours.
  EXPECT_EQ(zoneNameOf(u"\u200BUTC\u001F"), u"\u200BUTC\u001F");
}

// A folder is taken as typed, white space and all, and shown again as the
// same text: characters beyond ASCII and beyond the Basic Multilingual
// Plane survive both ways.
TEST(DialogChoicesTest, AFolderBoxNamesItsFolderAsTyped) {
  const std::u16string texts[] = {u"/var/lib/SyslogStorage", u" /srv/storage ",
                                  u"/data/Donn\u00e9es Z\u00fcrich \u2211",
                                  u"/data/\U0001F600/storage", u""};
  for (const std::u16string& text : texts) {
    const std::filesystem::path folder = folderOf(text);
    EXPECT_EQ(folder.u16string(), text);
    EXPECT_EQ(folderText(folder), text);
  }
}

}  // namespace
}  // namespace migrel::test
