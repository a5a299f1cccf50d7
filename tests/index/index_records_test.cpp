#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "index/originator_group.h"
#include "index/parser_definition.h"

namespace migrel {
namespace {

using ::testing::ElementsAreArray;

TEST(OriginatorIndexes, PiecesAreReadLikeStrtolAndBadOnesSkipped) {
  struct Case {
    const char* text;
    std::vector<std::int32_t> expected;
  };
  const Case cases[] = {
      {"", {}},
      {"5", {5}},
      {"3,,x,-2,0, 7,12abc", {3, 7, 12}},
      {",4,", {4}},                             // empty pieces at both ends
      {"2,2,1", {2, 2, 1}},                     // text order, duplicates kept
      {"\t\n 9", {9}},                          // any leading white space
      {"+8,+-8,- 8,-0", {8}},                   // one optional sign directly before digits
      {"7 ,8x9", {7, 8}},                       // digits up to the first non-digit
      {"2147483647,2147483648", {2147483647}},  // beyond 32 bits: skipped
      {"-2147483648,-2147483649", {}},          // negative values never kept
      {"99999999999999999999999,6", {6}},       // beyond even 64 bits
      {"0x10,010", {10}},                       // decimal only; "0x10" reads as 0
      {";3", {}},                               // only "," separates
  };
  for (const Case& c : cases) {
    EXPECT_THAT(parseOriginatorIndexes(c.text), ElementsAreArray(c.expected))
        << '"' << c.text << '"';
  }
}

TEST(ParserConfig, ValidJsonIsParsedAnythingElseGivesAnEmptyTree) {
  const auto config = parseParserConfig(R"({"fields":{"host":"1","tag":"x"},"on":true})");
  EXPECT_EQ(config.get<std::string>("fields.host"), "1");
  EXPECT_EQ(config.get<std::string>("fields.tag"), "x");
  EXPECT_EQ(config.get<std::string>("on"), "true");

  for (const char* text : {"", "word", "{\"a\":", "{\"a\":1}}", "[1,2"}) {
    EXPECT_TRUE(parseParserConfig(text).empty()) << text;
  }
}

}  // namespace
}  // namespace migrel
