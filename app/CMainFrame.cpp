/*
 * Runs the main window from start to close. Create reads the switches and settings into theApp,
 * opens the window at its saved placement, builds the menus, binds the commands and then adds the
 * bars. The tags bar is a plain child window, so the frame's own Layout places it above the MDI
 * client area. On closing, OnClose first offers to save the documents, and Destroy then stores the
 * placement and tags-bar layout once. Settings live in theApp; views that keep copies are told of
 * changes through ApplicationOptionsListener.
 */
#include "app/CMainFrame.h"

#include <algorithm>
#include <string>
#include <vector>

#include <wx/artprov.h>
#include <wx/busyinfo.h>
#include <wx/display.h>
#include <wx/filedlg.h>
#include <wx/filehistory.h>
#include <wx/filename.h>
#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>
#include <wx/utils.h>

#include "app/CCustTool.h"
#include "app/KVDocTemplate.h"
#include "app/KVEditorApp.h"
#include "app/OpenExternal.h"
#include "app/WxText.h"
#include "platform/Prompt.h"
#include "resources/CommandIds.h"
#include "resources/StringTable.h"
#include "shell/AppIni.h"
#include "shell/CommandLine.h"
#include "shell/HelpLibrary.h"
#include "shell/ProgramSettings.h"
#include "shell/ProgramSettingsIo.h"
#include "shell/RuntimeModules.h"
#include "shell/Services.h"

CMainFrame* g_pMainFrame = nullptr;

namespace {

// The maker's home page (its host is a setting of ours).
constexpr const char* kMakerHomePage = "https://www.korvane.example/korvane/";

// The framework's command numbers as the toolkit's own ids, which its document
// manager and stock menu items answer to.
int ToWxId(int id) {
    switch (id) {
    case ID_FILE_NEW: return wxID_NEW;
    case ID_FILE_OPEN: return wxID_OPEN;
    case ID_FILE_SAVE: return wxID_SAVE;
    case ID_FILE_PRINT_SETUP: return wxID_PRINT_SETUP;
    case ID_FILE_PRINT_DRAFT: return wxID_PRINT;
    case ID_EDIT_COPY: return wxID_COPY;
    case ID_EDIT_CUT: return wxID_CUT;
    case ID_EDIT_FIND: return wxID_FIND;
    case ID_EDIT_PASTE: return wxID_PASTE;
    case ID_EDIT_REPLACE: return wxID_REPLACE;
    case ID_EDIT_UNDO: return wxID_UNDO;
    case ID_EDIT_REDO: return wxID_REDO;
    case ID_APP_ABOUT: return wxID_ABOUT;
    case ID_APP_EXIT: return wxID_EXIT;
    // Other commands use UiId, as the menus and Bind calls do, so a toolbar button and a menu item
    // for the same command reach the same handler.
    default: return UiId(id);
    }
}

wxArtID ArtFor(int id) {
    switch (id) {
    case ID_FILE_NEW: return wxART_NEW;
    case ID_FILE_OPEN: return wxART_FILE_OPEN;
    case ID_FILE_SAVE: return wxART_FILE_SAVE;
    case ID_FILE_PRINT_DRAFT: return wxART_PRINT;
    case ID_EDIT_UNDO: return wxART_UNDO;
    case ID_EDIT_REDO: return wxART_REDO;
    case ID_EDIT_CUT: return wxART_CUT;
    case ID_EDIT_COPY: return wxART_COPY;
    case ID_EDIT_PASTE: return wxART_PASTE;
    case ID_EDIT_FIND: return wxART_FIND;
    case ID_EDIT_FIND_TAGS: return wxART_FIND;
    case ID_EDIT_REPLACE: return wxART_FIND_AND_REPLACE;
    case ID_EDIT_REPLACE_BRACKETS: return wxART_FIND_AND_REPLACE;
    case ID_EDIT_NEXT_FIND: return wxART_GO_FORWARD;
    case ID_VIEW_REVISIONS: return wxART_EDIT;
    case ID_VIEW_TOGGLE_TAGS: return wxART_LIST_VIEW;
    case ID_VIEW_TOGGLE_NOTES: return wxART_TIP;
    case ID_VIEW_TOGGLE_REVISIONS: return wxART_REPORT_VIEW;
    case ID_VIEW_TOGGLE_MARKS: return wxART_TICK_MARK;
    case ID_VIEW_ZOOM_IN: return wxART_PLUS;
    case ID_VIEW_ZOOM_OUT: return wxART_MINUS;
    case ID_FORMAT_CHANGE_CASE: return wxART_GO_UP;
    case ID_FORMAT_TOGGLE_INDENT: return wxART_GOTO_LAST;
    case ID_TOOLS_SPELLING: return wxART_TICK_MARK;
    case ID_TOOLS_VALIDATE: return wxART_WARNING;
    case ID_HELP_EDITOR: return wxART_HELP;
    default: return wxART_MISSING_IMAGE;
    }
}

// A button face for a command whose stock image the theme lacks.
wxBitmap ButtonBitmap(int id) {
    // AddTool needs a valid bitmap, so the choice falls from the command's own art to the
    // missing-image art and at last to a bare 16 by 16 bitmap.
    wxBitmap bitmap = wxArtProvider::GetBitmap(ArtFor(id), wxART_TOOLBAR, wxSize(16, 16));
    if (bitmap.IsOk()) return bitmap;
    bitmap = wxArtProvider::GetBitmap(wxART_MISSING_IMAGE, wxART_TOOLBAR, wxSize(16, 16));
    if (bitmap.IsOk()) return bitmap;
    return wxBitmap(16, 16);
}

// A command's prompt and tooltip, from its string ("prompt\ntooltip").
void CommandTexts(int id, wxString& prompt, wxString& tooltip) {
    tooltip = wxString::FromUTF8(MainToolbarTooltip(id));
    prompt = tooltip;
    if (const std::string* s = LoadString(static_cast<unsigned>(id))) {
        // "Opens a file\nOpen" gives the prompt "Opens a file" and the tooltip "Open". Without a
        // line feed, find returns npos, the whole string becomes the prompt, and the tooltip from
        // MainToolbarTooltip stays.
        const std::size_t lf = s->find('\n');
        prompt = FromDocumentText(s->substr(0, lf));
        if (lf != std::string::npos) tooltip = FromDocumentText(s->substr(lf + 1));
    }
}

} // namespace

