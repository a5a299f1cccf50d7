#include "dialog/dialog_model.h"

#include <fmt/format.h>

#include <utility>

#include "model/time_zone.h"
#include "text/utf8.h"

namespace migrel {
namespace {

constexpr DialogControl kInputs[] = {DialogControl::Source, DialogControl::Destination,
                                     DialogControl::Zone, DialogControl::HoursPerFile,
                                     DialogControl::Facility};

// "\n" line ends as the results text has them: "\r\n".
std::u16string resultsLines(const std::string& text) {
  std::u16string lines;
  for (const char16_t c : fromUtf8(text)) {
    if (c == u'\n') lines += u'\r';
    lines += c;
  }
  return lines;
}

const date::time_zone* zoneNamed(const std::u16string& name) {
  if (name.empty()) return nullptr;
  try {
    return migrel::findTimeZone(migrel::toUtf8(name));
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace

DialogModel::DialogModel(DialogView& view, DialogModelServices services)
    : view_(view),
      services_(std::move(services)),
      relay_([&view] { view.wake(); }),
      progress_(view),
      verify_(services_.verifyRun) {}

DialogModel::~DialogModel() {
  shutdown();
}

void DialogModel::shutdown() {
  relay_.abandon();
  job_.cancel();
  startTask_.wait();
  // A cancel that came before the start set its state: the worker may run.
  job_.cancel();
  job_.join();
  verify_.wait();
}

void DialogModel::open(const DialogInputs& inputs, std::u16string zoneNote) {
  zoneNote_ = std::move(zoneNote);
  notedZone_ = inputs.zoneName;
  setState(DialogState::Ready);
  inputsChanged(inputs);
}

void DialogModel::inputsChanged(const DialogInputs& inputs) {
  if (state_ != DialogState::Ready) return;  // the inputs are disabled then
  if (inputs.zoneName != inputs_.zoneName || zone_ == nullptr) zone_ = zoneNamed(inputs.zoneName);
  inputs_ = inputs;
  applyReadyRule();
}

void DialogModel::applyReadyRule() {
  view_.setText(DialogControl::ZoneHint,
                zone_ == nullptr ? u"Not a zone of the time-zone database: choose one from the "
                                   u"list."
                : inputs_.zoneName == notedZone_ ? zoneNote_
                                                 : u"");
  view_.setEnabled(DialogControl::Convert,
                   !inputs_.source.empty() && !inputs_.destination.empty() && zone_ != nullptr);
}

void DialogModel::setState(DialogState state) {
  state_ = state;
  view_.setText(DialogControl::Convert, convertButtonText(state));
  const bool ready = state == DialogState::Ready;
  for (const DialogControl input : kInputs) view_.setEnabled(input, ready);
  if (ready) {
    applyReadyRule();
    return;
  }
  // The focus stays on the button while it can be clicked, and moves to
  // the results box rather than to whatever control comes next.
  if (!convertButtonActive(state)) view_.setFocus(DialogControl::Results);
  view_.setEnabled(DialogControl::Convert, convertButtonActive(state));
}

void DialogModel::convertClicked(const DialogInputs& inputs) {
  if (state_ == DialogState::Starting || state_ == DialogState::Running) {
    cancel();
    return;
  }
  if (state_ != DialogState::Ready) return;
  inputsChanged(inputs);
  if (inputs_.source.empty() || inputs_.destination.empty() || zone_ == nullptr) return;

  ConversionRequest request;
  request.sourceFolder = inputs_.source;
  request.destinationFolder = inputs_.destination;
  request.hoursPerFileItem = inputs_.hoursPerFile;
  request.defaultFacility = inputs_.facility;
  request.storageZone = zone_;
  clicked_ = std::chrono::steady_clock::now();
  setState(DialogState::Starting);
  view_.setText(DialogControl::Results, u"");
  progress_.showStep(u"Starting");
  try {
    startTask_.start([this, request] { started_ = job_.start(request, relay_); },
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
  job_.cancel();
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
  if (state_ == DialogState::Canceling && startTask_.started()) job_.cancel();
  for (const auto& [text, caption] : relay_.takeErrors()) view_.showError(text, caption);
  if (const std::optional<DialogQuestion> question = relay_.pendingQuestion()) {
    // After a cancel nothing is deleted, and nothing is asked.
    relay_.answer(state_ != DialogState::Canceling && view_.ask(*question));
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
      progress_.show(job_.tally().messagesRead.load(), job_.totalMessages());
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

void DialogModel::onStartEnded() {
  // Errors the start showed just before it ended are shown before its end.
  for (const auto& [text, caption] : relay_.takeErrors()) view_.showError(text, caption);
  if (!started_) {
    view_.setRefreshing(false);
    // A cancel during the start ends the dialog's conversion; a failure or
    // a declined question lets the user change the inputs and try again.
    setState(job_.state() == ConversionState::Canceled ? DialogState::Canceled
                                                       : DialogState::Ready);
    progress_.showStep(u"");
    view_.setProgress(0);
    settle();
    return;
  }
  progress_.startRun();
  if (state_ == DialogState::Canceling) {
    job_.cancel();
  } else {
    setState(DialogState::Running);
  }
  showResults();
}

void DialogModel::showResults() {
  jobText_ = job_.results();
  view_.setText(DialogControl::Results, jobText_ + outcomeText_);
}

void DialogModel::onWorkerEnded(const std::u16string& finalText) {
  // The worker's last act: it ends at once, and what it wrote may be read.
  job_.join();
  view_.setRefreshing(false);
  const ConversionState ended = job_.state();
  setState(ended == ConversionState::Finished          ? DialogState::Finished
           : ended == ConversionState::StoppedOnErrors ? DialogState::Stopped
                                                       : DialogState::Canceled);
  jobText_ = finalText;
  view_.setText(DialogControl::Results, jobText_);
  const TransferTally& tally = job_.tally();
  const std::int64_t read = tally.messagesRead.load();
  // Not converted, as the command line's summary counts them: also the rows
  // dated before 1601, which no read reaches.
  progress_.showEnd(read, job_.totalMessages(), ended == ConversionState::Finished,
                    tally.converted(), read + tally.beforeRange - tally.converted());
  // Every end is read back: a canceled or stopped run as far as it wrote,
  // so the results say what the destination holds.
  progress_.showVerifying(0, 0);
  SummaryFacts facts;
  facts.zoneName = zone_ != nullptr ? std::string(zone_->name()) : std::string();
  facts.defaultFacility = inputs_.facility;
  facts.elapsed = std::chrono::steady_clock::now() - clicked_;
  try {
    verify_.start(inputs_.destination, job_, std::move(facts), [this] { view_.wake(); });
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
  outcomeText_ = resultsLines(lines + verify_.summary());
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
  if (services_.settled) services_.settled();
  if (closePending_) {
    closePending_ = false;
    view_.close();
  }
}

}  // namespace migrel
