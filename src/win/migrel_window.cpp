#include "win/migrel_window.h"

#include <string>
#include <utility>
#include <vector>

#include "conversion/job/conversion_request.h"
#include "dialog/about_text.h"
#include "model/facility_table.h"
#include "model/time_zone.h"
#include "platform/program_folder.h"
#include "text/utf8.h"
#include "win/dialog_ids.h"

// The build passes the day it was configured.
#ifndef MIGREL_BUILD_DATE
#define MIGREL_BUILD_DATE "an unknown day"
#endif

namespace migrel {
namespace {

using migrel::AnchoredControl;
using migrel::ControlEvent;

// The settings row shares the width the dialog gains as its columns share
// the template's: zone 124, hours per file 44, facility 116 units.
constexpr double kZoneShare = 124.0 / 284.0;
constexpr double kHoursShare = (124.0 + 44.0) / 284.0;

// How each control follows the dialog's size: the folders, the Convert
// button and the results box take the width; the results box takes the
// height too, and the progress line stays at the bottom.
std::vector<AnchoredControl> anchoredControls() {
  return {
      {IDC_SOURCE_LABEL, {0, 1, 0, 0}},
      {IDC_SOURCE, {0, 1, 0, 0}},
      {IDC_BROWSE_SOURCE, {1, 1, 0, 0}},
      {IDC_DESTINATION_LABEL, {0, 1, 0, 0}},
      {IDC_DESTINATION, {0, 1, 0, 0}},
      {IDC_BROWSE_DESTINATION, {1, 1, 0, 0}},
      {IDC_ZONE_LABEL, {0, kZoneShare, 0, 0}},
      {IDC_ZONE, {0, kZoneShare, 0, 0}},
      {IDC_HOURS_PER_FILE_LABEL, {kZoneShare, kHoursShare, 0, 0}},
      {IDC_HOURS_PER_FILE, {kZoneShare, kHoursShare, 0, 0}},
      {IDC_FACILITY_LABEL, {kHoursShare, 1, 0, 0}},
      {IDC_FACILITY, {kHoursShare, 1, 0, 0}},
      {IDC_ZONE_HINT, {0, 1, 0, 0}},
      {IDC_CONVERT, {0, 1, 0, 0}},
      {IDC_RESULTS_LABEL, {0, 1, 0, 0}},
      {IDC_RESULTS, {0, 1, 0, 1}},
      {IDC_PROGRESS_TEXT, {0, 1, 1, 1}},
      {IDC_PROGRESS, {0, 1, 1, 1}},
  };
}

migrel::DialogResources resources() {
  migrel::DialogResources r;
  r.dialogTemplate = IDD_MIGREL;
  r.aboutTemplate = IDD_ABOUT;
  r.aboutDetailsId = IDC_ABOUT_DETAILS;
  // The package puts the README and the licence texts beside the programs.
  const std::filesystem::path folder = migrel::programFolder();
  r.aboutDetails = aboutDetails(u"" MIGREL_BUILD_DATE, (folder / "README.md").u16string(),
                                (folder / "licenses").u16string() + u" (a text for each)");
  r.aboutMenuString = IDS_ABOUT_ENTRY;
  r.aboutCommand = IDM_ABOUT;
  r.icon = IDI_MIGREL;
  r.firstFocus = IDC_CONVERT;  // Enter converts at once
  r.anchors = anchoredControls();
  return r;
}

DialogModelServices modelServices(RunVerifier verifyRun, std::function<void()> settled) {
  DialogModelServices services;
  services.verifyRun = std::move(verifyRun);
  services.settled = std::move(settled);
  return services;
}

}  // namespace

MigrelWindow::MigrelWindow(WindowServices services)
    : services_(std::move(services)),
      ownBoxes_(services_.boxes != nullptr ? nullptr : std::make_unique<CentredMessageBoxes>()),
      boxes_(services_.boxes != nullptr ? *services_.boxes : *ownBoxes_),
      sourceText_(folderText(migrel::defaultSourceFolder(services_.dataFolder))),
      destinationText_(folderText(migrel::defaultDestinationFolder(services_.dataFolder))),
      window_(resources(),
              {[this] { opened(); }, [this](int id, ControlEvent event) { onControl(id, event); },
               [this] { model_.tick(); }, [this] { closeRequested(); }}),
      view_(window_, boxes_,
            [this] {
              closing_ = true;
              window_.close();
            }),
      model_(view_, modelServices(services_.verifyRun, services_.settled)) {
  if (!services_.pickFolder) services_.pickFolder = migrel::pickFolder;
  if (!services_.locateZone) services_.locateZone = migrel::machineTimeZone;
}

MigrelWindow::~MigrelWindow() {
  // The model's threads wake the window: they end while it is whole.
  model_.shutdown();
}

void MigrelWindow::setFolders(std::u16string source, std::u16string destination) {
  if (!source.empty()) sourceText_ = std::move(source);
  if (!destination.empty()) destinationText_ = std::move(destination);
}

// The lists of hours per file and of facilities as the dialog model has
// them; every name of the zone database in the zone box's list, which
// completes what is typed; then the texts and the ready state.
void MigrelWindow::opened() {
  fill(IDC_HOURS_PER_FILE, hoursPerFileList());
  fill(IDC_FACILITY, facilityList());
  for (const std::u16string& name : zoneNameList()) window_.addEntry(IDC_ZONE, name, 0);
  window_.completeFromList(IDC_ZONE);

  const StorageZoneChoice zone = chooseStorageZone(services_.locateZone);
  if (!zone.error.empty()) boxes_.error(window_.handle(), zone.error, kStorageZoneCaption);
  window_.setText(IDC_SOURCE, sourceText_);
  window_.setText(IDC_DESTINATION, destinationText_);
  window_.setText(IDC_ZONE, zone.zone != nullptr ? fromUtf8(zone.zone->name()) : u"");
  window_.setProgress(IDC_PROGRESS, 0);
  view_.opened();
  model_.open(inputs(), zone.note);
}

void MigrelWindow::fill(int listId, const DialogList& list) {
  for (const ListEntry& entry : list.entries) window_.addEntry(listId, entry.text, entry.value);
  window_.choose(listId, list.chosen);
}

void MigrelWindow::onControl(int id, ControlEvent event) {
  if (event == ControlEvent::Clicked) {
    if (id == IDC_CONVERT) model_.convertClicked(inputs());
    if (id == IDC_BROWSE_SOURCE) browse(IDC_SOURCE);
    if (id == IDC_BROWSE_DESTINATION) browse(IDC_DESTINATION);
  } else if (id == IDC_SOURCE || id == IDC_DESTINATION || id == IDC_ZONE) {
    model_.inputsChanged(inputs());
  }
}

// The picker starts at the folder typed; a folder chosen replaces the
// text, which tells the model through the box's change notification.
void MigrelWindow::browse(int folderId) {
  const std::optional<std::u16string> chosen =
      services_.pickFolder(window_.handle(), window_.text(folderId));
  if (chosen) window_.setText(folderId, *chosen);
}

void MigrelWindow::closeRequested() {
  if (!closing_) model_.closeRequested();
}

DialogInputs MigrelWindow::inputs() const {
  DialogInputs in;
  in.source = folderOf(window_.text(IDC_SOURCE));
  in.destination = folderOf(window_.text(IDC_DESTINATION));
  in.zoneName = zoneNameOf(window_.text(IDC_ZONE));
  in.hoursPerFile = static_cast<int>(window_.chosenValue(IDC_HOURS_PER_FILE).value_or(-1));
  in.facility =
      static_cast<std::uint8_t>(window_.chosenValue(IDC_FACILITY).value_or(kDefaultFacility));
  return in;
}

}  // namespace migrel
