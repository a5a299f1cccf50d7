// The dialog model driven alone, through a view without a window, state by
// state: the ready rule, real conversions to each end, the questions before
// deleting, close requests in each state, and a check that still reads.
#include "dialog/dialog_model.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include "conversion/job/progress_line.h"
#include "fake_dialog_view.h"
#include "legacy/legacy_fixture.h"
#include "support/temp_dir.h"

namespace migrel {

namespace {

namespace fs = std::filesystem;
using migrel::DialogControl;
using migrel::DialogModel;
using migrel::DialogState;
using migrel::test::FakeDialogView;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// 2024-03-30 00:00 UTC in 5.x ticks.
constexpr std::int64_t kFirstTick = (1711756800LL * 1000000 + 11644473600000000LL) * 10;

// Cuts each UTF-16 unit to one char, so the result can be matched against plain literals with
// StartsWith and HasSubstr.
std::string narrow(const std::u16string& text) {
  return std::string(text.begin(), text.end());  // the texts tested are ASCII
}

class DialogModelTest : public ::testing::Test {
 protected:
  DialogModelTest() {
    fs::create_directories(source_);
    migrel::legacy_test::SaveSources(source_, {migrel::legacy_test::HostSource()});
    // An ASSERT cannot be used in a constructor, so a failed write is reported here while the test
    // still goes on.
    EXPECT_EQ(migrel::legacy_test::AddRows(
                  source_, migrel::legacy_test::RowsEveryMillisecond(50, kFirstTick)),
              0u);
  }

  migrel::DialogInputs inputs() const {
    migrel::DialogInputs in;
    in.source = source_;
    in.destination = destination_;
    in.zoneName = u"Europe/Berlin";
    return in;
  }

  // A model over view_ that counts its settled calls; `verifyRun` empty: the real check.
  std::unique_ptr<DialogModel> makeModel(migrel::RunVerifier verifyRun = {}) {
    migrel::DialogModelServices services;
    services.verifyRun = std::move(verifyRun);
    services.settled = [this] { ++settled_; };
    auto model = std::make_unique<DialogModel>(view_, std::move(services));
    model->open(inputs());
    return model;
  }

  // An earlier 6.2 storage's own entries in the destination.
  void putEarlierStorage() {
    // Also creates the destination itself. The result is three entries, the day folder included,
    // and 5 + 2 = 7 bytes, which the question about deleting quotes.
    fs::create_directories(destination_ / "2024-03-30");
    std::ofstream(destination_ / "storage.index") << "index";
    std::ofstream(destination_ / "2024-03-30" / "hpf") << "24";
  }

  // Covers the five inputs but not Convert, which stays enabled during the start, where it serves
  // as the cancel button.
  void expectInputsEnabled(bool on) {
    for (DialogControl c : {DialogControl::Source, DialogControl::Destination, DialogControl::Zone,
                            DialogControl::HoursPerFile, DialogControl::Facility}) {
      EXPECT_EQ(view_.enabled[c], on) << static_cast<int>(c);
    }
  }

