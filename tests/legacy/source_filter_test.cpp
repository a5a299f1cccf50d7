/*
 * Pushes a table of filters and starting queries through AppendSourceFilter, which extends the SQL
 * text in place. The first number of a filter picks the comparison: above zero keeps the listed
 * sources, zero or below excludes them. The numbers after it are the source ids, and without them
 * the text stays as it was.
 */
#include "legacy/source_filter.h"

#include <gtest/gtest.h>

namespace migrel {

namespace {

TEST(SourceFilterTest, BuildsTheConditionForEveryShapeOfFilter) {
  struct Case {
    std::vector<std::int32_t> filter;
    std::string base;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{}, "SELECT Tm FROM Syslog", "SELECT Tm FROM Syslog"},
      {{5}, "SELECT Tm FROM Syslog WHERE Tm > 1", "SELECT Tm FROM Syslog WHERE Tm > 1"},
      {{1, 7}, "Q WHERE Tm > 1", "Q WHERE Tm > 1 AND Src=7"},
      {{0, 7}, "Q WHERE Tm > 1", "Q WHERE Tm > 1 AND Src!=7"},
      {{-3, 7}, "Q", "Q WHERE Src!=7"},
      {{1, 3, 5, 9}, "Q", "Q WHERE Src IN (3,5,9)"},
      {{0, 3, 5, 9}, "Q WHERE x", "Q WHERE x AND Src NOT IN (3,5,9)"},
      {{2, -4, 2147483647}, "Q", "Q WHERE Src IN (-4,2147483647)"},
      // "where" in lower case is not the keyword the text looks for.
      {{1, 7}, "Q where x", "Q where x WHERE Src=7"},
  };
  for (const Case& c : cases) {
    std::string sql = c.base;
    AppendSourceFilter(sql, c.filter);
    EXPECT_EQ(c.expected, sql);
  }
}

}  // namespace

}  // namespace migrel
