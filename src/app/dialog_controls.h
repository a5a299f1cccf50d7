// The controls of the main dialog: created in the order they are seen, which
// is their tab order (the two folders with their browse buttons, zone, hours
// per file, facility, Convert, results), each label and button with a
// mnemonic; filled and laid out in three bands: the folders, the settings
// row with the Convert button below it, and the results box with the
// progress bar, which takes the height the window gains.
#pragma once

#include "app/folder_edit.h"

class QComboBox;
class QDialog;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace migrel {

struct DialogControls {
  QPushButton* convert = nullptr;
  FolderEdit* source = nullptr;
  FolderEdit* destination = nullptr;
  // The storage time zone, editable, completing the names of the zone
  // database (its links too) in any case.
  QLineEdit* zone = nullptr;
  // A line under the settings row about the zone; hidden while empty.
  QLabel* zoneHint = nullptr;
  // Entries "24", "12", "8", "6", "4", "3", "2", "1", each with its number
  // as item data; "24" selected.
  QComboBox* hoursPerFile = nullptr;
  QPlainTextEdit* results = nullptr;  // read-only, vertical scroll bar, fixed-pitch font
  // The characters of that font a line of the results box holds at the
  // dialog's first size: estimated from the layout here, measured once the
  // dialog is first shown.
  int resultsColumns = 0;
  // Entries "(0) kernel" to "(23) local7" from the working facility names,
  // each with its code as item data; the entry of code 16 selected; at
  // least as wide as its longest entry.
  QComboBox* facility = nullptr;
  QProgressBar* progress = nullptr;
};

// Creates the controls as children of `dialog`, lays them out and sizes the
// dialog. Every control carries an object name ("convertButton",
// "sourceLabel", ...).
DialogControls buildDialogControls(QDialog& dialog, const FolderPicker& picker);

}  // namespace migrel