  // Must stay above source_ and destination_: members are initialized in declaration order, and
  // both paths are built from it.
  migrel::test::TempDir dir_;
  fs::path source_ = dir_ / "legacy";
  fs::path destination_ = dir_ / "storage";
  FakeDialogView view_;
  int settled_ = 0;
};

TEST_F(DialogModelTest, ConvertIsEnabledWithBothFoldersAndAZoneOfTheDatabase) {
  struct Case {
    const char* name;
    std::u16string source;
    std::u16string destination;
    std::u16string zone;
    bool enabled;
    bool hint;
  };
  const Case cases[] = {
      {"all given", u"/a", u"/b", u"Europe/Berlin", true, false},
      {"no source", u"", u"/b", u"Europe/Berlin", false, false},
      {"no destination", u"/a", u"", u"Europe/Berlin", false, false},
      {"zone typed in another case", u"/a", u"/b", u"europe/BERLIN", true, false},
      {"unknown zone", u"/a", u"/b", u"Mars/Olympus_Mons", false, true},
      {"no zone", u"/a", u"/b", u"", false, true},
  };
  auto model = makeModel();
  for (const Case& c : cases) {
    migrel::DialogInputs in;
    in.source = c.source;
    in.destination = c.destination;
    in.zoneName = c.zone;
    model->inputsChanged(in);
    EXPECT_EQ(view_.enabled[DialogControl::Convert], c.enabled) << c.name;
    EXPECT_EQ(!view_.texts[DialogControl::ZoneHint].empty(), c.hint) << c.name;
    EXPECT_EQ(view_.texts[DialogControl::Convert], u"&Convert") << c.name;
    expectInputsEnabled(true);
  }
  // A note about the zone first shown stays while that zone is chosen.
  model->open(inputs(), u"TZ=\"CET-1CEST\" was ignored");
  EXPECT_EQ(view_.texts[DialogControl::ZoneHint], u"TZ=\"CET-1CEST\" was ignored");
  migrel::DialogInputs other = inputs();
  other.zoneName = u"Asia/Tokyo";
  model->inputsChanged(other);
  EXPECT_EQ(view_.texts[DialogControl::ZoneHint], u"");
  EXPECT_TRUE(view_.enabled[DialogControl::Convert]);
  // A click with what cannot be converted starts nothing.
  model->convertClicked(model->state() == DialogState::Ready ? migrel::DialogInputs{} : inputs());
  EXPECT_EQ(model->state(), DialogState::Ready);
}

TEST_F(DialogModelTest, ConvertsToFinishedWithCheckAndSummary) {
  auto model = makeModel();
  model->convertClicked(inputs());
  EXPECT_EQ(model->state(), DialogState::Starting);
  EXPECT_EQ(view_.texts[DialogControl::Convert], u"&Cancel Conversion");
  EXPECT_TRUE(view_.enabled[DialogControl::Convert]);
  EXPECT_TRUE(view_.refreshing);
  expectInputsEnabled(false);

  ASSERT_TRUE(view_.tickUntil(*model, [&] { return settled_ > 0; }));
  EXPECT_EQ(model->state(), DialogState::Finished);
  // Ready for another conversion; the results keep this one's outcome.
  EXPECT_EQ(view_.texts[DialogControl::Convert], u"&Convert");
  EXPECT_TRUE(view_.enabled[DialogControl::Convert]);
  expectInputsEnabled(true);
  EXPECT_EQ(view_.focus, DialogControl::Results);  // not passed on to an input
  EXPECT_FALSE(view_.refreshing);
  EXPECT_TRUE(view_.errors.empty());
  EXPECT_TRUE(view_.questions.empty());  // a new folder asks nothing
  // The bar is full only now, and its text agrees with it.
  EXPECT_EQ(view_.progress, 1000);
  EXPECT_THAT(narrow(view_.texts[DialogControl::Progress]), StartsWith("50 messages, "));
  EXPECT_THAT(narrow(view_.texts[DialogControl::Progress]),
              HasSubstr("; 50 converted, 0 not converted"));

  const std::vector<std::u16string> lines = view_.resultLines();
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines.front(), u"1 syslog originators have been converted.");
  const auto finished = std::find(lines.begin(), lines.end(), u"Finished.");
  ASSERT_NE(finished, lines.end());
  EXPECT_EQ(*(finished - 1), u"50 syslog messages have been converted.");
  // The summary the command line prints follows, its check line last.
  EXPECT_NE(std::find(lines.begin(), lines.end(), u"Summary"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), u"  Messages converted:      50"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), u"  Storage time zone:       Europe/Berlin"),
            lines.end());
  EXPECT_THAT(narrow(lines.back()), StartsWith("  Check:                   passed: 50 messages"));

  model->closeRequested();
  EXPECT_EQ(view_.closes, 1);
}

