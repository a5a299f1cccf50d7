#include "model/time_zone.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

namespace migrel {
namespace {

// Sets TZ for one test and restores what was there.
class ScopedTz {
 public:
  explicit ScopedTz(const char* value) {
    if (const char* old = getenv("TZ")) old_ = old;
    set(value);
  }
  ~ScopedTz() { set(old_ ? old_->c_str() : nullptr); }

 private:
  // Sets TZ to `value`, or removes it for nullptr.
  static void set(const char* value) {
#ifdef _WIN32
    // The C runtime has no setenv; an empty value removes the variable.
    _putenv_s("TZ", value != nullptr ? value : "");
#else
    if (value != nullptr) {
      setenv("TZ", value, 1);
    } else {
      unsetenv("TZ");
    }
#endif
  }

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

// "localtime" is the database's entry for the operating system's zone: it
// resolves to that zone's own name, also through TZ, so no storage records a
// name whose meaning depends on the machine.
TEST(TimeZone, LocaltimeResolvesToTheZoneOfItsOwnName) {
  const std::string system(operatingSystemZone()->name());
  ASSERT_NE(system, "localtime");
  EXPECT_EQ(findTimeZone("localtime")->name(), system);
  for (const char* tz : {"localtime", ":localtime"}) {
    ScopedTz scoped(tz);
    EXPECT_EQ(machineTimeZone()->name(), system) << tz;
  }
}

// TZ values that name no zone of the database are passed over by
// machineTimeZone; unusableTz gives them back for a warning.
TEST(TimeZone, UnusableTzIsTold) {
  struct Case {
    const char* tz;
    std::optional<std::string> unusable;
  };
  const Case cases[] = {
      {"Europe/Berlin", std::nullopt},
      {":Europe/Berlin", std::nullopt},
      {"localtime", std::nullopt},
      {"", std::nullopt},
      {"Europe/Berln", "Europe/Berln"},
      {"CET-1CEST", "CET-1CEST"},
      {":Nowhere/Special", ":Nowhere/Special"},
  };
  for (const Case& c : cases) {
    ScopedTz tz(c.tz);
    EXPECT_EQ(unusableTz(), c.unusable) << c.tz;
  }
}

}  // namespace
}  // namespace migrel
