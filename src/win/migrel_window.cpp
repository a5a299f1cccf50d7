#include "win/migrel_window.h"

#include <commctrl.h>

#include <string>
#include <utility>
#include <vector>

#include "conversion/transfer/wide_text.h"
#include "model/facility_table.h"
#include "model/time_zone.h"
#include "win/about_box.h"
#include "win/dialog_ids.h"
#include "win/win_text.h"

namespace migrel {
namespace {

// Posted when a list's selection changed: the zone box's text follows its
// list only after the notification.
constexpr UINT kInputsChangedMessage = WM_APP + 2;

// The settings row shares the width the dialog gains as its columns share
// the template's: zone 145, hours per file 50, facility 89 units.
constexpr double kZoneShare = 145.0 / 284.0;
constexpr double kHoursShare = (145.0 + 50.0) / 284.0;

// How each control follows the dialog's size: the folders, the Convert
// button and the results box take the width; the results box takes the
// height too, and the progress line stays at the bottom.
const std::vector<AnchoredControl>& anchoredControls() {
  static const std::vector<AnchoredControl> controls = {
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
      {IDOK, {0, 1, 0, 0}},
      {IDC_RESULTS_LABEL, {0, 1, 0, 0}},
      {IDC_RESULTS, {0, 1, 0, 1}},
      {IDC_PROGRESS_TEXT, {0, 1, 1, 1}},
      {IDC_PROGRESS, {0, 1, 1, 1}},
  };
  return controls;
}

std::u16string folderText(const std::filesystem::path& base,
                          std::initializer_list<const char*> parts) {
  if (base.empty()) return {};
  std::filesystem::path folder = base;
  for (const char* part : parts) folder /= part;
  return folder.u16string();
}

void addListEntry(HWND list, const std::u16string& text, LPARAM value) {
  const LRESULT index = SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide(text)));
  SendMessageW(list, CB_SETITEMDATA, static_cast<WPARAM>(index), value);
}

// Hours per file "24", "8", ..., "1", each with its number; the facilities
// "(0) kernel" to "(23) local7", each with its code; every zone of the
// database in the zone box's list.
void fillLists(HWND dialog) {
  HWND hours = GetDlgItem(dialog, IDC_HOURS_PER_FILE);
  for (const int value : {24, 8, 6, 4, 3, 2, 1}) {
    addListEntry(hours, fromUtf8(std::to_string(value)), value);
  }
  SendMessageW(hours, CB_SETCURSEL, 0, 0);
  HWND facility = GetDlgItem(dialog, IDC_FACILITY);
  for (int code = 0; code <= 23; ++code) {
    const std::string name = syslog::facilityName(static_cast<std::uint8_t>(code));
    addListEntry(facility, fromUtf8("(" + std::to_string(code) + ") " + name), code);
  }
  SendMessageW(facility, CB_SETCURSEL, 16, 0);
  HWND zone = GetDlgItem(dialog, IDC_ZONE);
  for (const std::string& name : syslog::timeZoneNames()) {
    SendMessageW(zone, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide(fromUtf8(name))));
  }
}

// The "&About Migrel..." entry at the bottom of the system menu, after a separator.
void addAboutEntry(HWND dialog) {
  HMENU menu = GetSystemMenu(dialog, FALSE);
  const wchar_t* text = nullptr;
  const int length =
      LoadStringW(GetModuleHandleW(nullptr), IDS_ABOUT_ENTRY, reinterpret_cast<wchar_t*>(&text), 0);
  if (menu == nullptr || length <= 0) return;
  const std::wstring entry(text, static_cast<std::size_t>(length));
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, IDM_ABOUT, entry.c_str());
}

