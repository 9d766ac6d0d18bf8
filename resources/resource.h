// Resource ids shared by the resource script and the program.
#pragma once

// Menus, bitmaps, dialogs, icons
#define IDR_MAINMENU 101
#define IDB_BACKGROUND 103
#define IDD_PROGRESS 104
#define IDD_ABOUT 105
#define IDI_APPICON 106
#define IDB_ABOUTPICTURE 107
// The two pictures drawn at twice the size, for screens above 96 DPI
#define IDB_BACKGROUND2X 108
#define IDB_ABOUTPICTURE2X 109
#define IDD_REPORT 110

// Menu commands
#define IDM_CONVERTFILES 40001
#define IDM_EXITPROGRAM 40002
#define IDM_ABOUT 40003
#define IDM_OUTPUTFOLDER 40005

// Progress dialog controls
#define IDC_PROGRESSBAR 1000
#define IDC_COUNTERLINE 1001
#define IDC_PROGRESSOK 1002
#define IDC_PROGRESSABORT 1003
#define IDC_STATEGROUP 1005

// About box controls (the OK button is IDOK)
#define IDC_ABOUTTEXT 1010
#define IDC_ABOUTVERSION 1011
#define IDC_ABOUTPICTURE 1012

// Report window controls (Close is IDOK; Escape's IDCANCEL closes it too)
#define IDC_REPORTLIST 1020
#define IDC_REPORTCOPY 1021
#define IDC_REPORTSAVE 1022

// Strings
#define IDS_OPENTITLE 1
#define IDS_APPTITLE 2
#define IDS_COMPLETED 3
#define IDS_ALLCONVERTED 4
#define IDS_ACTIVE 5
#define IDS_ABORTING 6
#define IDS_ABORTED 7
#define IDS_INTERRUPTED 8
#define IDS_FIRSTRUN 9
#define IDS_FIRSTRUNCAPTION 10
#define IDS_CHOOSERTITLE 11
#define IDS_SOMECONVERTED 12
#define IDS_NOTAFOLDER 13
#define IDS_NOTSTORED 14
#define IDS_PROBLEMSCAPTION 15
#define IDS_NOTCONVERTED 16
#define IDS_CUTSHORT 17
#define IDS_NOWAVDROPPED 18
#define IDS_NOWAVCHOSEN 19
#define IDS_LEFTOUT 20
#define IDS_NOTHINGINSIDE 21
#define IDS_OUTPUTLINE 22
#define IDS_NOTBEGUN 23
#define IDS_NOFOLDERCHOSEN 24
#define IDS_REPORTFILE 25
#define IDS_REPORTREASON 26
#define IDS_REPORTPATH 27
#define IDS_REPORTSAVETITLE 28
#define IDS_REPORTSAVENAME 29
#define IDS_REPORTFILTER 30
#define IDS_REPORTNOTSAVED 31
#define IDS_REPORTNOTCOPIED 32
#define IDS_NOOUTPUTFOLDER 40
