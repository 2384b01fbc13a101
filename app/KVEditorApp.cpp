#include "app/KVEditorApp.h"

#include <wx/filehistory.h>
#include <wx/log.h>
#include <wx/toplevel.h>
#include <wx/utils.h>

#include "app/CChildFrame.h"
#include "app/CMainFrame.h"
#include "app/KVDocTemplate.h"
#include "app/KVDocumentAdapter.h"
#include "app/TestReport.h"
#include "app/WxPrompt.h"
#include "app/WxText.h"
#include "commands/FindReplaceView.h"
#include "document/CKVEditorDoc.h"
#include "platform/FontconfigCatalog.h"
#include "platform/Paths.h"
#include "platform/SettingsStore.h"
#include "resources/CommandIds.h"
#include "resources/StringTable.h"
#include "shell/AppIni.h"
#include "shell/CommandLine.h"
#include "shell/FrameLayout.h"
#include "shell/RuntimeModules.h"
#include "shell/Services.h"
#include "view/ui/KVEditorWxView.h"
#include "view/ui/WxTextDevice.h"

namespace {

constexpr const char* kExceptionTitle = "Korvane Editor Exception";
constexpr const char* kUnexpectedCondition =
    "The Korvane Editor encountered an unexpected condition, and will terminate. If this condition persists, "
    "please contact Korvane support.";

// Exit status of a batch run whose work could not be done, and of an ending forced by
// an unexpected condition.
constexpr int kFailureExit = 1;

} // namespace

CKVEditorApp::CKVEditorApp()
    : m_modules(std::make_unique<RuntimeModules>(RuntimeModules::ProgramFolder())) {
    // The modules are bound before anything else happens; what failed is shown once a
    // window may be shown.
}

CKVEditorApp::~CKVEditorApp() {
    Services() = CoreServices{};
    m_docManager.reset();
    m_modules.reset();
}

void CKVEditorApp::ShowUnavailableModules() {
    if (m_switches.hidden) return;
    for (const ModuleLoadFailure& failure : m_modules->Failures())
        Messages().Message(failure.message, RuntimeModules::kUnavailableTitle, kv::PromptIcon::Stop);
}

bool CKVEditorApp::OnInit() {
    g_pMainFrame = nullptr;
    SetAppName(LoadStringOr(IDS_APP_NAME, "KVEditor"));
    SetVendorName("Korvane");

    // The switches decide first whether any window or message may be shown.
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.push_back(ToFileName(argv[i]));
    const CommandLine line = SplitCommandLine(arguments);
    ParseSwitches(line, m_switches);

    if (TestReport::Active()) {
        m_prompt = std::make_unique<ReportingPrompt>();
        // The toolkit's own messages and failed checks go to the error output, never
        // to a window that waits for a click.
        m_testLog = std::make_unique<wxLogStderr>();
        wxLog::SetActiveTarget(m_testLog.get());
        wxSetAssertHandler([](const wxString& file, int lineNo, const wxString& func, const wxString& cond,
                              const wxString& msg) {
            if (TestReport* report = TestReport::Active())
                report->Write("assert", ToFileName(file + ":" + wxString::Format("%d", lineNo) + " " + func),
                              ToFileName(cond + " " + msg));
        });
    } else if (m_switches.hidden) {
        m_prompt = std::make_unique<kv::SilentPrompt>();
    } else {
        m_prompt = std::make_unique<WxPrompt>();
    }
    m_fonts = std::make_unique<kv::FontconfigCatalog>();
    m_ini = std::make_unique<AppIni>(&m_modules->settings);

    CoreServices services;
    services.settings = &m_modules->settings;
    services.text = &m_modules->text;
    services.ini = m_ini.get();
    services.prompt = m_prompt.get();
    services.fonts = m_fonts.get();
    services.program = &m_settings;
    services.switches = &m_switches;
    Services() = services;

    // Loader threads call the text library: its entry points are resolved here, on
    // this thread, before any of them starts.
    m_modules->text.ResolveAll();
    ShowUnavailableModules();

    m_ini->LoadIniFilesPath();
    LoadIconColors();
    SetHelpPathAndImportRecentFiles();

    KVEditorWxView::SetFactories(
        [](wxDocument* doc, wxView* view) -> wxWindow* {
            return g_pMainFrame ? new CChildFrame(doc, view, g_pMainFrame) : nullptr;
        },
        [](wxDocument* doc) -> CKVEditorDoc* {
            auto* adapter = dynamic_cast<KVDocumentAdapter*>(doc);
            return adapter ? &adapter->Core() : nullptr;
        },
        [this] { return !m_switches.hidden; });

    m_docManager = std::make_unique<CKVDocManager>();
    if (wxFileHistory* history = m_docManager->GetFileHistory()) {
        const std::vector<std::string> files = LoadRecentFiles(kv::SettingsStore());
        for (auto it = files.rbegin(); it != files.rend(); ++it) history->AddFileToHistory(FromFileName(*it));
    }
    for (int id : {IDR_SECTION_TYPE, IDR_DOCUMENT_TYPE, IDR_OTHER_TYPE}) new CKVMultiDocTemplate(m_docManager.get(), id);

    auto* frame = new CMainFrame();
    if (!frame->Create(m_docManager.get(), ReadFramePlacement(*m_ini))) {
        frame->Destroy();
        return false;
    }
    SetTopWindow(frame);

    if (!line.file.empty()) {
        wxDocument* doc = OpenDocumentFile(FromFileName(line.file));
        if (m_switches.hidden) {
            // The batch work is done (or failed, or the file did not open): the program
            // ends through the usual shutdown, with its result as the exit status.
            if (!m_batchRan) m_exitCode = kFailureExit;
            frame->Close(true);
            return true;
        }
        if (!doc) {
            frame->Close(true);
            m_exitCode = kFailureExit;
            return true;
        }
    } else if (m_switches.hidden) {
        // A batch run without a file has nothing to do.
        m_exitCode = kFailureExit;
        frame->Close(true);
        return true;
    }

    frame->UpdateFrameTitle();
    frame->Show(true);
    Bind(wxEVT_IDLE, &CKVEditorApp::OnIdle, this);
    return true;
}