TEST_F(DialogModelTest, AsksBeforeDeletingAsTheDestinationRequires) {
  struct Case {
    const char* name;
    bool exists;
    bool earlierStorage;
    bool personalFile;
    int questions;
    bool cancelIsDefault;
    const char* okText;
    const char* says;
  };
  const Case cases[] = {
      {"no folder yet", false, false, false, 0, false, "", ""},
      {"an empty folder", true, false, false, 0, false, "", ""},
      {"an earlier storage", true, true, false, 1, false, "OK",
       "WARNING: All files that are currently in the destination folder will be deleted.\n"
       "3 entries (7 bytes) will be deleted."},
      {"a personal file", true, true, true, 1, true, "&Delete",
       "The destination storage folder holds 1 entry that is not part of a storage:\n"
       "  notes.txt\nThe conversion deletes everything in the folder (24 bytes), folders with "
       "what they hold.\n\nDelete this entry and convert?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(destination_);
    if (c.exists) fs::create_directories(destination_);
    if (c.earlierStorage) putEarlierStorage();
    if (c.personalFile) std::ofstream(destination_ / "notes.txt") << "17 bytes of notes";
    view_.reset();
    view_.answer = false;  // each question is declined
    settled_ = 0;
    auto model = makeModel();
    model->convertClicked(inputs());
    ASSERT_TRUE(view_.tickUntil(*model, [&] { return model->state() != DialogState::Starting; }));

    ASSERT_EQ(view_.questions.size(), static_cast<std::size_t>(c.questions));
    if (c.questions > 0) {
      EXPECT_EQ(narrow(view_.questions[0].text), c.says);
      EXPECT_EQ(view_.questions[0].cancelIsDefault, c.cancelIsDefault);
      EXPECT_EQ(narrow(view_.questions[0].okText), c.okText);
      EXPECT_EQ(view_.questions[0].caption, u"Destination Storage Folder");
      // Declined: back to ready with nothing deleted, and the results say so.
      EXPECT_EQ(model->state(), DialogState::Ready);
      EXPECT_EQ(settled_, 1);
      EXPECT_TRUE(view_.errors.empty());
      EXPECT_EQ(view_.resultLines(),
                (std::vector<std::u16string>{
                    u"The conversion did not start.",
                    u"Cancel was chosen in \"Destination Storage Folder\"; nothing was changed."}));
      EXPECT_EQ(view_.progress, 0);  // not busy any more
      EXPECT_EQ(view_.texts[DialogControl::Progress], u"");
      EXPECT_TRUE(fs::exists(destination_ / "storage.index"));
      EXPECT_EQ(fs::exists(destination_ / "notes.txt"), c.personalFile);
      expectInputsEnabled(true);
      EXPECT_TRUE(view_.enabled[DialogControl::Convert]);
    } else {
      EXPECT_NE(model->state(), DialogState::Ready);
    }
  }
}

TEST_F(DialogModelTest, CloseDuringTheStartCancelsAndASecondClosesOnceItEnded) {
  putEarlierStorage();
  auto model = makeModel();
  model->convertClicked(inputs());
  model->closeRequested();  // wherever the start is, it stops after its step
  EXPECT_EQ(model->state(), DialogState::Canceling);
  EXPECT_EQ(view_.texts[DialogControl::Convert], u"Canceled");
  EXPECT_FALSE(view_.enabled[DialogControl::Convert]);
  EXPECT_EQ(view_.closes, 0);
  model->closeRequested();
  EXPECT_EQ(view_.closes, 0);  // not before the start has ended

  ASSERT_TRUE(view_.tickUntil(*model, [&] { return view_.closes > 0; }));
  EXPECT_EQ(model->state(), DialogState::Canceled);
  EXPECT_EQ(view_.closes, 1);
  // After the cancel nothing was asked, so nothing was deleted.
  EXPECT_TRUE(view_.questions.empty());
  EXPECT_TRUE(fs::exists(destination_ / "storage.index"));
  ASSERT_EQ(view_.errors.size(), 1u);
  EXPECT_EQ(view_.errors[0].second, u"Canceled before anything was changed.");
  EXPECT_EQ(view_.resultLines(),
            (std::vector<std::u16string>{u"The conversion was canceled before it began.",
                                         u"Converting Syslog Storage: Canceled before anything was "
                                         u"changed."}));
}

TEST_F(DialogModelTest, FailedStartShowsItsErrorAndIsReadyAgain) {
  fs::remove_all(source_);
  auto model = makeModel();
  model->convertClicked(inputs());
  ASSERT_TRUE(view_.tickUntil(*model, [&] { return settled_ > 0; }));
  EXPECT_EQ(model->state(), DialogState::Ready);
  ASSERT_EQ(view_.errors.size(), 1u);
  EXPECT_EQ(view_.errors[0].first, u"Opening Source Storage Folder");
  // The results keep what the box said, once it is gone.
  const std::vector<std::u16string> lines = view_.resultLines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], u"The conversion did not start.");
  EXPECT_EQ(lines[1], u"Opening Source Storage Folder: Failed to open the syslog storage folder.");
  EXPECT_THAT(narrow(lines[2]), HasSubstr("does not exist"));
  EXPECT_EQ(view_.progress, 0);
  EXPECT_EQ(view_.texts[DialogControl::Progress], u"");
  EXPECT_FALSE(view_.refreshing);
  expectInputsEnabled(true);
  EXPECT_EQ(view_.texts[DialogControl::Convert], u"&Convert");
  EXPECT_TRUE(view_.enabled[DialogControl::Convert]);
  model->closeRequested();
  EXPECT_EQ(view_.closes, 1);
}