CMainFrame::CMainFrame() { g_pMainFrame = this; }

CMainFrame::~CMainFrame() {
    // The pointer is cleared only if it still names this frame, so destroying one frame does not
    // wipe out the entry of another made later.
    if (g_pMainFrame == this) g_pMainFrame = nullptr;
}

// Returns false only when the window itself cannot be created. A failure of the bars still gives
// true, so callers cannot take m_pMainToolBar or m_wndTagsBar for granted afterwards.
bool CMainFrame::Create(wxDocManager* manager, const FramePlacement& saved) {
    // The switches come before the settings: a batch run loads no reference list.
    ParseSwitches();
    m_nHiliCalibration = 80;
    LoadSettings();

    const wxRect screen = wxGetClientDisplayRect();
    const FramePlacement p = ClampFramePlacement(saved, screen.width, screen.height);
    // The clamped position counts from the corner of the usable screen area, so its origin is
    // added: x = 40 on a screen whose area starts at 60 gives 100. A maximized window leaves
    // position and size to the toolkit.
    const wxPoint pos = p.maximize ? wxDefaultPosition : wxPoint(screen.x + p.x, screen.y + p.y);
    const wxSize size = p.maximize ? wxDefaultSize : wxSize(p.width, p.height);
    if (!wxDocMDIParentFrame::Create(manager, nullptr, wxID_ANY, LoadStringOr(IDS_APP_NAME, "KVEditor"), pos,
                                     size, wxDEFAULT_FRAME_STYLE | wxFRAME_NO_WINDOW_MENU))
        return false;
    if (p.maximize) Maximize(true);
    // A hidden batch run keeps its window disabled and never shows it.
    if (theApp.Switches().hidden) Enable(false);

    const wxIcon icon = wxArtProvider::GetIcon(wxART_REPORT_VIEW, wxART_FRAME_ICON);
    if (icon.IsOk()) SetIcon(icon);

    // Menus and handlers come before the bars, so the commands work even when CreateBars fails and
    // Create returns early.
    BuildMenus();
    Bind(wxEVT_CLOSE_WINDOW, &CMainFrame::OnClose, this);
    Bind(wxEVT_MENU, &CMainFrame::OnToggleTagsToolbar, this, UiId(ID_VIEW_TAGS_BAR));
    Bind(wxEVT_MENU, &CMainFrame::OnToggleToolbar, this, UiId(ID_VIEW_TOOLBAR));
    Bind(wxEVT_MENU, &CMainFrame::OnToggleStatusBar, this, UiId(ID_VIEW_STATUS_BAR));
    Bind(wxEVT_UPDATE_UI, &CMainFrame::OnUpdateBars, this, UiId(ID_VIEW_TAGS_BAR));
    Bind(wxEVT_UPDATE_UI, &CMainFrame::OnUpdateBars, this, UiId(ID_VIEW_TOOLBAR));
    Bind(wxEVT_UPDATE_UI, &CMainFrame::OnUpdateBars, this, UiId(ID_VIEW_STATUS_BAR));
    Bind(wxEVT_MENU, &CMainFrame::OnEditorHelp, this, UiId(ID_HELP_EDITOR));
    Bind(wxEVT_MENU, &CMainFrame::OnWebSite, this, UiId(ID_HELP_WEB_SITE));
    // Exit goes through Close, not Destroy, so that OnClose gets its chance to save documents or
    // stop the exit.
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { Close(); }, wxID_EXIT);
    Bind(wxEVT_DROP_FILES, &CMainFrame::OnDropFiles, this);
    DragAcceptFiles(true);

    // Without its bars the window still opens, without the steps that need them.
    if (CreateBars() != 0) return true;
    RestoreTagsBarLayout();
    for (int pane : {PANE_TAG_PATH, PANE_POSITION, PANE_OVERWRITE}) SetPaneText(pane, wxString());
    return true;
}

