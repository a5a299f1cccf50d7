// When the dialogs offer to continue a conversion, and what the question says.
#include "dialog/continue_choice.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "text/utf8.h"

namespace migrel {
namespace {

using ::testing::HasSubstr;

ContinueAssessment assessment(bool possible, const char* outcome, std::int64_t converted,
                              std::int64_t sourceMessages) {
  ContinueAssessment a;
  a.possible = possible;
  a.converted = converted;
  a.sourceMessages = sourceMessages;
  DestinationRecord record;
  record.outcome = outcome;
  record.hoursPerFile = 6;
  record.timeZone = "Europe/Oslo";
  record.defaultFacility = 16;
  a.record = record;
  return a;
}

TEST(ContinueChoice, OffersAnUnfinishedConversionOrAGrownSource) {
  struct Case {
    const char* name;
    ContinueAssessment assessment;
    bool offered;
  };
  const Case cases[] = {
      {"killed while converting", assessment(true, "converting", 1200, 5000), true},
      {"canceled", assessment(true, "canceled", 1200, 5000), true},
      {"stopped on errors, nothing new", assessment(true, "stopped-on-errors", 1200, 1200), true},
      {"finished, the source grown", assessment(true, "finished", 5000, 5010), true},
      {"finished, nothing new", assessment(true, "finished", 5000, 5000), false},
      {"finished, the source's count unknown", assessment(true, "finished", 5000, -1), false},
      {"not of this source", assessment(false, "converting", 1200, 5000), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(offersToContinue(c.assessment), c.offered) << c.name;
  }
  ContinueAssessment none;
  none.possible = true;  // no record: nothing to continue
  EXPECT_FALSE(offersToContinue(none));
}

TEST(ContinueChoice, TheQuestionSaysHowFarAndWhatEachButtonDoes) {
  const std::string unfinished =
      toUtf8(continueQuestionText(assessment(true, "canceled", 1234567, 2000000)));
  EXPECT_THAT(unfinished, HasSubstr("did not finish: 1,234,567 messages are converted"));
  EXPECT_THAT(unfinished, HasSubstr("6 hours per file, time zone Europe/Oslo, default facility "
                                    "local0"));
  EXPECT_THAT(unfinished, HasSubstr("Start over deletes everything in the destination folder"));
  const std::string grown = toUtf8(continueQuestionText(assessment(true, "finished", 5000, 5010)));
  EXPECT_THAT(grown, HasSubstr("a finished conversion of this source (5,000 messages), and the "
                               "source holds 5,010 messages now"));
}

}  // namespace
}  // namespace migrel
