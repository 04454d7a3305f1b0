#pragma once

// Command ids shared by the menu, the toolbar, the accelerators and whoever carries the
// commands out. The program's own commands:
inline constexpr int ID_CONTROL_ADDVOLUME = 32771;
inline constexpr int ID_CONTROL_CONNECT = 32772;
inline constexpr int ID_CONTROL_DISCONNECT = 32773;
inline constexpr int ID_CONTROL_CLEARDATA = 32776;
inline constexpr int ID_CONTROL_SAVEDATA = 32777;
// The analysis: the overlay on the curve, the results, the electrode, the report.
inline constexpr int ID_VIEW_DERIVATIVE = 32801;
inline constexpr int ID_VIEW_ENDPOINTS = 32802;
inline constexpr int ID_VIEW_PH = 32803;
inline constexpr int ID_CONTROL_RESULTS = 32804;
inline constexpr int ID_CONTROL_CALIBRATE = 32805;
inline constexpr int ID_FILE_EXPORTREPORT = 32806;
inline constexpr int ID_CONTROL_METHODS = 32807;
inline constexpr int ID_CONTROL_RUNMETHOD = 32820;
inline constexpr int ID_VIEW_DETERMINATIONS = 32821;
inline constexpr int ID_CONTROL_SERIES = 32822;
inline constexpr int ID_FILE_EXPORT_CHART = 32790;

// The standard commands that the menu, toolbar and accelerators use.
inline constexpr int ID_FILE_NEW = 57600;
inline constexpr int ID_FILE_OPEN = 57601;
inline constexpr int ID_FILE_SAVE = 57603;
// The recent-file list's entries, first to fourth.
inline constexpr int ID_FILE_MRU_FILE1 = 57616;
inline constexpr int ID_FILE_MRU_FILE2 = 57617;
inline constexpr int ID_FILE_MRU_FILE3 = 57618;
inline constexpr int ID_FILE_MRU_FILE4 = 57619;
inline constexpr int ID_EDIT_COPY = 57634;
inline constexpr int ID_EDIT_CUT = 57635;
inline constexpr int ID_EDIT_PASTE = 57637;
inline constexpr int ID_EDIT_UNDO = 57643;
inline constexpr int ID_APP_ABOUT = 57664;
inline constexpr int ID_HELP = 57670;
inline constexpr int ID_APP_EXIT = 57665;
inline constexpr int ID_NEXT_PANE = 57680;
inline constexpr int ID_PREV_PANE = 57681;
inline constexpr int ID_VIEW_TOOLBAR = 59392;