void CMainFrame::BuildMenus() {
    auto* file = new wxMenu;
    file->Append(wxID_NEW, "&New\tCtrl+N");
    file->Append(wxID_OPEN, "&Open...\tCtrl+O");
    file->Append(wxID_PRINT_SETUP, "P&rint Setup...");
    file->AppendSeparator();
    file->Append(wxID_EXIT, "E&xit");
    if (wxFileHistory* history = GetDocumentManager() ? GetDocumentManager()->GetFileHistory() : nullptr) {
        // UseMenu registers the menu so that files opened later appear in it; AddFilesToMenu puts
        // in those already known. CKVDocManager handles the clicks on these items.
        history->UseMenu(file);
        history->AddFilesToMenu(file);
    }

    auto* view = new wxMenu;
    // The check marks of these three items are not set here: OnUpdateBars derives them from
    // whether each bar is shown.
    view->AppendCheckItem(UiId(ID_VIEW_TOOLBAR), "&Toolbar");
    view->AppendCheckItem(UiId(ID_VIEW_TAGS_BAR), "T&ags Bar");
    view->AppendCheckItem(UiId(ID_VIEW_STATUS_BAR), "&Status Bar");

    auto* tools = new wxMenu;
    tools->Append(UiId(ID_TOOLS_OPTIONS), "&Options...");

    auto* help = new wxMenu;
    help->Append(UiId(ID_HELP_EDITOR), "Korvane Editor &Help");
    help->Append(UiId(ID_HELP_WEB_SITE), "Korvane &Web Site");
    help->AppendSeparator();
    help->Append(wxID_ABOUT, "&About Korvane Editor...");

    auto* bar = new wxMenuBar;
    bar->Append(file, "&File");
    bar->Append(view, "&View");
    bar->Append(tools, "&Tools");
    bar->Append(help, "&Help");
    SetMenuBar(bar);
}

// Returns 0 on success and -1 when the toolbar or status bar fails. The tags bar is made last;
// while m_wndTagsBar is null, Layout leaves the work to the base class.
int CMainFrame::CreateBars() {
    if (!CreateMainToolBar()) return -1;
    if (!CreateStatusPanes()) return -1;
    m_wndTagsBar = new CCustTool(this);
    Layout();
    return 0;
}