// The dialog's start asks the same rule of a destination's name as convert
// and check: a name Windows would not create as given is refused, naming why,
// before anything is created.
TEST_F(DialogModelTest, ADestinationNameWindowsWouldNotCreateIsRefused) {
#ifndef _WIN32
  GTEST_SKIP() << "no name is reserved on POSIX";
#else
  const std::pair<const char*, const char*> cases[] = {
      {"COM1", "\"COM1\" is the device COM1"},
      {"storage.", "\"storage.\" ends with a dot"},
  };
  for (const auto& [name, reason] : cases) {
    SCOPED_TRACE(name);
    view_.errors.clear();
    settled_ = 0;
    destination_ = dir_ / name;
    auto model = makeModel();
    model->convertClicked(inputs());
    ASSERT_TRUE(view_.tickUntil(*model, [&] { return settled_ > 0; }));
    EXPECT_EQ(model->state(), DialogState::Ready);
    ASSERT_EQ(view_.errors.size(), 1u);
    EXPECT_EQ(view_.errors[0].first, u"Destination Storage Folder");
    EXPECT_THAT(narrow(view_.errors[0].second),
                HasSubstr("The destination storage folder cannot have this name."));
    EXPECT_THAT(narrow(view_.errors[0].second), HasSubstr(reason));
    // Nothing made beside the source.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1);
  }
#endif
}

TEST_F(DialogModelTest, StoppedAfterTooManyErrorsIsCheckedAsFarAsItWrote) {
  // Messages of a source the Sources table lacks: one error each.
  fs::remove_all(source_);
  fs::create_directories(source_);
  ASSERT_EQ(migrel::legacy_test::AddRows(
                source_, migrel::legacy_test::RowsEveryMillisecond(1001, kFirstTick, 7)),
            0u);
  auto model = makeModel();
  model->convertClicked(inputs());
  ASSERT_TRUE(view_.tickUntil(*model, [&] { return settled_ > 0; }));
  EXPECT_EQ(model->state(), DialogState::Stopped);
  EXPECT_EQ(view_.texts[DialogControl::Convert], u"&Convert");
  EXPECT_TRUE(view_.enabled[DialogControl::Convert]);
  EXPECT_LT(view_.progress, 1000);  // the run did not reach its end
  const std::vector<std::u16string> lines = view_.resultLines();
  EXPECT_EQ(std::find(lines.begin(), lines.end(), u"Finished."), lines.end());
  // Incomplete, first; then what the read-back says of what was written.
  EXPECT_THAT(narrow(view_.texts[DialogControl::Results]),
              HasSubstr("Check:                   incomplete: the run stopped after more than "
                        "1,000 errors, before the end of the source; what was written passed: "));
}

TEST_F(DialogModelTest, CloseWhileTheCheckReadsClosesWhenItEnds) {
  std::promise<void> release;
  // Shared because the checker captures it by copy, which a plain std::future does not allow.
  std::shared_future<void> released = release.get_future().share();
  auto model = makeModel([released](const fs::path& storage, const migrel::ConversionJob&,
                                    const migrel::VerifyProgress& checked) {
    checked(12, 80);
    // Holds the check open until the test releases it. This works because the check runs apart
    // from the thread that ticks; on that thread the wait would block the test before it got to
    // set_value().
    released.wait();
    migrel::RunVerifyOutcome outcome;
    outcome.problems = {(storage / "2024-03-30" / "2024-03-30-00.zrd").string() +
                        ": 7 rows, but 8 were written"};
    outcome.line = "FAILED: 1 problem(s), see above";
    return outcome;
  });
  model->convertClicked(inputs());
  // The check's progress is shown while it reads.
  ASSERT_TRUE(view_.tickUntil(*model, [&] {
    return view_.texts[DialogControl::Progress] == u"Checking 12 of 80 data files";
  }));
  EXPECT_EQ(model->state(), DialogState::Finished);
  // The bar now shows the share of the check: 12 of 80 files is 12 * 1000 / 80 = 150.
  EXPECT_EQ(view_.progress, 150);
  // One request is enough here. During the start the first one cancels, but the conversion is
  // already finished, so this one just waits for the check to end.
  model->closeRequested();
  EXPECT_EQ(view_.closes, 0);

  release.set_value();
  ASSERT_TRUE(view_.tickUntil(*model, [&] { return view_.closes > 0; }));
  EXPECT_EQ(settled_, 1);
  // The bar fills when the check ends, even though it reports a problem.
  EXPECT_EQ(view_.progress, 1000);
  ASSERT_EQ(view_.errors.size(), 1u);
  EXPECT_EQ(view_.errors[0].first, u"Destination Check");
  // Matches from the file name on, since the path before it depends on the temporary folder.
  EXPECT_THAT(narrow(view_.errors[0].second), HasSubstr("2024-03-30-00.zrd: 7 rows"));
  const std::vector<std::u16string> lines = view_.resultLines();
  EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                         [](const std::u16string& line) {
                           // rfind with position 0 can match at the start of the line alone, so
                           // this tests for a prefix.
                           return line.rfind(u"Destination check: ", 0) == 0;
                         }),
            lines.end());
}

