// The states of the conversion dialog and what each shows on its button.
#pragma once

#include <string>

namespace migrel {

// Ready until Convert is clicked; Starting while the start sequence runs
// (off the window's thread), Running while the worker converts, Canceling
// from a cancel until the worker has ended; then one of the end states,
// which last until Convert is clicked again (once the outcome is shown the
// inputs and Convert serve the next conversion). A start that fails or is
// declined goes back to Ready.
enum class DialogState { Ready, Starting, Running, Canceling, Finished, Canceled, Stopped };

// The Convert button's text in `state`, with the mnemonic of a button that
// can be clicked: "&Convert", "&Cancel Conversion" while starting or
// running, "Canceled", "Finished", "Stopped".
std::u16string convertButtonText(DialogState state);

// Whether a click of the button does something in `state` (it starts or
// cancels); the button is disabled otherwise. Ready needs valid inputs too.
bool convertButtonActive(DialogState state);

// Whether a conversion or its start is under way (a close request cancels it).
bool conversionUnderWay(DialogState state);

}  // namespace migrel