bool CMainFrame::CreateMainToolBar() {
    wxToolBar* bar = CreateToolBar(wxTB_HORIZONTAL | wxTB_FLAT, wxID_ANY);
    if (!bar) return false;
    bar->SetToolBitmapSize(wxSize(16, 16));
    for (int id : kMainToolbarButtons) {
        // An id of 0 in the button table stands for a separator.
        if (id == 0) {
            bar->AddSeparator();
            continue;
        }
        wxString prompt, tooltip;
        CommandTexts(id, prompt, tooltip);
        // The tool and its long help must use the same ToWxId result, or the prompt would not find
        // its button.
        bar->AddTool(ToWxId(id), tooltip, ButtonBitmap(id), tooltip, IsCheckButton(id) ? wxITEM_CHECK : wxITEM_NORMAL);
        bar->SetToolLongHelp(ToWxId(id), prompt);
    }
    // Realize must follow the last AddTool, since the toolbar shows added tools only after it.
    bar->Realize();
    m_pMainToolBar = bar;
    return true;
}

bool CMainFrame::CreateStatusPanes() {
    wxStatusBar* status = CreateStatusBar(PANE_COUNT);
    if (!status) return false;
    int widths[PANE_COUNT];
    // A negative width makes the first pane stretch over whatever the fixed panes leave.
    widths[0] = -1;
    // Each other pane is as wide as its sample text plus 12 pixels: a sample of 30 pixels gives
    // 42. A longer text in kPaneSizingText therefore widens its pane.
    for (int i = 1; i < PANE_COUNT; ++i) widths[i] = status->GetTextExtent(kPaneSizingText[i]).x + 12;
    status->SetStatusWidths(PANE_COUNT, widths);
    // Menu and toolbar prompts are written to this pane, so they leave the other panes alone.
    SetStatusBarPane(PANE_PROMPT);
    return true;
}

void CMainFrame::RestoreTagsBarLayout() {
    if (!m_wndTagsBar) return;
    // SetButtonLayout drops a layout of the wrong length and otherwise rebuilds the bar, which may
    // change its height; that is why Layout runs again below.
    m_wndTagsBar->SetButtonLayout(ReadTagsBarLayout(theApp.Ini()));
    // The toolkit lays its bars out again on every size change: nothing is pending.
    m_bRelayoutPending = false;
    Layout();
}

void CMainFrame::ForceRelayout() {
    Layout();
    Refresh();
}

bool CMainFrame::Layout() {
    wxWindow* client = GetClientWindow();
    // This override can run while the window is still being built, before the client window or
    // tags bar exists; the base class does the layout until then.
    if (!client || !m_wndTagsBar) return wxDocMDIParentFrame::Layout();
    const wxSize area = GetClientSize();
    int top = 0;
    if (m_wndTagsBar->IsShown()) {
        // With a client area of 800 by 600 and a bar 28 high, the bar takes rows 0 to 27 and the
        // client window starts at 28 with a height of 572. A hidden bar leaves top at 0.
        const int height = m_wndTagsBar->GetBestSize().y;
        m_wndTagsBar->SetSize(0, 0, area.x, height);
        top = height;
    }
    // In a window lower than the tags bar the difference is negative, so the height is held at 0.
    client->SetSize(0, top, area.x, std::max(0, area.y - top));
    if (m_pMainToolBar && m_pMainToolBar->IsShown() && m_wndTagsBar->IsShown())
        m_nBarAreaHeight = m_wndTagsBar->GetScreenRect().GetBottom() + 1 - m_pMainToolBar->GetScreenPosition().y;
    else
        m_nBarAreaHeight = 0;
    return true;
}

void CMainFrame::SetPaneText(int index, const wxString& text) {
    // An index outside the panes is ignored, as is a call made while there is no status bar.
    if (index < 0 || index >= PANE_COUNT) return;
    if (wxStatusBar* status = GetStatusBar()) status->SetStatusText(text, index);
}

