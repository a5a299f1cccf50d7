// Identifiers of the dialog's resources and controls, shared by the
// resource script and the code. Only #define lines: the resource compiler
// reads this file too.
#pragma once

// Resources.
#define IDD_ABOUT 100
#define IDS_ABOUT_ENTRY 101
#define IDD_MIGREL 102
#define IDI_MIGREL 128

// The system menu's About entry; the system keeps the low four bits of a
// system command for itself.
#define IDM_ABOUT 0x0010

// The controls of dialog 102. The Convert button is the dialog's OK
// button (IDOK), which Enter clicks.
#define IDC_CONVERT 1
#define IDC_SOURCE 1000
#define IDC_DESTINATION 1001
#define IDC_ZONE 1002
#define IDC_HOURS_PER_FILE 1003
#define IDC_RESULTS 1004
#define IDC_FACILITY 1005
#define IDC_PROGRESS 1006
#define IDC_PROGRESS_TEXT 1007
#define IDC_ZONE_HINT 1008
#define IDC_BROWSE_SOURCE 1010
#define IDC_BROWSE_DESTINATION 1011
// The labels, named so that the layout and the tests can find them.
#define IDC_SOURCE_LABEL 1020
#define IDC_DESTINATION_LABEL 1021
#define IDC_ZONE_LABEL 1022
#define IDC_HOURS_PER_FILE_LABEL 1023
#define IDC_RESULTS_LABEL 1024
#define IDC_FACILITY_LABEL 1025

// The About box's version line, and its lines beneath: the build date, the
// documentation and the licences.
#define IDC_VERSION 1100
#define IDC_ABOUT_DETAILS 1101