void CKVEditorApp::LoadIconColors() {
    const DocumentIcons icons = ::LoadIconColors(&m_modules->settings);
    m_nSectionIcon = icons.section;
    m_nTableContentsIcon = icons.tableContents;
    m_nOtherDocsIcon = icons.otherDocs;
}

void CKVEditorApp::SetHelpPathAndImportRecentFiles() {
    m_helpPath = HelpPathFor(RuntimeModules::ProgramFolder());
    ImportRecentFiles(&m_modules->settings, *m_ini);
}

wxDocument* CKVEditorApp::OpenDocumentFile(const wxString& path) {
    if (!m_docManager) return nullptr;
    // The calling tool reads "SearchResult" afterwards: a run that fails before its
    // search ends must not leave the last run's result there.
    if (m_switches.hidden && (m_switches.batchSearch || m_switches.batchReplace) &&
        !ClearBatchSearchResult(&m_modules->settings)) {
        // Without a place for the result nothing is done at all.
        m_exitCode = kFailureExit;
        return nullptr;
    }
    wxDocument* doc = m_docManager->OpenDocumentFile(path);
    if (!doc) return nullptr;

    auto* adapter = dynamic_cast<KVDocumentAdapter*>(doc);
    auto* view = doc->GetViewsVector().empty() ? nullptr : dynamic_cast<KVEditorWxView*>(doc->GetFirstView());
    if (!adapter || !view || view->Core().Lines().LaidOutLines() <= 0) {
        std::string text = "Unable to open document";
        if (!doc->GetFilename().empty()) text += " " + ToFileName(doc->GetFilename());
        text += ".";
        // Deleting the views closes their frames; without views the document goes itself.
        doc->DeleteAllViews();
        Messages().Message(text, "File Open Error", kv::PromptIcon::Stop);
        return nullptr;
    }
    if (m_switches.hidden) {
        m_batchRan = true;
        const bool ok = RunBatch(doc);
        doc->DeleteAllViews();
        if (!ok) m_exitCode = kFailureExit;
        return nullptr;
    }
    if (g_pMainFrame) g_pMainFrame->UpdateFrameTitle();
    return doc;
}

// Searches or replaces, then saves in the modes that save. False when a part of the
// work failed: the search inputs could not be read, the result could not be written, or
// the save failed. Finding or replacing nothing is a result like any other.
bool CKVEditorApp::RunBatch(wxDocument* doc) {
    auto* adapter = dynamic_cast<KVDocumentAdapter*>(doc);
    if (!adapter) return false;
    bool ok = true;
    if (m_switches.batchSearch || m_switches.batchReplace) {
        const BatchFindReplaceOutcome outcome = RunBatchFindReplace(adapter->Core(), m_switches.batchReplace);
        ok = outcome.inputsRead && outcome.resultWritten;
    }
    if (m_switches.batchSave || m_switches.batchReplace) ok = doc->OnSaveDocument(doc->GetFilename()) && ok;
    // Closing asks nothing: a batch search never saves, also when repair changed the
    // document on opening, and a failed save is not tried again.
    doc->Modify(false);
    return ok;
}

