#include "dialog/dialog_state.h"

namespace migrel {

std::u16string convertButtonText(DialogState state) {
  switch (state) {
    case DialogState::Ready:
      return u"&Convert";
    case DialogState::Starting:
    case DialogState::Running:
      return u"&Cancel Conversion";
    case DialogState::Canceling:
    case DialogState::Canceled:
      return u"Canceled";
    case DialogState::Finished:
      return u"Finished";
    case DialogState::Stopped:
      return u"Stopped";
  }
  return u"&Convert";
}

bool convertButtonActive(DialogState state) {
  return state == DialogState::Ready || state == DialogState::Starting ||
         state == DialogState::Running;
}

// Canceling counts here though its button is inactive: the worker may still be finishing.
bool conversionUnderWay(DialogState state) {
  return state == DialogState::Starting || state == DialogState::Running ||
         state == DialogState::Canceling;
}

}  // namespace migrel
