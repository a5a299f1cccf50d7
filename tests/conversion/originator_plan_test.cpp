/*
 * Checks how planOriginators turns syslog sources into originators, first as a table of cases,
 * then for the details of one merged group. describe() flattens a plan to strings, so a single
 * comparison covers ids, names, source Ids and order. The merge flag decides what happens to
 * sources that share an address under different names: they become one originator, or they stay
 * apart and failsAt is set.
 */
#include "conversion/source/originator_plan.h"

#include <gtest/gtest.h>

#include "legacy/legacy_fixture.h"

namespace migrel {
namespace {

using migrel::legacy_test::Source;

// "id/name:ids" of each planned originator, in the order they are added.
std::vector<std::string> describe(const OriginatorPlan& plan) {
  std::vector<std::string> out;
  for (const PlannedOriginator& o : plan.originators) {
    std::string ids;
    // The separator depends on ids still being empty, so it falls between Ids: {1, 2} becomes
    // "1,2".
    for (std::int32_t id : o.sourceIds) ids += (ids.empty() ? "" : ",") + std::to_string(id);
    out.push_back(o.id + "/" + o.name + ":" + ids);
  }
  return out;
}

TEST(OriginatorPlan, OnePerDisplayNameOrAddress) {
  struct Case {
    const char* name;
    std::vector<SyslogSource> sources;  // in read order
    bool merge;
    std::vector<std::string> originators;
    // Index into originators, not a source Id: in the third case a/2 is at 0, m/3 at 1, and z at 2
    // repeats the address of a.
    std::optional<std::size_t> failsAt;
    // Counts addresses with more than one display name, merged or not; the same name twice on one
    // address gives 0.
    std::size_t groups;
  };
  const std::vector<Case> cases = {
      {"distinct, added in display-name order",
       {Source(1, "10.0.0.2", "b"), Source(2, "10.0.0.1", "a"), Source(3, "10.0.0.3", "")},
       false,
       {"10.0.0.3/:3", "10.0.0.1/a:2", "10.0.0.2/b:1"},
       std::nullopt,
       0},
      {"one display name twice: the source read last, both Ids",
       {Source(1, "10.0.0.1", "a"), Source(2, "10.0.0.1", "a")},
       false,
       {"10.0.0.1/a:1,2"},
       std::nullopt,
       0},
      {"one address, two names: the start fails at the second in name order",
       {Source(1, "10.0.0.1", "z"), Source(2, "10.0.0.1", "a"), Source(3, "10.0.0.9", "m")},
       false,
       {"10.0.0.1/a:2", "10.0.0.9/m:3", "10.0.0.1/z:1"},
       2,
       1},
      {"the same, merged: named after the source read last",
       {Source(1, "10.0.0.1", "z"), Source(2, "10.0.0.1", "a"), Source(3, "10.0.0.9", "m"),
        Source(4, "10.0.0.1", "z")},
       true,
       {"10.0.0.9/m:3", "10.0.0.1/z:1,2,4"},
       std::nullopt,
       1},
      {"no sources", {}, true, {}, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const OriginatorPlan plan = planOriginators(c.sources, c.merge);
    EXPECT_EQ(describe(plan), c.originators);
    EXPECT_EQ(plan.failsAt, c.failsAt);
    EXPECT_EQ(plan.sameAddress.size(), c.groups);
  }
}

TEST(OriginatorPlan, MergedGroupNamesItsSourcesOnce) {
  const OriginatorPlan plan = planOriginators(
      {Source(1, "10.0.0.1", "old"), Source(2, "10.0.0.1", "new"), Source(3, "10.0.0.1", "old")},
      true);
  ASSERT_EQ(plan.originators.size(), 1u);
  // Three sources give two names, in the order first read; sorted, "new" would come first.
  EXPECT_EQ(plan.originators[0].mergedNames, (std::vector<std::string>{"old", "new"}));
  EXPECT_EQ(mergedOriginatorLine(plan.originators[0]),
            "Merged syslog sources with the address 10.0.0.1 into one originator \"old\": "
            "\"old\", \"new\".");
  ASSERT_EQ(plan.sameAddress.size(), 1u);
  EXPECT_EQ(plan.sameAddress[0].sources.size(), 3u);
}

}  // namespace
}  // namespace migrel