void setIcons(HWND dialog) {
  const HINSTANCE module = GetModuleHandleW(nullptr);
  for (const auto& [kind, metric] : {std::pair{ICON_BIG, SM_CXICON}, {ICON_SMALL, SM_CXSMICON}}) {
    const int size = GetSystemMetrics(metric);
    HANDLE icon =
        LoadImageW(module, MAKEINTRESOURCEW(IDI_MIGREL), IMAGE_ICON, size, size, LR_SHARED);
    SendMessageW(dialog, WM_SETICON, kind, reinterpret_cast<LPARAM>(icon));
  }
}

DialogModelServices modelServices(RunChecker checkRun, std::function<void()> settled) {
  DialogModelServices services;
  services.checkRun = std::move(checkRun);
  services.settled = std::move(settled);
  return services;
}

}  // namespace

MigrelWindow::MigrelWindow(WindowServices services)
    : services_(std::move(services)),
      ownBoxes_(services_.boxes != nullptr ? nullptr : std::make_unique<CenteredMessageBoxes>()),
      boxes_(services_.boxes != nullptr ? *services_.boxes : *ownBoxes_),
      sourceText_(folderText(services_.dataFolder, {"Tarvelle", "Storage"})),
      destinationText_(folderText(services_.dataFolder, {"SyslogStorage"})),
      view_(boxes_, [this] { closeWindow(); }),
      model_(view_, modelServices(services_.checkRun, services_.settled)) {
  if (!services_.pickFolder) services_.pickFolder = pickFolderWithFileDialog;
  if (!services_.locateZone) services_.locateZone = syslog::machineTimeZone;
}

MigrelWindow::~MigrelWindow() {
  // The model's threads post to the window: they end while it is whole.
  model_.shutdown();
  if (window_ != nullptr && !modal_) DestroyWindow(window_);
}

void MigrelWindow::setFolders(std::u16string source, std::u16string destination) {
  if (!source.empty()) sourceText_ = std::move(source);
  if (!destination.empty()) destinationText_ = std::move(destination);
}

void MigrelWindow::runModal() {
  modal_ = true;
  DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_MIGREL), nullptr, procedure,
                  reinterpret_cast<LPARAM>(this));
}

HWND MigrelWindow::create() {
  modal_ = false;
  HWND window = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_MIGREL), nullptr,
                                   procedure, reinterpret_cast<LPARAM>(this));
  if (window != nullptr) ShowWindow(window, SW_SHOW);
  return window;
}

INT_PTR CALLBACK MigrelWindow::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrW(window, DWLP_USER, lParam);
    auto* self = reinterpret_cast<MigrelWindow*>(lParam);
    self->window_ = window;
    self->view_.attach(window);
  }
  auto* self = reinterpret_cast<MigrelWindow*>(GetWindowLongPtrW(window, DWLP_USER));
  return self != nullptr ? self->handle(message, wParam, lParam) : FALSE;
}

INT_PTR MigrelWindow::handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      initialise();
      return TRUE;  // the system gives the focus to the first control, Convert
    case WM_COMMAND:
      onCommand(LOWORD(wParam), HIWORD(wParam));
      return TRUE;
    case WM_TIMER:
      if (wParam != kRefreshTimer) return FALSE;
      model_.tick();
      return TRUE;
    case kWakeMessage:
      model_.tick();
      return TRUE;
    case kInputsChangedMessage:
      model_.inputsChanged(inputs());
      return TRUE;
    case WM_CLOSE:
      if (!closing_) model_.closeRequested();
      return TRUE;
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) != IDM_ABOUT) return FALSE;
      showAboutBox(window_);
      return TRUE;
    case WM_HELP:
      showAboutBox(window_);
      return TRUE;
    case WM_SIZE:
      layout_.apply();
      return TRUE;
    case WM_GETMINMAXINFO:
      if (layout_.minimumSize().cx > 0) {
        const SIZE minimum = layout_.minimumSize();
        reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize = {minimum.cx, minimum.cy};
      }
      return TRUE;
    case WM_DPICHANGED:
      followDpi(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
      return TRUE;
    case WM_DESTROY:
      window_ = nullptr;
      view_.attach(nullptr);
      return FALSE;
    default:
      return FALSE;
  }
}

