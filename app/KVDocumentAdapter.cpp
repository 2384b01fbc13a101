/*
 * Bridges the wx document framework to the core document. New, open and save requests go to m_core
 * first, and the framework's file name, title and saved state change only after the core has
 * succeeded. OnCreate merely stores its flags; the view is made from them at the end of
 * OnNewDocument or OnOpenDocument. In the other direction, the core reaches the application
 * through one shared hooks object.
 */
#include "app/KVDocumentAdapter.h"

#include "app/KVEditorApp.h"
#include "app/WxText.h"
#include "document/CKVEditorDoc.h"
#include "platform/Prompt.h"
#include "shell/ProgramSettings.h"
#include "shell/Services.h"

namespace {

// What the save road asks of the application.
class ApplicationSaveHooks : public SaveApplicationHooks {
public:
    bool CloseOpenDocument(const std::string& path) override {
        wxDocManager* manager = wxDocManager::GetDocumentManager();
        if (!manager || path.empty()) return true;
        for (wxDocument* doc : manager->GetDocumentsVector()) {
            auto* adapter = dynamic_cast<KVDocumentAdapter*>(doc);
            // A document matches by the core's path or by the framework's file name, so either one
            // is enough to find it.
            const bool same = (adapter && adapter->Core().m_szPath == path) || ToFileName(doc->GetFilename()) == path;
            if (!same) continue;
            // A cancelled prompt or failed save ends here with false and leaves the document open.
            if (!doc->OnSaveModified()) return false;
            // Removing the last view also deletes the document in wx, so doc must not be used
            // after this.
            doc->DeleteAllViews();
            return true;
        }
        return true;
    }
    void OpenDocumentFile(const std::string& path) override { theApp.OpenDocumentFile(FromFileName(path)); }
    bool IsSavingAll() const override { return theApp.m_bSavingAll != 0; }
};

ApplicationSaveHooks& SaveHooksOfTheApplication() {
    static ApplicationSaveHooks hooks;
    return hooks;
}

} // namespace

KVDocumentAdapter::KVDocumentAdapter(const std::string& templateExtensions)
    : m_core(std::make_unique<CKVEditorDoc>()) {
    m_core->SetTemplateExtension(templateExtensions);
    m_core->m_saveHooks.app = &SaveHooksOfTheApplication();
}

// Defined here because unique_ptr needs the complete CKVEditorDoc, which the header only declares.
KVDocumentAdapter::~KVDocumentAdapter() = default;

bool KVDocumentAdapter::OnCreate(const wxString& /*path*/, long flags) {
    m_createFlags = flags;
    return true;
}

bool KVDocumentAdapter::CreateFirstView() {
    wxDocTemplate* tmpl = GetDocumentTemplate();
    if (!tmpl) return false;
    wxView* view = tmpl->CreateView(this, m_createFlags);
    if (!view) return false;
    if (wxWindow* frame = view->GetFrame()) frame->SetLabel(GetUserReadableName());
    return true;
}

bool KVDocumentAdapter::OnNewDocument() {
    if (!m_core->OnNewDocument()) return false;
    if (!wxDocument::OnNewDocument()) return false;
    // The base class call above has just made the title read here, so it must come first.
    m_core->UpdateTitle(ToFileName(GetTitle()));
    CreateFirstView();
    return true;
}

bool KVDocumentAdapter::OnOpenDocument(const wxString& path) {
    const std::string file = ToFileName(path);
    if (!m_core->OnOpenDocument(file)) return false;
    // A file that does not exist yet opens as a new document under its name.
    if (m_core->m_szPath.empty()) m_core->UpdateTitle(file);
    SetFilename(path, false);
    SetTitle(wxFileNameFromPath(path));
    // A named file, present or not yet, is saved under its name.
    SetDocumentSaved(true);
    CreateFirstView();
    return true;
}

bool KVDocumentAdapter::OnSaveDocument(const wxString& path) {
    if (!m_core->OnSaveDocument(ToFileName(path))) return false;
    // Passing true notifies the views, which exist by now, unlike in OnOpenDocument.
    SetFilename(path, true);
    SetTitle(wxFileNameFromPath(path));
    wxDocument::Modify(false);
    SetDocumentSaved(true);
    return true;
}

bool KVDocumentAdapter::OnSaveModified() {
    if (!IsModified()) return true;
    const std::string text = "Save changes to " + ToDocumentText(GetUserReadableName()) + "?";
    switch (Messages().Show(text, "KVEditor", kv::PromptIcon::Warning, kv::PromptButtons::YesNoCancel)) {
    case kv::PromptAnswer::Yes:
        return Save();
    case kv::PromptAnswer::No:
        // Clears both modified flags, so a later check during the same close does not ask again.
        Modify(false);
        return true;
    default:
        return false;
    }
}

bool KVDocumentAdapter::IsModified() const { return m_core->IsModified(); }

// Keeps the framework's flag in step with the core's; IsModified reads only the core's.
void KVDocumentAdapter::Modify(bool modified) {
    m_core->SetModifiedFlag(modified);
    wxDocument::Modify(modified);
}

wxString KVDocumentAdapter::GetUserReadableName() const {
    if (!m_core->Title().empty()) return FromFileName(m_core->Title());
    return wxDocument::GetUserReadableName();
}
