#pragma once
// The program settings of kvsgml.ini [KVEditor] and the command-line switch flags, as
// plain values. The main frame owns them and hands them to the core; every subsystem
// reads them from here, never from the INI file. Members start at the values the frame
// sets before the INI file is read.
#include <string>

struct ProgramSettings {
    int preloadRefList = 0;          // "Preload Reference File"
    int refListOpt = 0;              // "Preload Reference Opt"
    std::string refListName;         // "Master Reference File To Load"
    std::string refListPath;         // "Reference File Path To Load"
    bool validate = true;            // VALIDATE
    bool doAutoBackup = true;        // DOAUTOBACKUP
    int autoBackupInt = 3;           // AUTOBACKUPINT, minutes
    int skipHiLines = 2;             // SKIPHILINES
    int skipHiSpaces = 50;           // SKIPHISPACES
    double indentToggle = -0.33;     // INDENTTOGGLE
    int stripHiddenTai = 0;          // STRIPHIDDENTAI: 0 retain, 1 ask, 2 delete
    bool stripEmptyWhite = true;     // STRIPEMPTYWHITE
    bool stripLines = false;         // STRIPLINES
    bool adjustHiliSpeed = true;     // ADJUSTHILISPEED
    int slowHilight = 10;            // SLOWHILIGHT
    bool addTextLineBreaks = true;   // ADDTEXTLINEBREAKS
    bool useRefDlg = true;           // USEREFDLG
    bool checkForNewKdax = true;     // CHECKFORNEWKDAX
    bool pauseCursorForTags = true;  // PAUSECURSORFORTAGS
    bool displayMouseHints = true;   // DISPLAYMOUSEHINTS
    bool useLastRevisionView = false;// USELASTREVISIONVIEW
    int ieHelpOptions = 1;           // IEHELPOPTIONS
    bool saveAllTableCells = false;  // SAVEALLTABLECELLS
    bool useXmlFormat = true;        // USEXMLFORMAT
    bool convertHex14ForXml = true;  // CONVERTHEX14FORXML
    bool convertBlSpaces = true;     // CONVERTBLSPACES
    bool xmlUseXsl = false;          // XMLUSEXSL
    std::string alternateDisplay;    // "Alternate Display"
};

struct SwitchFlags {
    bool viewOnly = false;           // /v: the next opened document is read-only
    int viewOverride = 0;            // /f 1, /fu 2
    bool showTags = false;           // /t
    bool showNotes = false;          // /n
    bool showRevisions = false;      // /r
    bool markRevisions = false;      // /x
    int units = 0;                   // 1 English, 2 Metric (/u2), 3 both (/u3)
    bool runFromExplorer = false;    // /e
    bool batchSave = false;          // /s, /z
    bool batchReplace = false;       // /z
    bool batchSearch = false;        // /y
    bool hidden = false;             // /s, /z, /y: no window, no dialog
    bool forceTagsView = false;
};
