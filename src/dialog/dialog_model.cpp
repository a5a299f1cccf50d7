#include "dialog/dialog_model.h"

#include <fmt/format.h>

#include <utility>

#include "conversion/job/progress_line.h"
#include "dialog/continue_choice.h"
#include "dialog/results_text.h"
#include "model/time_zone.h"
#include "text/utf8.h"

namespace migrel {
namespace {

constexpr DialogControl kInputs[] = {DialogControl::Source, DialogControl::Destination,
                                     DialogControl::Zone, DialogControl::HoursPerFile,
                                     DialogControl::Facility};

// "\n" line ends as the results text has them: "\r\n".
std::u16string resultsLines(std::u16string_view text) {
  std::u16string lines;
  for (const char16_t c : text) {
    if (c == u'\n') lines += u'\r';
    lines += c;
  }
  return lines;
}

std::u16string resultsLines(const std::string& text) {
  return resultsLines(fromUtf8(text));
}

}  // namespace

DialogModel::DialogModel(DialogView& view, DialogModelServices services)
    : view_(view),
      services_(std::move(services)),
      relay_([&view] { view.wake(); }),
      job_(std::make_unique<ConversionJob>()),
      progress_(view),
      verify_(services_.verifyRun) {}

DialogModel::~DialogModel() {
  shutdown();
}

void DialogModel::shutdown() {
  relay_.abandon();
  job_->cancel();
  startTask_.wait();
  // A cancel that came before the start set its state: the worker may run.
  job_->cancel();
  job_->join();
  verify_.wait();
}

void DialogModel::open(const DialogInputs& inputs, std::u16string zoneNote) {
  zone_.setNote(inputs.zoneName, std::move(zoneNote));
  setState(DialogState::Ready);
  inputsChanged(inputs);
}

bool DialogModel::takesInputs() const {
  // Ready, or an end whose whole outcome is shown: nothing runs any more.
  return (state_ == DialogState::Ready || state_ == DialogState::Finished ||
          state_ == DialogState::Canceled || state_ == DialogState::Stopped) &&
         !startTask_.started() && !verify_.started();
}

void DialogModel::inputsChanged(const DialogInputs& inputs) {
  if (!takesInputs()) return;  // the inputs are disabled then
  zone_.choose(inputs.zoneName);
  inputs_ = inputs;
  applyReadyRule();
}

void DialogModel::applyReadyRule() {
  view_.setText(DialogControl::ZoneHint, zone_.hint());
  view_.setEnabled(DialogControl::Convert, !inputs_.source.empty() &&
                                               !inputs_.destination.empty() &&
                                               zone_.zone() != nullptr);
}

void DialogModel::setState(DialogState state) {
  state_ = state;
  showControls();
}

void DialogModel::showControls() {
  // Once nothing runs, the inputs and Convert serve the next conversion;
  // the results keep the outcome of the last one.
  const bool inputs = takesInputs();
  view_.setText(DialogControl::Convert, convertButtonText(inputs ? DialogState::Ready : state_));
  for (const DialogControl input : kInputs) view_.setEnabled(input, inputs);
  if (inputs) {
    applyReadyRule();
    return;
  }
  // The focus stays on the button while it can be clicked, and moves to
  // the results box rather than to whatever control comes next.
  if (!convertButtonActive(state_)) view_.setFocus(DialogControl::Results);
  view_.setEnabled(DialogControl::Convert, convertButtonActive(state_));
}

void DialogModel::convertClicked(const DialogInputs& inputs) {
  if (state_ == DialogState::Starting || state_ == DialogState::Running) {
    cancel();
    return;
  }
  if (!takesInputs()) return;
  inputsChanged(inputs);
  if (inputs_.source.empty() || inputs_.destination.empty() || zone_.zone() == nullptr) return;
  // A job converts once: each conversion has one of its own. The last one
  // has ended and been read back, and its lock is let go.
  job_ = std::make_unique<ConversionJob>();

  ConversionRequest request;
  request.sourceFolder = inputs_.source;
  request.destinationFolder = inputs_.destination;
  request.hoursPerFileItem = inputs_.hoursPerFile;
  request.defaultFacility = inputs_.facility;
  request.storageZone = zone_.zone();
  clicked_ = std::chrono::steady_clock::now();
  startSaid_.clear();
  declinedQuestion_.clear();
  outcomeText_.clear();
  incomplete_.clear();
  setState(DialogState::Starting);
  view_.setText(DialogControl::Results, u"");
  progress_.showStep(u"Starting");
  try {
    startTask_.start(
        [this, request]() mutable {
          // A destination that holds a conversion of this source that can
          // go on is a question first: continue it, start over, or neither.
          started_ = chooseHowToStart(request, relay_) != StartChoice::Declined &&
                     job_->start(request, relay_);
          request_ = request;
        },
        [this] { view_.wake(); });
  } catch (const std::system_error& e) {
    view_.showError(u"Failed to start the conversion: " + fromUtf8(e.what()),
                    u"Converting Syslog Storage");
    setState(DialogState::Ready);
    return;
  }
  view_.setRefreshing(true);
}

void DialogModel::cancel() {
  job_->cancel();
  setState(DialogState::Canceling);
  progress_.showCanceling();
}

void DialogModel::closeRequested() {
  switch (state_) {
    case DialogState::Starting:
    case DialogState::Running:
      cancel();
      return;
    case DialogState::Canceling:
      closePending_ = true;
      return;
    default:
      break;
  }
  if (verify_.started()) {
    closePending_ = true;  // the read-back goes on; it ends by itself
    return;
  }
  closeWindow();
}

void DialogModel::closeWindow() {
  // The last word over a run that did not convert everything: nothing else
  // would tell, once the window is gone, that the folder lacks messages.
  if (!incomplete_.empty()) {
    view_.setText(DialogControl::Results, jobText_ + outcomeText_ + incomplete_ + u"\r\n");
    view_.showWarning(incomplete_ + u"\n\nConvert again to make it whole.",
                      u"Destination Storage Incomplete");
  }
  view_.close();
}

void DialogModel::tick() {
  // A box opened by a tick runs its own event loop, which may tick again:
  // that tick is done once the box is answered.
  if (ticking_) {
    tickAgain_ = true;
    return;
  }
  ticking_ = true;
  do {
    tickAgain_ = false;
    tickOnce();
  } while (tickAgain_);
  ticking_ = false;
}

void DialogModel::tickOnce() {
  // A cancel that came before the start began is repeated until it holds.
  if (state_ == DialogState::Canceling && startTask_.started()) job_->cancel();
  showStartErrors();
  if (const std::optional<DialogQuestion> question = relay_.pendingQuestion()) {
    // After a cancel nothing is deleted, and nothing is asked.
    const QuestionAnswer answer =
        state_ == DialogState::Canceling ? QuestionAnswer::Cancel : view_.ask(*question);
    if (answer == QuestionAnswer::Cancel) declinedQuestion_ = question->caption;
    relay_.answer(answer);
  }
  if (const std::optional<std::u16string> step = relay_.takeStep();
      step && state_ == DialogState::Starting) {
    progress_.showStep(*step);
  }
  if (startTask_.started()) {
    if (!startTask_.ended()) return;
    startTask_.wait();
    onStartEnded();
  }
  if (const std::optional<std::u16string> finalText = relay_.takeFinalResults()) {
    onWorkerEnded(*finalText);
  } else if (state_ == DialogState::Running || state_ == DialogState::Canceling) {
    showResults();
    if (state_ == DialogState::Running) {
      progress_.show(job_->tally().messagesRead.load(), job_->totalMessages());
    }
  }
  if (verify_.started()) {
    if (!verify_.ended()) {
      progress_.showVerifying(verify_.filesVerified(), verify_.filesToVerify());
      return;
    }
    verify_.wait();
    onVerifyEnded();
  }
}

void DialogModel::showStartErrors() {
  for (const auto& [text, caption] : relay_.takeErrors()) {
    startSaid_ += caption + u": " + resultsLines(text) + u"\r\n";
    view_.showError(text, caption);
  }
}

void DialogModel::onStartEnded() {
  // Errors the start showed just before it ended are shown before its end.
  showStartErrors();
  if (!started_) {
    view_.setRefreshing(false);
    // A cancel during the start ends the dialog's conversion; a failure or
    // a declined question lets the user change the inputs and try again.
    // Either way the results say why nothing was converted, once the
    // boxes that said it are gone.
    const bool canceled = job_->state() == ConversionState::Canceled;
    std::u16string said = canceled ? u"The conversion was canceled before it began.\r\n"
                                   : u"The conversion did not start.\r\n";
    if (startSaid_.empty() && !declinedQuestion_.empty()) {
      said += u"Cancel was chosen in \"" + declinedQuestion_ + u"\"; nothing was changed.\r\n";
    }
    view_.setText(DialogControl::Results, said + startSaid_);
    setState(canceled ? DialogState::Canceled : DialogState::Ready);
    progress_.clear();
    settle();
    return;
  }
  progress_.startRun();
  if (state_ == DialogState::Canceling) {
    job_->cancel();
  } else {
    setState(DialogState::Running);
  }
  showResults();
}

void DialogModel::showResults() {
  jobText_ = withThousandsInCounts(job_->results());
  view_.setText(DialogControl::Results, jobText_ + outcomeText_);
}

void DialogModel::onWorkerEnded(const std::u16string& finalText) {
  // The worker's last act: it ends at once, and what it wrote may be read.
  job_->join();
  view_.setRefreshing(false);
  const ConversionState ended = job_->state();
  state_ = ended == ConversionState::Finished          ? DialogState::Finished
           : ended == ConversionState::StoppedOnErrors ? DialogState::Stopped
                                                       : DialogState::Canceled;
  jobText_ = withThousandsInCounts(finalText);
  view_.setText(DialogControl::Results, jobText_);
  const TransferTally& tally = job_->tally();
  const std::int64_t read = tally.messagesRead.load();
  if (ended != ConversionState::Finished) {
    const std::int64_t total = job_->totalMessages();
    incomplete_ = fromUtf8(
        total < 0 ? fmt::format("The destination storage is incomplete: it holds {} messages; how "
                                "many the source storage holds is not known.",
                                withThousands(tally.converted()))
                  : fmt::format("The destination storage is incomplete: it holds {} of the {} "
                                "messages of the source storage.",
                                withThousands(tally.converted()), withThousands(total)));
  }
  // Not converted, as the command line's summary counts them: also the rows
  // dated before 1601, which no read reaches.
  progress_.showEnd(read, job_->totalMessages(), ended == ConversionState::Finished,
                    tally.converted(), read + tally.beforeRange - tally.converted());
  // Every end is read back: a canceled or stopped run as far as it wrote,
  // so the results say what the destination holds.
  progress_.showVerifying(0, 0);
  SummaryFacts facts;
  // As converted: a continued conversion keeps its destination's settings.
  facts.zoneName =
      request_.storageZone != nullptr ? std::string(request_.storageZone->name()) : std::string();
  facts.defaultFacility = request_.defaultFacility;
  // The conversion's own time: without the time its questions stood open.
  facts.elapsed = std::chrono::steady_clock::now() - clicked_ - job_->answerWait();
  try {
    verify_.start(inputs_.destination, *job_, std::move(facts), [this] { view_.wake(); });
    showControls();  // the end, with the inputs held until the check has read
  } catch (const std::system_error& e) {
    progress_.endVerifying();
    view_.showError(u"Failed to start the check of the destination: " + fromUtf8(e.what()),
                    u"Destination Check");
    settle();
  }
}

void DialogModel::onVerifyEnded() {
  const RunVerifyOutcome& outcome = verify_.outcome();
  std::string lines;
  for (const std::string& problem : outcome.problems) {
    lines += "Destination check: " + problem + "\n";
  }
  // The summary's values in one column, as the box's fixed-pitch font
  // shows them at the dialog's first size.
  outcomeText_ = resultsLines(alignSummary(lines + verify_.summary(), view_.resultsColumns()));
  view_.setText(DialogControl::Results, jobText_ + outcomeText_);
  progress_.endVerifying();
  if (!outcome.passed && !outcome.problems.empty()) {
    const std::string& first = outcome.problems.front();
    const std::size_t more = outcome.problems.size() - 1;
    view_.showError(
        fromUtf8(more == 0 ? fmt::format("The destination storage does not hold what was "
                                         "converted: {}",
                                         first)
                           : fmt::format("The destination storage does not hold what was "
                                         "converted: {} (and {} more problems, see the results)",
                                         first, more)),
        u"Destination Check");
  }
  settle();
}

void DialogModel::settle() {
  // The run is over: its destination is free for the next conversion,
  // another program or the server, and the dialog takes inputs again.
  job_->releaseDestination();
  showControls();
  if (services_.settled) services_.settled();
  if (closePending_) {
    closePending_ = false;
    closeWindow();
  }
}

}  // namespace migrel
