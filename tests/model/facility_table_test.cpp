/*
 * Checks which name a facility code gets by default, after a replacement and beyond the table; the
 * working names are shared by the whole process, so the fixture resets them after each test to
 * keep a changed name out of the next.
 */
#include "model/facility_table.h"

#include <gtest/gtest.h>

namespace migrel {
namespace {

class FacilityTableTest : public ::testing::Test {
 protected:
  void TearDown() override { resetFacilityNames(); }
};

TEST_F(FacilityTableTest, DefaultNamesCoverThirtyTwoCodes) {
  EXPECT_EQ(facilityName(0), "kernel");
  EXPECT_EQ(facilityName(4), "security/authorization");
  EXPECT_EQ(facilityName(10), "security/authorization");
  EXPECT_EQ(facilityName(9), "clock daemon");
  EXPECT_EQ(facilityName(15), "clock daemon");
  EXPECT_EQ(facilityName(16), "local0");
  EXPECT_EQ(facilityName(23), "local7");
  // Codes 24 to 31 lie inside the table but have no name of their own; from 32 on the lookup gives
  // an empty string instead.
  for (int code = 24; code < 32; ++code) EXPECT_EQ(facilityName(code), "Unknown") << code;
  EXPECT_EQ(facilityName(32), "");
  EXPECT_EQ(facilityName(255), "");
}

TEST_F(FacilityTableTest, WorkingNameHoldsUntilReset) {
  setFacilityName(3, "daemons");
  EXPECT_EQ(facilityName(3), "daemons");
  // The defaults are held apart from the working names, so a replacement leaves them as they were.
  EXPECT_EQ(FacilityTable::defaultNames()[3], "system daemons");
  setFacilityName(40, "ignored");  // beyond the table: no effect, no crash
  EXPECT_EQ(facilityName(40), "");
  resetFacilityNames();
  EXPECT_EQ(facilityName(3), "system daemons");
}

TEST_F(FacilityTableTest, ReturnsACopy) {
  std::string name = facilityName(1);
  name += "!";
  EXPECT_EQ(facilityName(1), "user-level");
}

}  // namespace
}  // namespace migrel
