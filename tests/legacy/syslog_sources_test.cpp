/*
 * Fills CSyslogSources containers and checks the list, the optional indexes and the counters they
 * keep. Add puts a source at the front of the list and enters it in the indexes that the options
 * switch on, where a key already present moves to the newer source. Index entries hold positions
 * in the list, which At reads and Erase consumes. RemoveById finds its source through the Id index
 * and so depends on that option.
 */
#include "legacy/syslog_sources.h"

#include <gtest/gtest.h>

namespace migrel {

namespace {

// Sources made without address halves share the address 0, so tests that look at the address index
// pass their own values.
SyslogSource Make(std::int32_t id, std::string name, std::string ip, std::uint64_t hi = 0,
                  std::uint64_t lo = 0) {
  SyslogSource source;
  source.Id = id;
  source.Name = std::move(name);
  source.IpStr = std::move(ip);
  source.IpHi = hi;
  source.IpLo = lo;
  return source;
}

std::vector<std::int32_t> ListIds(const CSyslogSources& sources) {
  std::vector<std::int32_t> ids;
  for (const auto& source : sources.Sources()) ids.push_back(source.Id);
  return ids;
}

TEST(SyslogSourceTest, DisplayNameShowsTheAddressBesideANonEmptyName) {
  struct Case {
    const char* name;
    const char* ip;
    const char* expected;
  };
  // An empty name gives the bare address without brackets, and two empty fields give an empty
  // text.
  for (const Case& c :
       {Case{"host", "10.0.0.1", "host (10.0.0.1)"}, Case{"", "10.0.0.1", "10.0.0.1"},
        Case{"h\xC3\xB6st", "::1", "h\xC3\xB6st (::1)"}, Case{"", "", ""}}) {
    EXPECT_EQ(c.expected, Make(1, c.name, c.ip).DisplayName()) << c.name;
  }
}

TEST(SyslogSourcesTest, AddGivesIdLessSourcesTheNextIdAndWritesItBack) {
  CSyslogSources sources({.indexById = true});
  SyslogSource first = Make(0, "a", "1");
  EXPECT_TRUE(sources.Add(first));
  EXPECT_EQ(1, first.Id);
  SyslogSource forty = Make(40, "b", "2");
  sources.Add(forty);
  // An Id of 0 asks for a new one, the highest so far plus one: 40 + 1 = 41. The argument is
  // changed in place, so it must be a variable.
  SyslogSource next = Make(0, "c", "3");
  sources.Add(next);
  EXPECT_EQ(41, next.Id);
  // A smaller explicit Id does not lower maxId.
  SyslogSource small = Make(5, "d", "4");
  sources.Add(small);
  EXPECT_EQ(41, sources.MaxId());
  // Most recently added first.
  EXPECT_EQ((std::vector<std::int32_t>{5, 41, 40, 1}), ListIds(sources));
}

TEST(SyslogSourcesTest, AnExistingKeyMovesToTheNewSourceAndTheOldOneStaysListed) {
  CSyslogSources sources(
      {.locking = true, .indexByAddress = true, .indexById = true, .indexByName = true});
  SyslogSource a = Make(1, "a", "10.0.0.1", 0, 7);
  SyslogSource b = Make(2, "a", "10.0.0.1", 0, 7);
  sources.Add(a);
  sources.Add(b);
  EXPECT_EQ(2u, sources.Sources().size());
  ASSERT_EQ(1u, sources.ByName().size());
  EXPECT_EQ(2, sources.ByName().at("a (10.0.0.1)")->Id);
  ASSERT_EQ(1u, sources.ByAddress().size());
  EXPECT_EQ(2, sources.ByAddress().begin()->second->Id);
  // The Ids differ, so this index keeps both sources while the name and address indexes each hold
  // one.
  EXPECT_EQ(2u, sources.ById().size());
}

TEST(SyslogSourcesTest, IndexesThatAreNotKeptStayEmpty) {
  CSyslogSources sources({.indexByName = true});
  SyslogSource a = Make(1, "a", "1");
  sources.Add(a);
  EXPECT_TRUE(sources.ById().empty());
  EXPECT_TRUE(sources.ByAddress().empty());
  EXPECT_EQ(1u, sources.ByName().size());
  std::vector<SyslogSource> byName;
  // With no index switched on, GetByName has nothing to walk and returns an empty vector, although
  // the source is in the list.
  CSyslogSources none(SyslogSourcesOptions{});
  none.Add(a);
  none.GetByName(byName);
  EXPECT_TRUE(byName.empty());
}

TEST(SyslogSourcesTest, ByNameOrdersDisplayNamesByUnsignedBytesShorterFirst) {
  CSyslogSources sources({.locking = true, .indexByName = true});
  // The addresses are empty, so the display name is the bare name. The accented name starts with
  // byte 0xC3; compared as signed characters it would be negative and sort ahead of "B".
  for (const char* name : {"\xC3\xA9t\xC3\xA9", "ab", "a", "B", "abc"}) {
    SyslogSource source = Make(0, name, "");
    sources.Add(source);
  }
  std::vector<SyslogSource> ordered;
  sources.GetByName(ordered);
  std::vector<std::string> names;
  for (const auto& source : ordered) names.push_back(source.Name);
  // Upper case before lower case, a prefix before its extensions, bytes
  // above 0x7F after all ASCII.
  EXPECT_EQ((std::vector<std::string>{"B", "a", "ab", "abc", "\xC3\xA9t\xC3\xA9"}), names);
}

TEST(SyslogSourcesTest, GetAllCopiesInListOrderWithTheChangeCount) {
  CSyslogSources sources({.locking = true});
  SyslogSource a = Make(1, "a", "1");
  SyslogSource b = Make(2, "b", "2");
  sources.Add(a);
  sources.Add(b);
  // The stale entry and the -1 show that GetAll replaces both outputs instead of adding to them.
  std::vector<SyslogSource> all{Make(9, "stale", "")};
  std::int32_t changes = -1;
  sources.GetAll(all, changes);
  ASSERT_EQ(2u, all.size());
  EXPECT_EQ(2, all[0].Id);
  EXPECT_EQ(1, all[1].Id);
  EXPECT_EQ(2, changes);
  sources.Clear();
  sources.GetAll(all, changes);
  EXPECT_TRUE(all.empty());
  // Two adds and one Clear make 3. The count goes on across Clear while the highest Id starts
  // again at 0, so a reader can notice that the content was replaced.
  EXPECT_EQ(3, changes);
  EXPECT_EQ(0, sources.MaxId());
}

TEST(SyslogSourcesTest, RemoveByIdRemovesFromListAndEveryIndex) {
  CSyslogSources sources(
      {.locking = true, .indexByAddress = true, .indexById = true, .indexByName = true});
  SyslogSource a = Make(1, "a", "1", 0, 1);
  SyslogSource b = Make(2, "b", "2", 0, 2);
  sources.Add(a);
  sources.Add(b);
  // Compared after the removal: RemoveById leaves the change count as it is, unlike Add and Clear.
  const auto changes = sources.ChangeCount();
  sources.RemoveById(2);
  EXPECT_EQ(std::vector<std::int32_t>{1}, ListIds(sources));
  EXPECT_EQ(0u, sources.ById().count(2));
  EXPECT_EQ(0u, sources.ByName().count("b (2)"));
  EXPECT_EQ(1u, sources.ByAddress().size());
  EXPECT_EQ(1, sources.MaxId());  // it was the highest Id
  EXPECT_EQ(changes, sources.ChangeCount());
  sources.RemoveById(99);  // absent: nothing happens
  EXPECT_EQ(1u, sources.Sources().size());
}

TEST(SyslogSourcesTest, RemoveByIdNeedsTheIdIndex) {
  CSyslogSources sources({.indexByName = true});
  SyslogSource a = Make(1, "a", "1");
  sources.Add(a);
  // Without the Id index the source is not found, so the call does nothing and the list and the
  // name index keep it.
  sources.RemoveById(1);
  EXPECT_EQ(1u, sources.Sources().size());
  EXPECT_EQ(1u, sources.ByName().size());
}

TEST(SyslogSourcesTest, RemovingAShadowedSourceKeepsTheNameEntryOfItsSuccessor) {
  // Two sources share a display name; the name index points to the newer one.
  CSyslogSources sources({.indexByAddress = true, .indexById = true, .indexByName = true});
  SyslogSource older = Make(1, "a", "10.0.0.1", 0, 1);
  SyslogSource newer = Make(2, "a", "10.0.0.1", 0, 1);
  sources.Add(older);
  sources.Add(newer);
  // The name and address entries already point to Id 2. Removal may drop an entry just when it
  // still points to the source being removed; erasing by key alone would lose the newer one.
  sources.RemoveById(1);
  ASSERT_EQ(1u, sources.ByName().size());
  EXPECT_EQ(2, sources.ByName().begin()->second->Id);
  ASSERT_EQ(1u, sources.ByAddress().size());
  EXPECT_EQ(2, sources.ByAddress().begin()->second->Id);
  EXPECT_EQ(std::vector<std::int32_t>{2}, ListIds(sources));
}

TEST(SyslogSourcesTest, AtAndEraseWorkOnListPositions) {
  CSyslogSources sources({.indexById = true});
  SyslogSource a = Make(1, "a", "1");
  SyslogSource b = Make(2, "b", "2");
  sources.Add(a);
  sources.Add(b);
  // The index gives a list position, not a copy. It has to be read through At before Erase, which
  // ends its use.
  const auto newest = sources.ById().at(2);
  EXPECT_EQ("b", sources.At(newest)->Name);
  // Erase returns the position that follows. The list runs 2, 1, so after removing the front it is
  // Id 1.
  const auto next = sources.Erase(newest);
  EXPECT_EQ(1, sources.At(next)->Id);
  EXPECT_EQ(std::vector<std::int32_t>{1}, ListIds(sources));
  // Erase leaves the indexes alone.
  EXPECT_EQ(2u, sources.ById().size());
}

}  // namespace

}  // namespace migrel
