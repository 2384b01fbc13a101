/*
 * Shows a prompt as a modal wx message dialog and turns the button pressed into the caller's
 * answer. Two helpers map the icon and the button set to wx style bits, which Show joins for one
 * dialog, after converting text and title from the document's code page.
 */
#include "app/WxPrompt.h"

#include <wx/app.h>
#include <wx/msgdlg.h>

#include "app/WxText.h"

namespace {

long IconStyle(kv::PromptIcon icon) {
    switch (icon) {
    case kv::PromptIcon::Stop: return wxICON_ERROR;
    case kv::PromptIcon::Warning: return wxICON_WARNING;
    case kv::PromptIcon::Information: return wxICON_INFORMATION;
    case kv::PromptIcon::Question: return wxICON_QUESTION;
    case kv::PromptIcon::None: break;
    }
    return 0;
}

long ButtonStyle(kv::PromptButtons buttons) {
    switch (buttons) {
    case kv::PromptButtons::Ok: return wxOK;
    case kv::PromptButtons::OkCancel: return wxOK | wxCANCEL;
    case kv::PromptButtons::YesNo: return wxYES_NO;
    case kv::PromptButtons::YesNoCancel: return wxYES_NO | wxCANCEL;
    // There is no retry style here: the pair is built as OK and Cancel, and Show relabels OK and
    // reads wxID_OK back as Retry.
    case kv::PromptButtons::RetryCancel: return wxOK | wxCANCEL;
    }
    return wxOK;
}

} // namespace

kv::PromptAnswer WxPrompt::Show(std::string_view text, std::string_view title, kv::PromptIcon icon,
                                kv::PromptButtons buttons) {
    wxWindow* owner = wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
    if (owner && !owner->IsShown()) owner = nullptr;
    wxMessageDialog dialog(owner, FromDocumentText(text), FromDocumentText(title),
                           ButtonStyle(buttons) | IconStyle(icon));
    if (buttons == kv::PromptButtons::RetryCancel) dialog.SetOKCancelLabels("&Retry", wxID_CANCEL);
    switch (dialog.ShowModal()) {
    case wxID_OK: return buttons == kv::PromptButtons::RetryCancel ? kv::PromptAnswer::Retry : kv::PromptAnswer::Ok;
    case wxID_YES: return kv::PromptAnswer::Yes;
    case wxID_NO: return kv::PromptAnswer::No;
    // Ids other than OK, Yes and No count as Cancel.
    default: return kv::PromptAnswer::Cancel;
    }
}
