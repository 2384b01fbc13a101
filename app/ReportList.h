#pragma once
// Helpers for the two-column report lists of the program's dialogs.
#include <wx/listctrl.h>

// Report view with single selection and left-aligned items, then the given style bits
// removed and added.
void SetReportListStyle(wxListCtrl* list, long remove, long add);
// The same; every list of the program selects whole rows.
void InitReportList(wxListCtrl* list, long remove, long add);
// Replaces the columns by two titled ones: the first takes percent of the width (30
// for 0 or above 95); a negative percent keeps the widths of the first two columns.
bool SetListColumns(wxListCtrl* list, const wxString& first, const wxString& second, int percent);
// Appends a row; a negative image or item data is left out.
bool AddListRow(wxListCtrl* list, const wxString& text, const wxString& second, int image, long data);
