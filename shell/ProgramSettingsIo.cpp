/*
 * Moves the program settings between one INI section and a plain struct. Loading first settles
 * which reference list to use, in stages that hand on to the next when they find nothing, and then
 * reads the remaining keys. The stages share the struct and write their choice back as they go, so
 * a load can change the INI file. Saving goes the other way, by groups of keys in a bit mask, and
 * reports whether the writes worked. The struct should hold its start values before loading.
 */
#include "shell/ProgramSettingsIo.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "platform/Paths.h"
#include "shell/AppIni.h"
#include "shell/ProgramSettings.h"
#include "shell/SettingsLibrary.h"
#include "shell/StringHelpers.h"

namespace {

// The visible limit of a name or path in the reference-list keys.
constexpr std::size_t kPathSize = 261;
constexpr std::size_t kIndentTextSize = 7;   // at most 6 characters
constexpr std::string_view kMasterListFile = "master.ref";
// Where the maker's style sheets are downloaded from (a host of our choosing).
constexpr std::string_view kDownloadArea = "https://www.korvane.example/kvdownloads/";
constexpr std::string_view kDisplayStyleSheet = "6/kvxformdef/kvDisplay.xsl";

class KeyReader {
public:
    explicit KeyReader(const AppIni& ini) : m_ini(ini) {}
    int Int(std::string_view key, int def) const {
        return m_ini.GetIniInt(kProgramSection, key, def, kProgramIniFile);
    }
    // Any non-zero number reads as true, so a stored 2 counts as set.
    bool Flag(std::string_view key, bool def) const { return Int(key, def ? 1 : 0) != 0; }
    std::string Text(std::string_view key, std::string_view def, std::size_t size) const {
        return m_ini.GetIniString(kProgramSection, key, def, size, kProgramIniFile);
    }

private:
    const AppIni& m_ini;
};

// Each write runs before m_ok is tested, so one failed key does not keep later keys from being
// tried, and m_ok stays false from the first failure on.
class KeyWriter {
public:
    explicit KeyWriter(AppIni& ini) : m_ini(ini) {}
    void Text(std::string_view key, std::string_view value) {
        // Never with the create flag: the file stays where it is found.
        m_ok = m_ini.WriteIniString(kProgramSection, key, value, kProgramIniFile, false) && m_ok;
    }
    void Int(std::string_view key, int value) {
        m_ok = m_ini.WriteIniInt(kProgramSection, key, value, kProgramIniFile, false) && m_ok;
    }
    void Flag(std::string_view key, bool value) { Int(key, value ? 1 : 0); }
    bool Ok() const { return m_ok; }

private:
    AppIni& m_ini;
    bool m_ok = true;
};

// The number at the start of a text, as the C library reads one; 0 when there is none.
double ParseIndent(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    // from_chars takes a minus sign but no plus sign, so "+0.5" must reach it as "0.5".
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Text after the number is ignored, so "-0.33x" gives -0.33. "1e999" fails as out of range,
    // while "inf" and "nan" parse without an error and need the isfinite test.
    if (ec != std::errc() || !std::isfinite(value)) return 0;
    return value;
}

// "%3.2f" in the C locale.
std::string FormatIndent(double value) {
    if (!std::isfinite(value)) value = 0;
    char digits[64];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 2);
    // The fixed form of a huge value does not fit: 1e70 needs 71 digits before the point and the
    // buffer has 64 places. Such a value is written as zero.
    if (ec != std::errc()) return "0.00";
    std::string text(digits, end);
    while (text.size() < 3) text.insert(text.begin(), ' ');
    return text;
}

// A master's list: its folder plus "/master.ref"; empty when that does not fit.
std::string MasterListPath(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (folder.empty()) return {};
    std::string path = folder + "/" + std::string(kMasterListFile);
    // The limit counts a terminator, so 260 characters still fit. The slash and file name take 11,
    // which leaves 249 for the folder. "/docs/m1//" has by now become "/docs/m1" and gives
    // "/docs/m1/master.ref".
    return path.size() < kPathSize ? path : std::string();
}

// The path of a list the settings library locates, present or not yet; empty when the
// library cannot say.
std::string LibraryListPath(SettingsLibrary* settings, bool supplemental) {
    if (!settings) return {};
    std::string path;
    const int result = supplemental ? settings->GetSupRefPath(path) : settings->GetKDAXPath(path);
    // Zero counts as success here: the library has named a path even if it does not report the
    // list as found. The first-run choice is stricter and wants a result above zero.
    return result >= 0 ? path : std::string();
}