// Every end lets the user start again: the inputs take edits, Convert is
// enabled, and the destination's lock is let go when the run ends, not when
// the dialog closes; the next conversion converts anew.
TEST_F(DialogModelTest, AfterEachEndTheDialogConvertsAgain) {
  struct Case {
    const char* name;
    DialogState end;
  };
  const Case cases[] = {{"finished", DialogState::Finished},
                        {"canceled during the start", DialogState::Canceled},
                        {"stopped on errors", DialogState::Stopped}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(source_);
    fs::create_directories(source_);
    // Without a Sources entry every message is an error: a stop.
    if (c.end != DialogState::Stopped) {
      migrel::legacy_test::SaveSources(source_, {migrel::legacy_test::HostSource()});
    }
    ASSERT_EQ(migrel::legacy_test::AddRows(
                  source_, migrel::legacy_test::RowsEveryMillisecond(
                               c.end == DialogState::Stopped ? 1001 : 50, kFirstTick,
                               c.end == DialogState::Stopped ? 7 : 1)),
              0u);
    fs::remove_all(destination_);
    view_.reset();
    settled_ = 0;
    auto model = makeModel();
    model->convertClicked(inputs());
    if (c.end == DialogState::Canceled) model->closeRequested();  // a cancel, not a close
    ASSERT_TRUE(view_.tickUntil(*model, [&] { return settled_ == 1; }));
    EXPECT_EQ(model->state(), c.end);
    EXPECT_EQ(view_.texts[DialogControl::Convert], u"&Convert");
    EXPECT_TRUE(view_.enabled[DialogControl::Convert]);
    expectInputsEnabled(true);
    EXPECT_FALSE(fs::exists(destination_ / ".migrel.lock"));
    EXPECT_EQ(view_.closes, 0);

    // Again, into the same folder: asked before what the first run left is
    // deleted, then converted by a job of its own.
    view_.questions.clear();
    model->convertClicked(inputs());
    EXPECT_EQ(model->state(), DialogState::Starting);
    ASSERT_TRUE(view_.tickUntil(*model, [&] { return settled_ == 2; }));
    EXPECT_EQ(model->state(),
              c.end == DialogState::Stopped ? DialogState::Stopped : DialogState::Finished);
    EXPECT_LE(view_.questions.size(), 1u);
    const std::vector<std::u16string> lines = view_.resultLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(std::count(lines.begin(), lines.end(), u"Summary"), 1);  // this run's only
    EXPECT_TRUE(view_.enabled[DialogControl::Convert]);
  }
}