void CMainFrame::SaveLayout() {
    // Destroy may be called more than once. The flag is set before the test below, so a call that
    // saves nothing also counts as done.
    if (m_layoutSaved) return;
    m_layoutSaved = true;
    // A hidden batch run, or a start that ended before the window appeared, has no
    // placement of its own to keep.
    if (theApp.Switches().hidden || !m_wasShown) return;
    const wxRect r = GetRect();
    WriteFramePlacement(theApp.Ini(), r.x, r.y, r.width, r.height, IsMaximized());
    if (m_wndTagsBar) WriteTagsBarLayout(theApp.Ini(), m_wndTagsBar->ButtonLayout());
}

bool CMainFrame::Show(bool show) {
    // Remembers that the window was shown at least once; hiding it later does not reset this, and
    // SaveLayout relies on it.
    if (show) m_wasShown = true;
    return wxDocMDIParentFrame::Show(show);
}

bool CMainFrame::Destroy() {
    // Saving comes first, while the window's rectangle and the tags bar can still be read.
    SaveLayout();
    return wxDocMDIParentFrame::Destroy();
}

void CMainFrame::OnClose(wxCloseEvent& event) {
    auto* manager = dynamic_cast<CKVDocManager*>(GetDocumentManager());
    // SaveAllModified comes before CanVeto in the test, so the documents are offered for saving
    // even when the close cannot be refused. In that case a refusal is passed over and the close
    // goes on.
    if (manager && !manager->SaveAllModified() && event.CanVeto()) {
        event.Veto();
        return;
    }
    // Skip hands the event on to the base frame's close handling, which would not run otherwise.
    event.Skip();
}

void CMainFrame::OnToggleTagsToolbar(wxCommandEvent&) {
    if (!m_wndTagsBar) return;
    m_wndTagsBar->Show(!m_wndTagsBar->IsShown());
    // The tags bar is placed by this class's Layout, so calling that is enough. The main toolbar
    // and status bar belong to the frame itself, whose handling of a size event makes or takes
    // back their room.
    Layout();
}

void CMainFrame::OnToggleToolbar(wxCommandEvent&) {
    if (!m_pMainToolBar) return;
    m_pMainToolBar->Show(!m_pMainToolBar->IsShown());
    SendSizeEvent();
}

void CMainFrame::OnToggleStatusBar(wxCommandEvent&) {
    if (wxStatusBar* status = GetStatusBar()) {
        status->Show(!status->IsShown());
        SendSizeEvent();
    }
}

void CMainFrame::OnUpdateBars(wxUpdateUIEvent& event) {
    wxWindow* bar = nullptr;
    switch (CommandFromUiId(event.GetId())) {
    case ID_VIEW_TAGS_BAR: bar = m_wndTagsBar; break;
    case ID_VIEW_TOOLBAR: bar = m_pMainToolBar; break;
    case ID_VIEW_STATUS_BAR: bar = GetStatusBar(); break;
    default: break;
    }
    // A bar that was not created leaves its menu item greyed and unchecked.
    event.Enable(bar != nullptr);
    event.Check(bar && bar->IsShown());
}

bool CMainFrame::ShowHelp(int mode, int topicId, wxWindow* owner) {
    wxBusyCursor wait;
    wxWindow* window = owner ? owner : this;
    const std::string& helpPath = theApp.m_helpPath;
    // Mode 1 asks for a topic and any other value for the contents. The mode and topic go only to
    // the help module; the browser gets the help file's path as a URL, and is not started when the
    // module reports failure.
    const bool available = theApp.Modules().help.KvCallRoboHelp(
        window->GetHandle(), helpPath, mode == 1 ? HelpLibrary::kTopicCommand : HelpLibrary::kContentsCommand,
        topicId, theApp.Settings().ieHelpOptions);
    // The help module checks the page; the page itself shows in the user's browser.
    return available && wxLaunchDefaultBrowser(wxFileName::FileNameToURL(wxFileName(FromFileName(helpPath))));
}

void CMainFrame::OnEditorHelp(wxCommandEvent&) { ShowHelp(1, ID_HELP_EDITOR_TOPIC, nullptr); }

void CMainFrame::OnWebSite(wxCommandEvent&) { OpenExternal(kMakerHomePage); }

void CMainFrame::OnDropFiles(wxDropFilesEvent& event) {
    for (int i = 0; i < event.GetNumberOfFiles(); ++i) theApp.OpenDocumentFile(event.GetFiles()[i]);
}

