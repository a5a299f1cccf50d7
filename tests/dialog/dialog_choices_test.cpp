// What the dialog offers: the lists' entries, the zone names to choose from
// and how a zone name typed in any case is found; the zone name read from
// the zone box's text, white space around it gone, white space inside it
// kept. A folder box's text is the folder as typed.
#include "dialog/dialog_choices.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "dialog/zone_choice.h"
#include "model/time_zone.h"

namespace migrel::test {
namespace {

TEST(DialogChoicesTest, HoursPerFileOffersEveryDivisorOfADay) {
  const DialogList list = hoursPerFileList();
  std::vector<std::pair<std::u16string, int>> entries;
  for (const ListEntry& e : list.entries) entries.emplace_back(e.text, e.value);
  const std::vector<std::pair<std::u16string, int>> expected = {
      {u"24", 24}, {u"12", 12}, {u"8", 8}, {u"6", 6}, {u"4", 4}, {u"3", 3}, {u"2", 2}, {u"1", 1}};
  EXPECT_EQ(entries, expected);
  EXPECT_EQ(list.chosen, 0);
}

TEST(DialogChoicesTest, ZoneListHoldsEveryNameOfTheDatabaseOnce) {
  const std::vector<std::u16string> names = zoneNameList();
  ASSERT_FALSE(names.empty());
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
  // Zones, and the other names of zones, which a text database keeps as links.
  for (const std::u16string name :
       {u"Europe/Berlin", u"UTC", u"Europe/Amsterdam", u"Europe/Oslo", u"Atlantic/Reykjavik"}) {
    EXPECT_TRUE(std::binary_search(names.begin(), names.end(), name))
        << std::string(name.begin(), name.end());
  }
}

TEST(DialogChoicesTest, ZoneTypedInAnyCaseIsFound) {
  const std::vector<std::u16string> names = {u"America/New_York", u"Europe/Berlin", u"UTC"};
  EXPECT_EQ(spellingIn(names, u"europe/berlin"), u"Europe/Berlin");
  EXPECT_EQ(spellingIn(names, u"EUROPE/BERLIN"), u"Europe/Berlin");
  EXPECT_EQ(spellingIn(names, u"utc"), u"UTC");
  EXPECT_EQ(spellingIn(names, u"Europe/Berl"), u"");  // whole names only
  EXPECT_EQ(spellingIn(names, u"america/new york"), u"");
  EXPECT_EQ(spellingIn(names, u""), u"");
}

TEST(DialogChoicesTest, ZoneChoiceFindsTheZoneAndSaysWhatTheStorageRecords) {
  struct Case {
    std::u16string typed;
    const char* zone;  // nullptr: none
  };
  const Case cases[] = {
      {u"Europe/Berlin", "Europe/Berlin"},
      {u"europe/berlin", "Europe/Berlin"},
      {u"ASIA/TOKYO", "Asia/Tokyo"},
      {u"Mars/Olympus_Mons", nullptr},
      {u"", nullptr},
  };
  ZoneChoice choice;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.typed.begin(), c.typed.end()));
    choice.choose(c.typed);
    if (c.zone == nullptr) {
      EXPECT_EQ(choice.zone(), nullptr);
      EXPECT_EQ(choice.hint(), u"Not a zone of the time-zone database: choose one from the list.");
    } else {
      ASSERT_NE(choice.zone(), nullptr);
      EXPECT_EQ(choice.zone(), migrel::findTimeZone(c.zone));
      EXPECT_EQ(choice.hint(), u"");
    }
  }
  // Another name of a zone: the hint names the zone the storage records,
  // where the database makes the name a link to it.
  choice.choose(u"europe/oslo");
  ASSERT_NE(choice.zone(), nullptr);
  const std::string recorded(choice.zone()->name());
  EXPECT_EQ(choice.hint(), recorded == "Europe/Oslo"
                               ? u""
                               : u"Europe/Oslo is another name of " +
                                     std::u16string(recorded.begin(), recorded.end()) +
                                     u", which the storage records.");
  // The note about the zone first shown, while that zone is chosen.
  choice.setNote(u"Etc/UTC", u"TZ was ignored");
  choice.choose(u"Etc/UTC");
  EXPECT_EQ(choice.hint(), u"TZ was ignored");
}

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
