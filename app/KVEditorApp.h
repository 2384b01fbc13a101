#pragma once
// The application object: binds the run-time modules, brings the program up (command
// line, INI folder, icons, help, recent files, document templates, main frame), runs
// the event loop under a last-resort handler and opens documents.
#include <memory>
#include <string>

#include <wx/app.h>

#include "commands/BatchFindReplace.h"
#include "shell/ProgramSettings.h"
#include "shell/StartupHelpers.h"

class AppIni;
class CKVDocManager;
class CKVEditorDoc;
class CMainFrame;
class RuntimeModules;
class wxDocument;
class wxLog;
namespace kv { class Prompt; class FontCatalog; }

class CKVEditorApp : public wxApp {
public:
    CKVEditorApp();
    ~CKVEditorApp() override;

    bool OnInit() override;
    int OnRun() override;
    int OnExit() override;
    bool OnExceptionInMainLoop() override;
    void OnUnhandledException() override;
    // For the GUI tests: every window that is shown is named in the test report.
    int FilterEvent(wxEvent& event) override;

    // Opens a document (command line, File > Open, recent files, dropped files, links)
    // and runs the batch work of the hidden modes on it. Null when nothing stays open.
    wxDocument* OpenDocumentFile(const wxString& path);
    // The batch search (or with replace, replace) of the hidden modes on a document:
    // the texts and options come from FrontEnd\Settings, the result goes to
    // "SearchResult".
    BatchFindReplaceOutcome RunBatchFindReplace(CKVEditorDoc& doc, bool replace);
    void OnFileOpen();
    void LoadIconColors();
    void SetHelpPathAndImportRecentFiles();

    RuntimeModules& Modules() { return *m_modules; }
    AppIni& Ini() { return *m_ini; }
    ProgramSettings& Settings() { return m_settings; }
    SwitchFlags& Switches() { return m_switches; }
    CKVDocManager* DocManager() { return m_docManager.get(); }

    // Folder of the last opened document: where File > Open starts.
    std::string m_strLastFolder;
    int m_bSavingAll = 0;
    int m_nSectionIcon = 186;
    int m_nTableContentsIcon = 189;
    int m_nOtherDocsIcon = 190;
    int m_nChildFrames = 0;
    bool m_bWriteTagFixLog = true;
    std::string m_helpPath;

private:
    void OnIdle(wxIdleEvent& event);
    void ShowUnavailableModules();
    void ShowFatal(const std::string& text);
    bool RunBatch(wxDocument* doc);
    void SaveRecentFiles();

    std::unique_ptr<RuntimeModules> m_modules;
    std::unique_ptr<AppIni> m_ini;
    std::unique_ptr<kv::Prompt> m_prompt;
    std::unique_ptr<kv::FontCatalog> m_fonts;
    std::unique_ptr<CKVDocManager> m_docManager;
    std::unique_ptr<wxLog> m_testLog;
    ProgramSettings m_settings;
    SwitchFlags m_switches;
    int m_exitCode = 0;
    int m_idleCount = 0;
    bool m_reported = false;
    bool m_batchRan = false;
};

wxDECLARE_APP(CKVEditorApp);

// The one application object, as the rest of the program names it.
#define theApp (wxGetApp())
