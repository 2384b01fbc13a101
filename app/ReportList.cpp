/*
 * Sets up two-column report lists: style first, then columns, then rows appended one by one.
 * Functions that return bool give false for a null list or a failed insertion.
 */
#include "app/ReportList.h"

#include "shell/FrameLayout.h"

namespace {

constexpr int kFallbackWidth = 150;

} // namespace

void SetReportListStyle(wxListCtrl* list, long remove, long add) {
    if (!list) return;
    long style = list->GetWindowStyleFlag();
    // The view modes exclude each other, so the others are cleared before report mode is set.
    style &= ~(wxLC_ICON | wxLC_SMALL_ICON | wxLC_LIST);
    style |= wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_ALIGN_LEFT;
    // Applied after the defaults, so a caller can take off single selection; a bit in both
    // arguments ends up set.
    style &= ~remove;
    style |= add;
    list->SetWindowStyleFlag(style);
}

void InitReportList(wxListCtrl* list, long remove, long add) { SetReportListStyle(list, remove, add); }

bool SetListColumns(wxListCtrl* list, const wxString& first, const wxString& second, int percent) {
    if (!list) return false;
    int widths[2] = {kFallbackWidth, kFallbackWidth};
    const int clientWidth = list->GetClientSize().x;
    if (percent < 0) {
        // Existing widths must be read before DeleteAllColumns below discards them; without two
        // usable columns the split is 30 percent.
        if (list->GetColumnCount() >= 2 && list->GetColumnWidth(0) > 0 && list->GetColumnWidth(1) > 0) {
            widths[0] = list->GetColumnWidth(0);
            widths[1] = list->GetColumnWidth(1);
        } else if (clientWidth > 0) {
            const auto w = ListColumnWidths(clientWidth, 30);
            widths[0] = w.first;
            widths[1] = w.second;
        }
    } else if (clientWidth > 0) {
        const auto w = ListColumnWidths(clientWidth, percent);
        widths[0] = w.first;
        widths[1] = w.second;
    }
    list->DeleteAllColumns();
    if (list->InsertColumn(0, first, wxLIST_FORMAT_LEFT, widths[0]) < 0) return false;
    return list->InsertColumn(1, second, wxLIST_FORMAT_LEFT, widths[1]) >= 0;
}

bool AddListRow(wxListCtrl* list, const wxString& text, const wxString& second, int image, long data) {
    if (!list) return false;
    wxListItem item;
    // The current count as index puts the row at the end.
    item.SetId(list->GetItemCount());
    item.SetColumn(0);
    item.SetText(text);
    long mask = wxLIST_MASK_TEXT;
    if (image >= 0) {
        item.SetImage(image);
        mask |= wxLIST_MASK_IMAGE;
    }
    if (data >= 0) {
        item.SetData(data);
        mask |= wxLIST_MASK_DATA;
    }
    // The control reads only the fields named in the mask.
    item.SetMask(mask);
    const long row = list->InsertItem(item);
    if (row < 0) return false;
    // The second column can be filled only once the row exists.
    list->SetItem(row, 1, second);
    return true;
}