std::string DefaultAlternateDisplay() {
    std::string address = std::string(kDownloadArea) + std::string(kDisplayStyleSheet);
    return SafeStrCopy(address, kPathSize);
}

// Works by the option value: 0 is not chosen yet, 1 is a list taken by its stored name, 2 follows
// the default master. An empty refListPath is the signal that carries control to the last stage,
// so a stage that fails must leave it empty.
void ChooseReferenceList(AppIni& ini, SettingsLibrary* settings, ProgramSettings& p) {
    const KeyReader read(ini);
    KeyWriter write(ini);

    // A missing key counts as 1. With a stored 0 the three members keep what the caller put in
    // them, which is why the struct must come in with its start values.
    if (read.Int("Preload Reference File", 1) != 0) {
        p.preloadRefList = 1;
        p.refListName.clear();
        p.refListPath.clear();
    }
    p.refListOpt = read.Int("Preload Reference Opt", 0);

    // First run: the KDAX list when it is there.
    if (p.refListOpt == 0) {
        std::string kdax;
        // A missing library gives -1, the same answer as a failed call, so both go to the else
        // branch.
        const int found = settings ? settings->GetKDAXPath(kdax) : -1;
        if (found > 0 && !kdax.empty() && kdax.size() < kPathSize && kv::FileExists(kdax)) {
            write.Text("Master Reference File To Load", kKdaxListName);
            write.Text("Reference File Path To Load", kdax);
            write.Text("Preload Reference Opt", "1");
            write.Text("Preload Reference File", "1");
            p.refListName = std::string(kKdaxListName);
            p.refListPath = kdax;
            // Option 1 makes the master stage below pass over this choice, and the filled path
            // does the same for the name stage. At the next start the list is found again through
            // its stored name.
            p.refListOpt = 1;
            p.preloadRefList = 1;
        } else {
            p.refListPath.clear();
        }
    }

    // Still unchosen, or following the primary master: that master's list, worked out
    // again at every start.
    if (p.refListOpt == 0 || p.refListOpt == 2) {
        // When there is no default master, or its path is too long, nothing is written and the
        // stored name gets its turn below.
        if (auto master = ini.GetDefaultMaster(true)) {
            const std::string path = MasterListPath(master->folder);
            if (!path.empty()) {
                p.refListName = SafeStrCopy(master->name, kPathSize);
                p.refListPath = path;
                write.Text("Master Reference File To Load", p.refListName);
                write.Text("Reference File Path To Load", p.refListPath);
                // A first choice becomes option 2, so later starts skip the KDAX test and come
                // straight here. When the option was 2 already, the preload setting is left as it
                // was read.
                if (p.refListOpt == 0) {
                    p.preloadRefList = 1;
                    write.Text("Preload Reference File", "1");
                    p.refListOpt = 2;
                    write.Text("Preload Reference Opt", "2");
                }
            }
        }
    }

    // A named list: its path follows the settings, never the stored path key.
    if (p.refListPath.empty()) {
        // The name is read again from the INI file and replaces the one in the struct. If it
        // matches no list or master, the name stays but the path remains empty.
        p.refListName = read.Text("Master Reference File To Load", "", kPathSize);
        if (!p.refListName.empty()) {
            if (EqualsNoCase(p.refListName, kSupplementalListName)) {
                p.refListPath = LibraryListPath(settings, true);
            } else if (p.refListName == kKdaxListName) {
                p.refListPath = LibraryListPath(settings, false);
            } else if (auto folder = ini.GetMasterFolder(p.refListName)) {
                p.refListPath = MasterListPath(*folder);
            }
            if (p.refListPath.size() >= kPathSize) p.refListPath.clear();
        }
    }
}

} // namespace

