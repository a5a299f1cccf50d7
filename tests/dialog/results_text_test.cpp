// How the dialog shows the results: the counts in the job's lines grouped by
// thousands (and nothing else), and the summary's lines broken so that its
// values keep their column.
#include "dialog/results_text.h"

#include <gtest/gtest.h>

namespace migrel::test {
namespace {

TEST(ResultsTextTest, CountsAreGroupedByThousands) {
  struct Case {
    std::u16string line;
    std::u16string shown;
  };
  const Case cases[] = {
      {u"200000 syslog messages have been converted.",
       u"200,000 syslog messages have been converted."},
      {u"1234 syslog originators have been converted.",
       u"1,234 syslog originators have been converted."},
      {u"999 syslog messages have been converted.", u"999 syslog messages have been converted."},
      {u"1001 messages were not converted: their source Ids 90000\u201390004 are not in the "
       u"Sources table.",
       u"1,001 messages were not converted: their source Ids 90000\u201390004 are not in the "
       u"Sources table."},
      {u"Stopped after more than 1000 errors: 1234567 messages of the source storage were not "
       u"read.",
       u"Stopped after more than 1,000 errors: 1,234,567 messages of the source storage were not "
       u"read."},
      // Times, ticks, codes and names stay as they are.
      {u"errors.bank: message at time 1152921504606846976 (5254-06-18 21:21:00 UTC) not "
       u"converted.",
       u"errors.bank: message at time 1152921504606846976 (5254-06-18 21:21:00 UTC) not "
       u"converted."},
      {u"/srv/2024 messages/errors.bank: Error 1034 messages",
       u"/srv/2024 messages/errors.bank: "
       u"Error 1,034 messages"},
      {u"x12345 messages", u"x12345 messages"},
      {u"a\r\n12345 syslog messages have been converted.\r\n",
       u"a\r\n12,345 syslog messages have been converted.\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(withThousandsInCounts(c.line), c.shown);
}

TEST(ResultsTextTest, SummaryValuesKeepTheirColumn) {
  const std::string summary =
      "\nSummary\n"
      "  Data files:              3 in 2 day folders\n"
      "  Written per severity:    0: 0, 1: 0, 2: 0, 3: 34,746, 4: 34,746, 5: 34,746\n"
      "  Check:                   incomplete: canceled; what was written passed\n"
      "Destination check: /a/very/long/path/that/is/not/a/summary/line.zrd: 7 rows\n";
  EXPECT_EQ(alignSummary(summary, 0), summary);
  EXPECT_EQ(alignSummary(summary, 200), summary);
  EXPECT_EQ(alignSummary(summary, 50),
            "\nSummary\n"
            "  Data files:              3 in 2 day folders\n"
            "  Written per severity:    0: 0, 1: 0, 2: 0, 3:\n"
            "                           34,746, 4: 34,746, 5:\n"
            "                           34,746\n"
            "  Check:                   incomplete: canceled;\n"
            "                           what was written passed\n"
            "Destination check: /a/very/long/path/that/is/not/a/summary/line.zrd: 7 rows\n");
  // A word longer than the value's room is broken where the room ends.
  EXPECT_EQ(alignSummary("  Check:   0123456789abcdefghij\n", 28),
            "  Check:   0123456789abcdefg\n           hij\n");
}

}  // namespace
}  // namespace migrel::test
