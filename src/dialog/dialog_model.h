// The conversion dialog without a window toolkit: its states and their
// rules, the texts it shows, the questions it asks and the errors it shows,
// what a close request does in each state, and the threads that keep the
// window answering (the start's slow steps, the worker, the read-back).
//
// Every member function runs on the window's thread. The view passes the
// user's actions on (inputsChanged, convertClicked, closeRequested) and
// calls tick() while refreshing is on and whenever it was woken.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "conversion/job/conversion_job.h"
#include "dialog/background_task.h"
#include "dialog/dialog_state.h"
#include "dialog/dialog_view.h"
#include "dialog/outcome_verify.h"
#include "dialog/run_progress.h"
#include "dialog/start_relay.h"
#include "dialog/zone_choice.h"

namespace migrel {

// What the user has entered.
struct DialogInputs {
  std::filesystem::path source;       // as typed (folderOf)
  std::filesystem::path destination;  // as typed (folderOf)
  std::u16string zoneName;            // as typed; a zone of the time-zone database to convert
  int hoursPerFile = 24;              // the value of the chosen entry; -1 when none is chosen
  std::uint8_t facility = kDefaultFacility;
};

struct DialogModelServices {
  RunVerifier verifyRun;  // empty: verifyEndedRun
  // Called on the window's thread once nothing runs any more after a click
  // of Convert: a start that failed or was declined, or a run whose whole
  // outcome (results, read-back, summary) is shown.
  std::function<void()> settled;
};

class DialogModel {
 public:
  // `view` must outlive the model. Sets no control yet (see open).
  DialogModel(DialogView& view, DialogModelServices services = {});
  // shutdown().
  ~DialogModel();
  DialogModel(const DialogModel&) = delete;
  DialogModel& operator=(const DialogModel&) = delete;

  // Shows the ready state for `inputs`. `zoneNote` (a TZ the zone shown
  // was found without) is shown beside the zone while it is unchanged.
  void open(const DialogInputs& inputs, std::u16string zoneNote = {});
  // The folders or the zone were edited: in the ready state, Convert is
  // enabled exactly when both folders are given and the zone is one of the
  // database, typed in any case (a hint beneath the zone says when it is
  // not, and when it is another name of the zone the storage records).
  void inputsChanged(const DialogInputs& inputs);
  // Ready, or ended with the whole outcome shown: starts a conversion with
  // `inputs` off the window's thread (a new one after an earlier one).
  // Starting or Running: cancels it. Otherwise nothing.
  void convertClicked(const DialogInputs& inputs);
  // The close box, Alt+F4 and Escape alike. While a conversion or its start
  // is under way the first request cancels it and the dialog stays; a later
  // one closes the dialog once the worker has ended. After the run, a read-back
  // that still reads closes the dialog when it ends. Otherwise closes at once.
  // Over a run canceled or stopped, the results and a last box say first
  // that the destination is incomplete, and how many messages it holds.
  void closeRequested();
  // Takes what the threads have handed over: questions (asked through the
  // view), failures, the start's steps, its end, the results text and the
  // progress while running, the worker's end and the read-back's outcome.
  void tick();
  // Answers a waiting question with Cancel, cancels a conversion under way
  // and waits for the start, the worker and the read-back. Idempotent.
  void shutdown();

  DialogState state() const { return state_; }
  // The conversion under way, or the last one.
  const ConversionJob& job() const { return *job_; }

 private:
  void tickOnce();
  void setState(DialogState state);
  // Whether the inputs take edits and Convert starts: ready, or ended with
  // the whole outcome shown.
  bool takesInputs() const;
  // The button's text and state and the inputs' as the state and what runs
  // demand.
  void showControls();
  void applyReadyRule();
  void cancel();
  // Shows the failures the start reported since the last call, and keeps
  // them for the results of a start that ends without converting.
  void showStartErrors();
  void onStartEnded();
  void onWorkerEnded(const std::u16string& finalText);
  void onVerifyEnded();
  void showResults();
  void settle();
  // Closes the window, after saying so when the last run left the
  // destination incomplete.
  void closeWindow();

  DialogView& view_;
  DialogModelServices services_;
  DialogState state_ = DialogState::Ready;
  DialogInputs inputs_;
  ZoneChoice zone_;   // of inputs_.zoneName
  StartRelay relay_;  // outlives job_, whose worker reports to it
  // The conversion under way or the last one; a new one for each start.
  std::unique_ptr<ConversionJob> job_;
  RunProgress progress_;
  BackgroundTask startTask_;
  bool started_ = false;  // what the start returned; read after startTask_.wait()
  // The request the start went by (its settings those of the conversion it
  // continued, if so); read after startTask_.wait().
  ConversionRequest request_;
  std::u16string startSaid_;         // the failures the start showed, as results lines
  std::u16string declinedQuestion_;  // the caption of a question answered with Cancel
  OutcomeVerify verify_;
  std::u16string jobText_;      // the job's results text as last shown
  std::u16string outcomeText_;  // the check's and the summary's lines after it
  // After a run canceled or stopped: that the destination is incomplete,
  // with how many of the source's messages it holds. Empty otherwise.
  std::u16string incomplete_;
  std::chrono::steady_clock::time_point clicked_{};
  bool closePending_ = false;
  bool ticking_ = false;
  bool tickAgain_ = false;
};

}  // namespace migrel
