// The dry run asked to stop: it ends at the step it is asked before, and
// says it is incomplete.
#include "conversion/survey/conversion_preview.h"

#include <gtest/gtest.h>

#include "legacy/legacy_fixture.h"
#include "model/time_zone.h"
#include "support/temp_dir.h"

namespace migrel {
namespace {

constexpr std::int64_t kBase = 133550000000000000;  // 2024-03-14 in ticks

TEST(ConversionPreviewStop, EndsAtTheStepItIsAskedBeforeAndSaysSo) {
  migrel::test::TempDir dir;
  const std::filesystem::path source = dir / "legacy";
  std::filesystem::create_directories(source);
  migrel::legacy_test::SaveSources(source, {migrel::legacy_test::HostSource()});
  // Two messages in each bank, a day apart: two data files.
  std::vector<migrel::legacy_test::Row> rows = migrel::legacy_test::RowsEveryMillisecond(5, kBase);
  for (const auto& row : migrel::legacy_test::RowsEveryMillisecond(5, kBase + 864000000000LL)) {
    rows.push_back(row);
  }
  ASSERT_EQ(migrel::legacy_test::AddRows(source, rows), 0u);
  struct Case {
    int answeredNo;  // asks answered "go on" before the first "stop"
    bool stopped;
    std::int64_t banksSurveyed;
  };
  // The asks come before each of the five banks, then between the banks'
  // data files of the layout.
  const Case cases[] = {{0, true, 0}, {2, true, 2}, {5, true, 5}, {1000, false, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answeredNo);
    PreviewRequest request;
    request.source = source;
    request.destination = dir / "storage";
    request.zone = migrel::findTimeZone("UTC");
    int asked = 0;
    request.stopRequested = [&asked, &c] { return asked++ >= c.answeredNo; };
    const ConversionPreview preview = previewConversion(request);
    EXPECT_EQ(preview.stopped, c.stopped);
    std::int64_t surveyed = 0;
    for (const LegacyBankSurvey& bank : preview.source.banks) surveyed += bank.rows > 0 ? 1 : 0;
    EXPECT_EQ(surveyed, c.banksSurveyed);
    EXPECT_EQ(preview.layout.dataFiles, c.stopped ? 0u : 2u);
    // Once it answered "stop", it is not asked again.
    if (c.stopped) {
      EXPECT_EQ(asked, c.answeredNo + 1);
    }
  }
}

}  // namespace
}  // namespace migrel
