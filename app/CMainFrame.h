#pragma once
// The main window: menus, the main toolbar, the tags bar, the status bar with its seven
// panes, the saved placement and tags-bar layout, help, and the small helpers that
// other parts of the program call on the frame (the file dialog).
#include <string>
#include <string_view>

#include <wx/docmdi.h>

#include "shell/FrameLayout.h"

class CCustTool;
class wxToolBar;

// A view that keeps copies of the program settings takes them again through this when
// the settings change.
class ApplicationOptionsListener {
public:
    virtual ~ApplicationOptionsListener() = default;
    virtual void ReloadApplicationOptions() = 0;
};

class CMainFrame : public wxDocMDIParentFrame {
public:
    CMainFrame();
    ~CMainFrame() override;

    // Creates the window at its saved placement and its bars.
    bool Create(wxDocManager* manager, const FramePlacement& placement);

    bool Destroy() override;
    bool Show(bool show = true) override;
    bool Layout() override;

    void SetPaneText(int index, const wxString& text);
    int CreateBars();
    void RestoreTagsBarLayout();
    void ForceRelayout();
    bool ShowHelp(int mode, int topicId, wxWindow* owner);
    // The file dialog. output is offered as the name when saving, and receives the
    // path chosen; a path of maxLength characters or more is refused with a message.
    bool BrowseForFile(std::string& output, std::size_t maxLength, const wxString& title, std::string_view filter,
                       const std::string& initialFolder, long flags, bool save);
    // The idle work of the frame; true when it wants more idle time.
    bool OnAppIdle(int count);
    // The title names the active document.
    void UpdateFrameTitle();

    // The switches of the command line into the application's switch flags.
    void ParseSwitches();
    // The program settings of kvsgml.ini [KVEditor]: read once while the window is
    // created; written by groups (ProgramSettingsGroup).
    void LoadSettings();
    bool SaveSettings(int groups);
    // Every view takes the application-wide options again.
    void ApplyOptionsToAllViews();
    // The reference wizard's "don't show again" ends here.
    void SetUseRefDialog(bool on);

    wxToolBar* m_pMainToolBar = nullptr;
    CCustTool* m_wndTagsBar = nullptr;
    int m_nBarAreaHeight = 0;
    bool m_bRelayoutPending = false;
    bool m_bWasMaximized = false;
    bool m_bTimerArmed = false;
    int m_nHiliCalibration = 80;
    int m_nNextGridId = 7777;
    bool m_bCursorLeftView = false;

private:
    void BuildMenus();
    bool CreateMainToolBar();
    bool CreateStatusPanes();
    void SaveLayout();

    void OnClose(wxCloseEvent& event);
    void OnToggleTagsToolbar(wxCommandEvent& event);
    void OnToggleToolbar(wxCommandEvent& event);
    void OnToggleStatusBar(wxCommandEvent& event);
    void OnUpdateBars(wxUpdateUIEvent& event);
    void OnEditorHelp(wxCommandEvent& event);
    void OnWebSite(wxCommandEvent& event);
    void OnDropFiles(wxDropFilesEvent& event);

    bool m_layoutSaved = false;
    bool m_wasShown = false;
};

// The one main frame; set by its constructor.
extern CMainFrame* g_pMainFrame;
