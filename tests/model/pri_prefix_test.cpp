#include "model/pri_prefix.h"

#include <gtest/gtest.h>

#include <string>

#include "model/syslog_codes.h"

namespace migrel {
namespace {

struct PriCase {
  std::string message;
  bool found;
  int pri;
  int length;
};

class PriPrefixTest : public ::testing::TestWithParam<PriCase> {};

TEST_P(PriPrefixTest, RecognisesOnlyTheThreeForms) {
  const PriCase& c = GetParam();
  const PriPrefix p = parsePriPrefix(c.message.data(), c.message.size());
  EXPECT_EQ(p.found, c.found) << c.message;
  if (c.found) {
    EXPECT_EQ(p.pri, c.pri) << c.message;
    EXPECT_EQ(p.length, c.length) << c.message;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PriPrefixTest,
    ::testing::Values(
        // The three forms, with and without text after them.
        PriCase{"<0>", true, 0, 3}, PriCase{"<5>x", true, 5, 3}, PriCase{"<13>hello", true, 13, 4},
        PriCase{"<191>msg", true, 191, 5},
        // Leading zeros and 8-bit wrap of three digits.
        PriCase{"<013>x", true, 13, 5}, PriCase{"<300>x", true, 44, 5},
        PriCase{"<999>x", true, 231, 5}, PriCase{"<256>", true, 0, 5},
        // No blank required after '>'; anything may follow.
        PriCase{"<7>>>", true, 7, 3},
        // Rejections.
        PriCase{"<>x", false, 0, 0}, PriCase{"<a1>", false, 0, 0}, PriCase{"<12", false, 0, 0},
        PriCase{"<12x>", false, 0, 0}, PriCase{"<1234>x", false, 0, 0},
        PriCase{" <13>x", false, 0, 0}, PriCase{"<1", false, 0, 0}, PriCase{"", false, 0, 0},
        PriCase{"<", false, 0, 0}, PriCase{"<123", false, 0, 0}, PriCase{"13>", false, 0, 0},
        // Bytes of 0x80 and above are never digits, whatever char's signedness.
        PriCase{"<\xB9>", false, 0, 0}, PriCase{"<1\xB2>", false, 0, 0},
        PriCase{std::string("<\0>", 3), false, 0, 0}));

TEST(PriPrefix, ReadsNoByteBeyondTheGivenLength) {
  // The buffer holds a closing bracket right after the declared length.
  const char buffer[] = "<13>";
  EXPECT_FALSE(parsePriPrefix(buffer, 3).found);
  EXPECT_FALSE(parsePriPrefix(buffer, 2).found);
  EXPECT_FALSE(parsePriPrefix(nullptr, 0).found);
}

TEST(PriCodes, SplitsIntoFacilityAndSeverity) {
  EXPECT_EQ(priFacility(13), 1);
  EXPECT_EQ(priSeverity(13), 5);
  EXPECT_EQ(priFacility(191), 23);
  EXPECT_EQ(priSeverity(191), 7);
  EXPECT_EQ(priFacility(231), 28);
  EXPECT_EQ(priFacility(200), 25);
  EXPECT_EQ(priSeverity(200), 0);
  EXPECT_EQ(makePri(16, 3), 131);
  EXPECT_EQ(makePri(32, 1), 1);  // 257 wraps in 8 bits
}

}  // namespace
}  // namespace migrel
