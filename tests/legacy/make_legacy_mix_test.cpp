/*
 * Draws messages from seeded MessageMix generators and checks that equal seeds repeat the same
 * sequence, that times never fall back or leave the set range, and that banks, sources, prefixes
 * and lengths vary. MakeSource is checked separately, for distinct display names and addresses.
 * The last test joins both ends: it writes a mix through a writable CZRStorageSQLITE, lets that
 * go, and pages through the folder with a second storage. Next fills a LegacyMessage that the
 * caller owns and may reuse for the following call.
 */
#include <gtest/gtest.h>

#include <limits>
#include <set>

#include "legacy/legacy_fixture.h"
#include "make_legacy/message_mix.h"
#include "model/pri_prefix.h"
#include "support/temp_dir.h"

namespace migrel {

namespace {

// Only the message count varies between callers, so Settings(1) serves below merely to fetch the
// time bounds. A tick is 100 ns: 864000000000 ticks make one day, and the range covers fourteen.
migrel::make_legacy::MixSettings Settings(std::int64_t messages) {
  migrel::make_legacy::MixSettings settings;
  settings.firstTick = 133557120000000000;  // 2024-03-24 00:00 UTC
  settings.rangeTicks = 14 * 864000000000;
  settings.messages = messages;
  settings.sources = 40;
  return settings;
}

TEST(MessageMixTest, IsDeterministicOrderedAndVaried) {
  migrel::make_legacy::MessageMix first(Settings(20000), 7);
  migrel::make_legacy::MessageMix second(Settings(20000), 7);
  migrel::make_legacy::MessageMix other(Settings(20000), 8);
  LegacyMessage a, b, c;
  std::int64_t previous = 0;
  int ties = 0, withPrefix = 0, withoutPrefix = 0, differs = 0;
  std::set<int> banks;
  std::set<std::int32_t> sources;
  for (int i = 0; i < 20000; ++i) {
    // The three mixes advance in step, so message i of one is compared with message i of the
    // others. The two with seed 7 must agree on each message; the one with seed 8 need differ only
    // somewhere.
    first.Next(a);
    second.Next(b);
    other.Next(c);
    ASSERT_EQ(a.ref, b.ref);
    ASSERT_EQ(a.source, b.source);
    ASSERT_TRUE(a.data == b.data);
    if (a.ref != c.ref || a.data != c.data) ++differs;
    const std::int64_t time = LegacyTimeOf(a.ref);
    // Equal neighbouring times are allowed and counted as ties; only a step back fails. The end of
    // the range is exclusive.
    ASSERT_GE(time, previous);
    ASSERT_GE(time, Settings(1).firstTick);
    ASSERT_LT(time, Settings(1).firstTick + Settings(1).rangeTicks);
    if (time == previous) ++ties;
    previous = time;
    ASSERT_GE(a.source, 1);
    ASSERT_LE(a.source, 40);
    ASSERT_FALSE(a.data.empty());
    banks.insert(LegacyBankOf(a.ref));
    sources.insert(a.source);
    const auto prefix =
        migrel::parsePriPrefix(reinterpret_cast<const char*>(a.data.data()), a.data.size());
    (prefix.found ? withPrefix : withoutPrefix)++;
  }
  EXPECT_GT(differs, 0);
  EXPECT_GT(ties, 0);
  EXPECT_GT(withPrefix, 0);
  EXPECT_GT(withoutPrefix, 0);
  EXPECT_EQ(5u, banks.size());
  EXPECT_EQ(40u, sources.size());
}

TEST(MessageMixTest, SourcesHaveDistinctDisplayNamesSomeWithoutName) {
  std::set<std::string> names;
  bool empty = false;
  for (std::int32_t id = 1; id <= 40; ++id) {
    const SyslogSource source = migrel::make_legacy::MakeSource(id);
    EXPECT_EQ(id, source.Id);
    names.insert(source.DisplayName());
    empty = empty || source.Name.empty();
  }
  EXPECT_EQ(40u, names.size());
  EXPECT_TRUE(empty);
}

TEST(MessageMixTest, AddressesStayDistinctUpToTheLargestSourceCount) {
  // IPv4 Ids below 64,000 keep the addresses earlier storages were made with.
  EXPECT_EQ("10.0.2.1", migrel::make_legacy::MakeSource(1).IpStr);
  EXPECT_EQ("10.255.250.1", migrel::make_legacy::MakeSource(63999).IpStr);
  std::set<std::string> addresses;
  std::set<std::pair<std::uint64_t, std::uint64_t>> values;
  int count = 0;
  // Sampled Ids are 1, 98, 195 and so on, each leaving 1 when divided by 97, while 63999 to 64001
  // leave 76 to 78. The "plus four" below holds only while no sampled Id equals a fixed one, so
  // check that when changing the step or kMaxSources. The sets absorb the fixed Ids repeated in
  // each round.
  for (std::int32_t id = 1; id <= migrel::make_legacy::kMaxSources; id += 97) {
    for (std::int32_t near : {id, 63999, 64000, 64001, migrel::make_legacy::kMaxSources}) {
      const SyslogSource source = migrel::make_legacy::MakeSource(near);
      addresses.insert(source.IpStr);
      values.insert({source.IpHi, source.IpLo});
    }
    ++count;
  }
  // Every sampled Id plus the four fixed ones, each exactly once.
  EXPECT_EQ(static_cast<std::size_t>(count) + 4, addresses.size());
  EXPECT_EQ(addresses.size(), values.size());
}

TEST(MessageMixTest, FillerBodiesHaveTheAskedLengthAfterTheirPrefix) {
  migrel::make_legacy::MixSettings settings = Settings(500);
  settings.bodyBytesMin = 50000;
  settings.bodyBytesMax = 60000;
  migrel::make_legacy::MessageMix mix(settings, 3);
  LegacyMessage message;
  std::size_t shortest = SIZE_MAX, longest = 0;
  for (int i = 0; i < 500; ++i) {
    mix.Next(message);
    const auto prefix = migrel::parsePriPrefix(reinterpret_cast<const char*>(message.data.data()),
                                               message.data.size());
    const std::size_t body = message.data.size() - (prefix.found ? prefix.length : 0);
    shortest = std::min(shortest, body);
    longest = std::max(longest, body);
  }
  EXPECT_GE(shortest, 50000u);
  EXPECT_LE(longest, 60000u + 8);  // a malformed prefix counts as body
  // The 500 lengths must spread over more than half of the 10,000 byte span, which a constant
  // length would fail.
  EXPECT_GT(longest - shortest, 5000u);
}

TEST(MessageMixTest, AWrittenMixReadsBackCompletelyPageByPage) {
  migrel::test::TempDir dir;
  migrel::legacy_test::CreateStorage(dir.path());
  {
    // The writer has its own block so that it is destroyed before the second storage opens the
    // same folder.
    CZRStorageSQLITE storage;
    storage.folder = migrel::legacy_test::FolderText(dir.path());
    storage.writable = true;
    ASSERT_EQ(0u, storage.Open());
    migrel::make_legacy::MessageMix mix(Settings(3000), 3);
    // Sized in advance: the pointers collected below would dangle if the vector grew and moved its
    // messages.
    std::vector<LegacyMessage> messages(3000);
    std::vector<LegacyMessage*> pointers;
    for (auto& message : messages) {
      mix.Next(message);
      pointers.push_back(&message);
    }
    ASSERT_EQ(0u, storage.AddMessages(pointers));
  }
  CZRStorageSQLITE storage;
  storage.folder = migrel::legacy_test::FolderText(dir.path());
  ASSERT_EQ(0u, storage.Open());
  EXPECT_EQ(3000, storage.CountMessages(0xFF));
  std::int64_t from = 0;
  std::size_t total = 0;
  std::int64_t last = 0;
  for (;;) {
    // Both values are set anew for each page because ReadMessages takes them by pointer and lowers
    // `to`.
    std::uint32_t count = 100;
    std::int64_t to = std::numeric_limits<std::int64_t>::max();
    LegacyMessageBatch batch;
    ASSERT_EQ(0u,
              storage.ReadMessages(&count, 0xFF, 100000, false, {}, from, &to, &batch, nullptr));
    for (const auto& message : batch) {
      EXPECT_GE(LegacyTimeOf(message->ref), last);
      last = LegacyTimeOf(message->ref);
      EXPECT_LE(message->data.size(), 100000u);
    }
    total += batch.size();
    if (batch.size() < count) break;
    // A page ends only after a complete time value, so starting one tick later neither skips nor
    // repeats a record. A page can therefore exceed 100 messages, and only a shorter one marks the
    // end.
    from = last + 1;
  }
  EXPECT_EQ(3000u, total);
}

}  // namespace

}  // namespace migrel
