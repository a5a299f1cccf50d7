#include "dialog/continue_choice.h"

#include <fmt/format.h>

#include <exception>

#include "conversion/job/progress_line.h"
#include "conversion/job/start_captions.h"
#include "model/facility_table.h"
#include "model/time_zone.h"
#include "text/utf8.h"

namespace migrel {

namespace {

bool finished(const DestinationRecord& record) {
  return record.outcome == DestinationRecord::kFinished;
}

}  // namespace

bool offersToContinue(const ContinueAssessment& assessment) {
  if (!assessment.possible || !assessment.record) return false;
  if (!finished(*assessment.record)) return true;
  return assessment.sourceMessages > assessment.converted;
}

std::u16string continueQuestionText(const ContinueAssessment& assessment) {
  const DestinationRecord& record = *assessment.record;
  std::string state;
  if (!finished(record)) {
    state = fmt::format(
        "The destination folder holds a conversion of this source that did not finish: {} "
        "messages are converted.",
        withThousands(assessment.converted));
  } else {
    state = fmt::format(
        "The destination folder holds a finished conversion of this source ({} messages), and "
        "the source holds {} messages now.",
        withThousands(assessment.converted), withThousands(assessment.sourceMessages));
  }
  const std::string settings = fmt::format(
      "Continue adds the messages the destination does not hold yet, with the settings it was "
      "converted with: {} hours per file, time zone {}, default facility {}.",
      record.hoursPerFile, record.timeZone,
      facilityName(static_cast<std::uint8_t>(record.defaultFacility)));
  return fromUtf8(state + "\n\n" + settings +
                  "\n\nStart over deletes everything in the destination folder and converts "
                  "every message again.");
}

StartChoice chooseHowToStart(ConversionRequest& request, ConversionUi& ui) {
  const ContinueAssessment assessment =
      assessContinue(request.sourceFolder, request.destinationFolder);
  if (!offersToContinue(assessment)) return StartChoice::Fresh;
  const DestinationRecord& record = *assessment.record;
  const date::time_zone* zone = nullptr;
  try {
    zone = findTimeZone(record.timeZone);
  } catch (const std::exception&) {
    return StartChoice::Fresh;  // cannot be continued here: the start goes on as always
  }
  switch (ui.askContinue(continueQuestionText(assessment), kDestinationCaption)) {
    case ConversionUi::ContinueAnswer::Continue:
      request.continueRun = true;
      request.hoursPerFileItem = record.hoursPerFile;
      request.storageZone = zone;
      request.defaultFacility = static_cast<std::uint8_t>(record.defaultFacility);
      request.mergeSameAddress = record.mergeSameAddress;
      return StartChoice::Continue;
    case ConversionUi::ContinueAnswer::Cancel:
      return StartChoice::Declined;
    case ConversionUi::ContinueAnswer::StartOver:
    case ConversionUi::ContinueAnswer::NotAsked:
      break;
  }
  return StartChoice::Fresh;
}

}  // namespace migrel