// A destination that holds a finished conversion of a source that has grown
// since is a question with three answers: Continue adds only the new
// messages, with the settings the destination was converted with (not the
// dialog's); Start over asks again before it deletes, then converts all
// anew with the dialog's settings; Cancel changes nothing.
TEST_F(DialogModelTest, AGrownSourceOverItsFinishedConversionAsksToContinue) {
  struct Case {
    const char* name;
    bool answer;  // false: Cancel
    bool other;   // with answer: Start over
    std::size_t questions;
    DialogState end;
    std::int64_t continuedFrom;
    const char* hpf;  // the hours per file of the day folder written last
  };
  const Case cases[] = {
      {"Continue", true, false, 1, DialogState::Finished, 50, "24"},
      {"Start over", true, true, 2, DialogState::Finished, 0, "6"},
      {"Cancel", false, false, 1, DialogState::Ready, 0, "24"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(source_);
    fs::create_directories(source_);
    migrel::legacy_test::SaveSources(source_, {migrel::legacy_test::HostSource()});
    ASSERT_EQ(migrel::legacy_test::AddRows(
                  source_, migrel::legacy_test::RowsEveryMillisecond(50, kFirstTick)),
              0u);
    fs::remove_all(destination_);
    view_.reset();
    settled_ = 0;
    auto model = makeModel();
    model->convertClicked(inputs());
    ASSERT_TRUE(view_.tickUntil(*model, [&] { return settled_ == 1; }));
    ASSERT_EQ(model->state(), DialogState::Finished);
    ASSERT_TRUE(view_.questions.empty());

    // The server received 30 more; the dialog now says 6 hours per file.
    ASSERT_EQ(migrel::legacy_test::AddRows(
                  source_, migrel::legacy_test::RowsEveryMillisecond(30, kFirstTick + 50 * 10000)),
              0u);
    migrel::DialogInputs again = inputs();
    again.hoursPerFile = 6;
    view_.answer = c.answer;
    view_.other = c.other;
    model->convertClicked(again);
    ASSERT_TRUE(view_.tickUntil(*model, [&] { return settled_ == 2; }));
    ASSERT_EQ(view_.questions.size(), c.questions);
    const migrel::DialogQuestion& asked = view_.questions[0];
    EXPECT_EQ(asked.okText, u"&Continue");
    EXPECT_EQ(asked.otherText, u"&Start over");
    EXPECT_FALSE(asked.cancelIsDefault);
    EXPECT_EQ(asked.caption, u"Destination Storage Folder");
    EXPECT_THAT(narrow(asked.text),
                HasSubstr("a finished conversion of this source (50 messages), and the source "
                          "holds 80 messages now"));
    EXPECT_THAT(narrow(asked.text), HasSubstr("24 hours per file, time zone Europe/Berlin"));
    EXPECT_EQ(model->state(), c.end);
    EXPECT_EQ(model->job().continuedFrom(), c.continuedFrom);
    if (c.end == DialogState::Finished) {
      EXPECT_EQ(model->job().tally().converted(), 80);
    } else {
      EXPECT_THAT(narrow(view_.texts[DialogControl::Results]),
                  HasSubstr("Cancel was chosen in \"Destination Storage Folder\""));
    }
    std::ifstream hpf(destination_ / "2024-03-30" / "hpf");
    std::string hours;
    hpf >> hours;
    EXPECT_EQ(hours, c.hpf);
  }
}

// A dialog closed over a canceled run -- by two close requests during the
// run, or by one after its outcome is shown -- says first, in the results
// and in a last box, that the destination is incomplete and how much of the
// source it holds. A finished run closes without a word.
TEST_F(DialogModelTest, ClosingOverAnIncompleteDestinationSaysSo) {
  constexpr int kMessages = 150000;  // more than a batch: the cancel is seen
  ASSERT_EQ(migrel::legacy_test::AddRows(source_, migrel::legacy_test::RowsEveryMillisecond(
                                                      kMessages - 50, kFirstTick + 500000)),
            0u);
  for (const bool duringTheRun : {true, false}) {
    SCOPED_TRACE(duringTheRun ? "two close requests during the run" : "closed after the outcome");
    fs::remove_all(destination_);
    view_.reset();
    settled_ = 0;
    auto model = makeModel();
    model->convertClicked(inputs());
    ASSERT_TRUE(view_.tickUntil(*model, [&] { return model->state() == DialogState::Running; }));
    model->closeRequested();  // cancels
    if (duringTheRun) model->closeRequested();
    ASSERT_TRUE(view_.tickUntil(*model, [&] { return settled_ == 1; }));
    EXPECT_EQ(model->state(), DialogState::Canceled);
    if (!duringTheRun) {
      EXPECT_EQ(view_.closes, 0);
      EXPECT_TRUE(view_.warnings.empty());
      model->closeRequested();
    }
    EXPECT_EQ(view_.closes, 1);
    const std::int64_t converted = model->job().tally().converted();
    ASSERT_LT(converted, kMessages);
    const std::string said = "The destination storage is incomplete: it holds " +
                             migrel::withThousands(converted) +
                             " of the 150,000 messages of the source storage.";
    ASSERT_EQ(view_.warnings.size(), 1u);
    EXPECT_EQ(view_.warnings[0].first, u"Destination Storage Incomplete");
    EXPECT_THAT(narrow(view_.warnings[0].second), StartsWith(said));
    EXPECT_EQ(narrow(view_.resultLines().back()), said);
  }
  // Finished: nothing to say.
  fs::remove_all(destination_);
  view_.reset();
  settled_ = 0;
  auto model = makeModel();
  model->convertClicked(inputs());
  ASSERT_TRUE(view_.tickUntil(*model, [&] { return settled_ == 1; }));
  model->closeRequested();
  EXPECT_EQ(view_.closes, 1);
  EXPECT_TRUE(view_.warnings.empty());
}

// Sources that share an address but differ in name cannot become
// originators of their own: the dialog asks, naming the groups (the first
// five and how many more), whether to merge each into one originator or to
// cancel, before anything in the destination is touched.
TEST_F(DialogModelTest, SourcesSharingAnAddressAreMergedOrTheStartCanceled) {
  using migrel::legacy_test::Source;
  struct Case {
    const char* name;
    int groups;
    bool merge;
  };
  const Case cases[] = {{"one group, merged", 1, true},
                        {"one group, canceled", 1, false},
                        {"seven groups, merged", 7, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<SyslogSource> sources = {migrel::legacy_test::HostSource()};
    for (int g = 0; g < c.groups; ++g) {
      const std::string address = "198.51.100." + std::to_string(g + 1);
      sources.push_back(Source(10 + 2 * g, address, "first" + std::to_string(g)));
      sources.push_back(Source(11 + 2 * g, address, "second" + std::to_string(g)));
    }
    migrel::legacy_test::SaveSources(source_, sources);
    fs::remove_all(destination_);
    view_.reset();
    view_.answer = c.merge;
    settled_ = 0;
    auto model = makeModel();
    model->convertClicked(inputs());
    ASSERT_TRUE(view_.tickUntil(*model, [&] { return settled_ == 1; }));

    ASSERT_EQ(view_.questions.size(), 1u);
    const migrel::DialogQuestion& asked = view_.questions[0];
    EXPECT_EQ(asked.caption, u"Converting Syslog Originators");
    EXPECT_EQ(asked.okText, u"&Merge");
    EXPECT_FALSE(asked.cancelIsDefault);
    const std::string text = narrow(asked.text);
    EXPECT_THAT(text, StartsWith(c.groups == 1 ? "1 group of syslog sources shares an address"
                                               : "7 groups of syslog sources share an address"));
    EXPECT_THAT(text, HasSubstr("\n  198.51.100.1: \"first0\", \"second0\""));
    EXPECT_EQ(text.find("198.51.100.6:"), std::string::npos);  // the first five only
    if (c.groups == 7) {
      EXPECT_THAT(text, HasSubstr("\n  and 2 more\n"));
    }
    EXPECT_THAT(text, HasSubstr("Merge each group into one originator"));
    EXPECT_TRUE(view_.errors.empty());
    if (c.merge) {
      EXPECT_EQ(model->state(), DialogState::Finished);
      const std::vector<std::u16string> lines = view_.resultLines();
      EXPECT_EQ(narrow(lines.front()),
                std::to_string(1 + c.groups) + " syslog originators have been converted.");
      EXPECT_THAT(narrow(lines[1]),
                  StartsWith("Merged syslog sources with the address 198.51.100.1"));
    } else {
      // Nothing was touched, and the results say why nothing was converted.
      EXPECT_EQ(model->state(), DialogState::Ready);
      EXPECT_FALSE(fs::exists(destination_));
      EXPECT_EQ(view_.resultLines(),
                (std::vector<std::u16string>{u"The conversion did not start.",
                                             u"Cancel was chosen in \"Converting Syslog "
                                             u"Originators\"; nothing was changed."}));
    }
  }
}

TEST_F(DialogModelTest, GoingAwayDuringTheStartNeitherHangsNorDeletes) {
  putEarlierStorage();
  {
    // The inner block destroys the model while its start may be waiting for an answer. The
    // destructor has to end that wait itself, or the test would hang here, and has to count it as
    // no consent to delete.
    auto model = makeModel();
    model->convertClicked(inputs());
    // No tick: the question the start asks is never shown to anyone.
  }
  // view_ belongs to the fixture, so it can still be read after the model is gone.
  EXPECT_TRUE(view_.questions.empty());
  EXPECT_TRUE(fs::exists(destination_ / "storage.index"));
}

}  // namespace

}  // namespace migrel