BatchFindReplaceOutcome CKVEditorApp::RunBatchFindReplace(CKVEditorDoc& doc, bool replace) {
    // The display switches the view of this document starts with: from the command line
    // or from the document kind's DESKTOP section.
    bool tags = false;
    bool revisions = false;
    if (m_switches.viewOverride == 1) {
        tags = m_switches.showTags;
        revisions = m_switches.showRevisions;
    } else if (!doc.m_szIniName.empty()) {
        tags = m_ini->GetIniInt("DESKTOP", "TAGS", 0, doc.m_szIniName) != 0;
        revisions = m_ini->GetIniInt("DESKTOP", "REDLINES", 0, doc.m_szIniName) != 0;
        if (m_switches.forceTagsView) tags = true;
        else if (doc.m_nReportKinds != 0) tags = false;
        if (m_switches.viewOverride == 2 && !m_settings.useLastRevisionView) revisions = m_switches.markRevisions;
    }
    HeadlessFindView view(&doc, tags, revisions);
    return BatchFindReplace(&m_modules->settings, &view, replace);
}

int CKVEditorApp::FilterEvent(wxEvent& event) {
    if (event.GetEventType() == wxEVT_SHOW && static_cast<wxShowEvent&>(event).IsShown()) {
        if (TestReport* report = TestReport::Active()) {
            if (auto* window = wxDynamicCast(event.GetEventObject(), wxTopLevelWindow))
                report->Write("shown", ToFileName(window->GetTitle()));
        }
    }
    return wxApp::FilterEvent(event);
}

void CKVEditorApp::OnFileOpen() {
    if (!m_strLastFolder.empty() && !kv::FolderExists(m_strLastFolder)) m_strLastFolder.clear();
    if (!g_pMainFrame) return;
    std::string path;
    if (g_pMainFrame->BrowseForFile(path, 261, "Open", {}, m_strLastFolder, 0, false))
        OpenDocumentFile(FromFileName(path));
}

void CKVEditorApp::OnIdle(wxIdleEvent& event) {
    event.Skip();
    if (!g_pMainFrame) return;
    bool more = g_pMainFrame->OnAppIdle(m_idleCount++);
    // Background layout of the active document, a few lines a pass.
    if (wxView* active = m_docManager ? m_docManager->GetCurrentView() : nullptr)
        if (auto* view = dynamic_cast<KVEditorWxView*>(active)) more = view->IdleWork() || more;
    if (more) event.RequestMore();
    else m_idleCount = 0;

    TestReport* report = TestReport::Active();
    if (!report) return;
    if (!m_reported) {
        m_reported = true;
        report->Write("title", ToFileName(g_pMainFrame->GetTitle()));
    }
    // A test may keep the program open (and its files held) until it says so.
    if (!report->MayClose()) {
        wxMilliSleep(20);
        event.RequestMore();
        return;
    }
    g_pMainFrame->Close(true);
}

void CKVEditorApp::ShowFatal(const std::string& text) {
    Messages().Message(text, kExceptionTitle, kv::PromptIcon::Stop);
}

bool CKVEditorApp::OnExceptionInMainLoop() {
    try {
        throw;
    } catch (const char* text) {
        ShowFatal(text ? text : kUnexpectedCondition);
    } catch (...) {
        ShowFatal(kUnexpectedCondition);
    }
    m_exitCode = kFailureExit;
    // Ends the event loop: the program terminates.
    return false;
}

void CKVEditorApp::OnUnhandledException() {
    try {
        throw;
    } catch (const char* text) {
        ShowFatal(text ? text : kUnexpectedCondition);
    } catch (...) {
        ShowFatal(kUnexpectedCondition);
    }
}

int CKVEditorApp::OnRun() {
    try {
        const int code = wxApp::OnRun();
        return m_exitCode != 0 ? m_exitCode : code;
    } catch (const char* text) {
        ShowFatal(text ? text : kUnexpectedCondition);
    } catch (...) {
        ShowFatal(kUnexpectedCondition);
    }
    return kFailureExit;
}

void CKVEditorApp::SaveRecentFiles() {
    if (!m_docManager) return;
    wxFileHistory* history = m_docManager->GetFileHistory();
    if (!history) return;
    std::vector<std::string> files;
    for (size_t i = 0; i < history->GetCount(); ++i) files.push_back(ToFileName(history->GetHistoryFile(i)));
    kv::SettingsStore store;
    ::SaveRecentFiles(store, files);
}

int CKVEditorApp::OnExit() {
    SaveRecentFiles();
    m_docManager.reset();
    // The cached fonts go before the toolkit does.
    WxTextDevice::ClearMeasureCache();
    if (m_testLog) {
        wxLog::SetActiveTarget(nullptr);
        m_testLog.reset();
    }
    Services() = CoreServices{};
    return wxApp::OnExit();
}
