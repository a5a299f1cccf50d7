#include "model/time_zone.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

namespace syslog {
namespace {

// Sets TZ for one test and restores what was there.
class ScopedTz {
 public:
  explicit ScopedTz(const char* value) {
    if (const char* old = getenv("TZ")) old_ = old;
    setenv("TZ", value, 1);
  }
  ~ScopedTz() {
    if (old_)
      setenv("TZ", old_->c_str(), 1);
    else
      unsetenv("TZ");
  }

 private:
  std::optional<std::string> old_;
};

TEST(TimeZone, UnknownNameCarriesTheLibraryText) {
  try {
    findTimeZone("Mars/Olympus");
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Mars/Olympus not found in timezone database");
  }
  EXPECT_EQ(findTimeZone("Europe/Berlin")->name(), "Europe/Berlin");
}

TEST(TimeZone, MachineZoneFollowsAKnownTz) {
  struct Case {
    const char* tz;
    bool namesTheZone;
    const char* expected;
  };
  const Case cases[] = {
      {"Asia/Kathmandu", true, "Asia/Kathmandu"},
      {":Australia/Lord_Howe", true, "Australia/Lord_Howe"},
      {"CET-1CEST", false, nullptr},  // a POSIX rule: the system's zone instead
      {"Nowhere/Special", false, nullptr},
  };
  for (const Case& c : cases) {
    ScopedTz tz(c.tz);
    const date::time_zone* zone = machineTimeZone();
    ASSERT_NE(zone, nullptr) << c.tz;
    if (c.namesTheZone) {
      EXPECT_EQ(zone->name(), c.expected);
    }
  }
}

}  // namespace
}  // namespace syslog