void MigrelWindow::initialise() {
  addAboutEntry(window_);
  setIcons(window_);
  fillLists(window_);
  const StorageZoneChoice zone = chooseStorageZone(services_.locateZone);
  if (!zone.error.empty()) boxes_.error(window_, zone.error, kStorageZoneCaption);
  SetDlgItemTextW(window_, IDC_SOURCE, wide(sourceText_));
  SetDlgItemTextW(window_, IDC_DESTINATION, wide(destinationText_));
  SetDlgItemTextW(window_, IDC_ZONE,
                  zone.zone != nullptr ? wide(fromUtf8(zone.zone->name())) : L"");
  SendDlgItemMessageW(window_, IDC_PROGRESS, PBM_SETRANGE32, 0, 1000);
  layout_.capture(window_, anchoredControls());
  model_.open(inputs(), zone.note);
}

void MigrelWindow::onCommand(int id, int code) {
  switch (id) {
    case IDOK:
      if (code == BN_CLICKED) model_.convertClicked(inputs());
      break;
    case IDCANCEL:  // Escape: a close request like any other
      if (!closing_) model_.closeRequested();
      break;
    case IDC_SOURCE:
    case IDC_DESTINATION:
      if (code == EN_CHANGE) model_.inputsChanged(inputs());
      break;
    case IDC_ZONE:
      if (code == CBN_EDITCHANGE) model_.inputsChanged(inputs());
      if (code == CBN_SELCHANGE) PostMessageW(window_, kInputsChangedMessage, 0, 0);
      break;
    case IDC_BROWSE_SOURCE:
      if (code == BN_CLICKED) browse(IDC_SOURCE);
      break;
    case IDC_BROWSE_DESTINATION:
      if (code == BN_CLICKED) browse(IDC_DESTINATION);
      break;
    default:
      break;
  }
}

// The picker starts at the folder typed; a folder chosen replaces the
// text, which tells the model through the box's change notification.
void MigrelWindow::browse(int folderId) {
  const std::optional<std::u16string> chosen =
      services_.pickFolder(window_, itemText(window_, folderId));
  if (chosen) SetDlgItemTextW(window_, folderId, wide(*chosen));
}

void MigrelWindow::closeWindow() {
  closing_ = true;
  if (modal_) {
    EndDialog(window_, 0);
  } else {
    DestroyWindow(window_);
  }
}

// The system scales the controls and the font of a dialog made from a
// template; the layout follows, and the window takes the place the system
// suggests.
void MigrelWindow::followDpi(int dpi, const RECT& suggested) {
  layout_.followDpi(dpi);
  SetWindowPos(window_, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
               suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

DialogInputs MigrelWindow::inputs() const {
  DialogInputs in;
  in.source = itemText(window_, IDC_SOURCE);
  in.destination = itemText(window_, IDC_DESTINATION);
  in.zoneName = itemText(window_, IDC_ZONE);
  // Spaces around a zone name typed or pasted are no part of it.
  const std::size_t first = in.zoneName.find_first_not_of(u" \t");
  const std::size_t last = in.zoneName.find_last_not_of(u" \t");
  in.zoneName = first == std::u16string::npos ? u"" : in.zoneName.substr(first, last - first + 1);
  const LRESULT hours = SendDlgItemMessageW(window_, IDC_HOURS_PER_FILE, CB_GETCURSEL, 0, 0);
  in.hoursPerFile =
      hours == CB_ERR
          ? -1
          : static_cast<int>(SendDlgItemMessageW(window_, IDC_HOURS_PER_FILE, CB_GETITEMDATA,
                                                 static_cast<WPARAM>(hours), 0));
  const LRESULT facility = SendDlgItemMessageW(window_, IDC_FACILITY, CB_GETCURSEL, 0, 0);
  in.facility = static_cast<std::uint8_t>(facility == CB_ERR ? 16 : facility);
  return in;
}

}  // namespace migrel
