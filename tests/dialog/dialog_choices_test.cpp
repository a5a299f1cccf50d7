// The zone name read from the zone box's text: white space around it goes,
// white space inside it stays.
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

}  // namespace
}  // namespace migrel::test