bool CMainFrame::BrowseForFile(std::string& output, std::size_t maxLength, const wxString& title,
                               std::string_view filter, const std::string& initialFolder, long flags, bool save) {
    wxString name;
    // When saving, output is both the name offered and the result, and it keeps its value if the
    // user cancels. When opening, it is cleared first, so a cancelled or refused choice leaves it
    // empty.
    if (save) name = FromFileName(output);
    else output.clear();
    const wxString caption = title.empty() ? wxString("Specify File") : title.Left(79);
    // Flags of 0 choose the defaults: a prompt before overwriting when saving, an existing file
    // when opening. Other flags replace these entirely, so a caller that passes its own must
    // include what it needs.
    if (flags == 0) flags = save ? (wxFD_SAVE | wxFD_OVERWRITE_PROMPT) : (wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    wxFileDialog dialog(this, caption, FromFileName(initialFolder), name, FromDocumentText(FileDialogFilter(filter)),
                        flags);
    dialog.SetFilterIndex(0);
    if (dialog.ShowModal() != wxID_OK) return false;
    const std::string path = ToFileName(dialog.GetPath());
    // The limit itself is already too long: with maxLength 260, a path of 259 characters passes
    // and one of 260 is refused.
    if (path.size() >= maxLength) {
        Messages().Message("Path specified is too long.  Please specify a path shorter than " +
                               std::to_string(maxLength) + " characters.",
                           "Path Too Long", kv::PromptIcon::Warning);
        return false;
    }
    output = path;
    return true;
}

void CMainFrame::UpdateFrameTitle() {
    wxString title = LoadStringOr(IDS_APP_NAME, "KVEditor");
    if (wxDocManager* manager = GetDocumentManager()) {
        if (wxDocument* doc = manager->GetCurrentDocument()) title += " - " + doc->GetUserReadableName();
    }
    // This runs at idle time, so the title is set only when it differs, which spares needless
    // repainting.
    if (GetTitle() != title) SetTitle(title);
}

bool CMainFrame::OnAppIdle(int /*count*/) {
    UpdateFrameTitle();
    if (wxStatusBar* status = GetStatusBar()) {
        // The lock keys are polled here, and each pane is rewritten only on a change. The false at
        // the end asks for no further idle calls.
        const wxString caps = wxGetKeyState(WXK_CAPITAL) ? "CAP" : "";
        const wxString num = wxGetKeyState(WXK_NUMLOCK) ? "NUM" : "";
        if (status->GetStatusText(PANE_CAPS) != caps) status->SetStatusText(caps, PANE_CAPS);
        if (status->GetStatusText(PANE_NUM) != num) status->SetStatusText(num, PANE_NUM);
    }
    return false;
}

void CMainFrame::ParseSwitches() {
    std::vector<std::string> arguments;
    // Starts at 1 because argv[0] is the program itself. The call below needs its leading "::" to
    // reach the free function; without it the name would mean this method.
    for (int i = 1; i < theApp.argc; ++i) arguments.push_back(ToFileName(theApp.argv[i]));
    ::ParseSwitches(SplitCommandLine(arguments), theApp.Switches());
    m_bCursorLeftView = false;
}

void CMainFrame::LoadSettings() {
    LoadProgramSettings(theApp.Ini(), &theApp.Modules().settings, theApp.Settings(), theApp.Switches().hidden);
}

bool CMainFrame::SaveSettings(int groups) { return SaveProgramSettings(theApp.Ini(), theApp.Settings(), groups); }

void CMainFrame::ApplyOptionsToAllViews() {
    wxDocManager* manager = GetDocumentManager();
    if (!manager) return;
    for (wxDocument* doc : manager->GetDocumentsVector())
        for (wxView* view : doc->GetViewsVector())
            if (auto* listener = dynamic_cast<ApplicationOptionsListener*>(view)) listener->ReloadApplicationOptions();
}

void CMainFrame::SetUseRefDialog(bool on) {
    // The setting is changed before it is saved and before the views reload, so that both steps
    // see the new value.
    theApp.Settings().useRefDlg = on;
    SaveSettings(SETTINGS_EDIT);
    ApplyOptionsToAllViews();
}
