// Before a dialog's conversion starts: whether its destination holds a
// conversion of its source that can go on, and if so the user's choice of
// continuing it, starting over or not starting at all. The command line asks
// nothing: it has --continue.
#pragma once

#include <cstdint>
#include <string>

#include "conversion/job/continue_check.h"
#include "conversion/job/conversion_request.h"
#include "conversion/job/conversion_ui.h"

namespace migrel {

// Whether `assessment` is worth a question: a conversion that can go on and
// either did not finish, or finished while the source holds more messages
// now than it converted.
bool offersToContinue(const ContinueAssessment& assessment);

// The question's text: how many messages the destination holds, whether its
// conversion finished (and how many the source holds now), the settings a
// continued conversion keeps, and what each button does.
std::u16string continueQuestionText(const ContinueAssessment& assessment);

enum class StartChoice {
  Fresh,     // nothing to continue, or Start over: the start goes on as always
  Continue,  // `request` now continues the conversion, with its settings
  Declined,  // Cancel: the start must not begin
};

// On the start's thread, before the start: assesses `request`'s folders and,
// when offersToContinue, asks `ui` (ConversionUi::askContinue). For Continue
// sets request.continueRun and the recorded settings (hours per file, zone,
// default facility, merging), which a continued conversion must keep; a
// recorded zone this machine does not know leaves the question unasked.
StartChoice chooseHowToStart(ConversionRequest& request, ConversionUi& ui);

}  // namespace migrel
