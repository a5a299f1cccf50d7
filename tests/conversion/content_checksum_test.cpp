#include "conversion/verify/content_checksum.h"

#include <gtest/gtest.h>

namespace migrel {
namespace {

TEST(ContentChecksum, IgnoresOrderButSeesEveryField) {
  const std::uint64_t a = messageDigest(3, 16, 1, "alpha");
  const std::uint64_t b = messageDigest(5, 1, 2, "beta");
  ContentChecksum forward, backward;
  forward.add(a);
  forward.add(b);
  backward.add(b);
  backward.add(a);
  EXPECT_EQ(forward, backward);

  // Each field changes the digest.
  EXPECT_NE(a, messageDigest(4, 16, 1, "alpha"));
  EXPECT_NE(a, messageDigest(3, 17, 1, "alpha"));
  EXPECT_NE(a, messageDigest(3, 16, 2, "alpha"));
  EXPECT_NE(a, messageDigest(3, 16, 1, "alphb"));
  EXPECT_NE(messageDigest(0, 0, 0, std::string_view("a\0", 2)), messageDigest(0, 0, 0, "a"));

  // A duplicated message is not the same as a single one (unlike XOR).
  ContentChecksum twice;
  twice.add(a);
  twice.add(a);
  ContentChecksum none;
  EXPECT_NE(twice.sum, none.sum);
}

}  // namespace
}  // namespace migrel