// The list is chosen first and hiddenBatch is applied last, because the choice can set
// preloadRefList to 1. The defaults passed to the reads below stand in for missing keys in place
// of the struct's start values: autoBackupInt starts at 3 but falls back to 1.
void LoadProgramSettings(AppIni& ini, SettingsLibrary* settings, ProgramSettings& p, bool hiddenBatch) {
    ChooseReferenceList(ini, settings, p);

    const KeyReader read(ini);
    p.validate = read.Flag("VALIDATE", true);
    p.doAutoBackup = read.Flag("DOAUTOBACKUP", true);
    p.autoBackupInt = read.Int("AUTOBACKUPINT", 1);
    p.skipHiLines = read.Int("SKIPHILINES", 2);
    p.skipHiSpaces = read.Int("SKIPHISPACES", 50);
    // The default serves a missing key. A text that is present but holds no number gives 0, not
    // -0.33.
    p.indentToggle = ParseIndent(read.Text("INDENTTOGGLE", "-0.33", kIndentTextSize));
    p.stripHiddenTai = read.Int("STRIPHIDDENTAI", 1);
    p.stripEmptyWhite = read.Flag("STRIPEMPTYWHITE", true);
    p.stripLines = read.Flag("STRIPLINES", false);
    p.adjustHiliSpeed = read.Flag("ADJUSTHILISPEED", true);
    // Out-of-range numbers move to the nearer end: 0 becomes 1 and 500 becomes 100.
    p.slowHilight = std::clamp(read.Int("SLOWHILIGHT", 10), 1, 100);
    p.addTextLineBreaks = read.Flag("ADDTEXTLINEBREAKS", true);
    p.useRefDlg = read.Flag("USEREFDLG", true);
    p.checkForNewKdax = read.Flag("CHECKFORNEWKDAX", true);
    p.pauseCursorForTags = read.Flag("PAUSECURSORFORTAGS", true);
    p.displayMouseHints = read.Flag("DISPLAYMOUSEHINTS", true);
    p.useLastRevisionView = read.Flag("USELASTREVISIONVIEW", false);
    p.ieHelpOptions = read.Int("IEHELPOPTIONS", 1);
    p.saveAllTableCells = read.Flag("SAVEALLTABLECELLS", true);
    p.useXmlFormat = read.Flag("USEXMLFORMAT", true);

    // The XML form's own settings count only with the XML form.
    p.convertHex14ForXml = false;
    p.xmlUseXsl = false;
    p.convertBlSpaces = true;
    p.alternateDisplay.clear();
    if (p.useXmlFormat) {
        p.convertHex14ForXml = read.Flag("CONVERTHEX14FORXML", true);
        p.convertBlSpaces = read.Flag("CONVERTBLSPACES", true);
        p.xmlUseXsl = read.Flag("XMLUSEXSL", false);
        p.alternateDisplay = read.Text("Alternate Display", DefaultAlternateDisplay(), kPathSize);
    }

    // The batch modes load no reference list at start-up.
    if (hiddenBatch) p.preloadRefList = 0;
}

// Groups combine by bits: a mask of 5 writes the reference checking keys and the save options, and
// leaves the other keys as they are. A mask of 0 writes nothing and returns true.
bool SaveProgramSettings(AppIni& ini, const ProgramSettings& p, int groups) {
    KeyWriter write(ini);
    if (groups & SETTINGS_REF_CHECKING) {
        write.Int("Preload Reference File", p.preloadRefList);
        write.Flag("CHECKFORNEWKDAX", p.checkForNewKdax);
    }
    if (groups & SETTINGS_REF_LIST) {
        write.Text("Master Reference File To Load", p.refListName);
        write.Text("Reference File Path To Load", p.refListPath);
        write.Int("Preload Reference Opt", p.refListOpt);
    }
    if (groups & SETTINGS_EDIT) {
        write.Int("SKIPHILINES", p.skipHiLines);
        write.Int("SKIPHISPACES", p.skipHiSpaces);
        // Stored with two decimals, so -0.333 comes back as -0.33 at the next load.
        write.Text("INDENTTOGGLE", FormatIndent(p.indentToggle));
        write.Flag("ADJUSTHILISPEED", p.adjustHiliSpeed);
        write.Int("SLOWHILIGHT", p.slowHilight);
        write.Flag("USEREFDLG", p.useRefDlg);
        write.Flag("PAUSECURSORFORTAGS", p.pauseCursorForTags);
        write.Flag("DISPLAYMOUSEHINTS", p.displayMouseHints);
        write.Flag("USELASTREVISIONVIEW", p.useLastRevisionView);
        write.Int("IEHELPOPTIONS", p.ieHelpOptions);
    }
    if (groups & SETTINGS_SAVE) {
        write.Flag("DOAUTOBACKUP", p.doAutoBackup);
        write.Int("AUTOBACKUPINT", p.autoBackupInt);
        write.Flag("VALIDATE", p.validate);
        write.Int("STRIPHIDDENTAI", p.stripHiddenTai);
        write.Flag("STRIPEMPTYWHITE", p.stripEmptyWhite);
        write.Flag("STRIPLINES", p.stripLines);
    }
    return write.Ok();
}
