/*
 * Works out start-up values from stored settings. Icon colours and the old recent-file list are
 * read through SettingsLibrary, while the current list is loaded and saved through SettingsStore.
 * ImportRecentFiles has to run before LoadRecentFiles for the old entries to show up in the loaded
 * list.
 */
#include "shell/StartupHelpers.h"

#include <charconv>

#include "platform/SettingsStore.h"
#include "shell/AppIni.h"
#include "shell/FrameLayout.h"
#include "shell/SettingsLibrary.h"

namespace {

constexpr std::size_t kColorValueMax = 30;
constexpr std::size_t kPrevFileMax = 260;

std::string Numbered(std::string_view stem, int n) {
    // An int needs at most 11 characters, sign included, so the conversion can't fail and its
    // error code is ignored.
    char digits[16];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, n);
    (void)ec;
    return std::string(stem) + std::string(digits, end);
}

} // namespace

int IconIdForColorValue(const std::optional<std::string>& value, int defaultId) {
    if (!value) return defaultId;
    std::string_view text = *value;
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    int number = 0;
    // Parsing stops at the first non-digit, so "26 x" counts as 26; text without a leading number,
    // or one too big for an int, gives the default.
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (ec != std::errc()) return defaultId;
    const long id = static_cast<long>(number) + 160;
    // A stored 26 gives 186 and 32 gives 192; 33 gives 193, which is out of range, so the default
    // is kept.
    return id >= 186 && id <= 192 ? static_cast<int>(id) : defaultId;
}

DocumentIcons LoadIconColors(SettingsLibrary* settings) {
    DocumentIcons icons;
    if (!settings) return icons;
    auto read = [&](const char* name) {
        return settings->ReadRegistryString("FrontEnd", "IconColors", name, kColorValueMax + 1);
    };
    icons.section = IconIdForColorValue(read("Sections"), icons.section);
    icons.tableContents = IconIdForColorValue(read("TableContents"), icons.tableContents);
    icons.otherDocs = IconIdForColorValue(read("OtherDocs"), icons.otherDocs);
    return icons;
}

std::string HelpPathFor(std::string_view programFolder) {
    std::string path(programFolder);
    if (!path.empty() && path.back() != '/') path += '/';
    return path + "WebHelp/kv4.htm";
}

void ImportRecentFiles(SettingsLibrary* settings, const AppIni& ini) {
    if (!settings) return;
    for (int i = 1; i <= 5; ++i) {
        const std::string name = Numbered("File", i);
        auto existing = settings->ReadRegistryString(kRecentFileArea, kRecentFileKey, name);
        // The first filled slot ends the whole import, so with File1 present nothing is copied.
        if (existing && !existing->empty()) return;
        // The old list counts from 0 and the new one from 1: PREV0 becomes File1 and PREV4 becomes
        // File5.
        const std::string old = ini.GetIniString("PREVFILE", Numbered("PREV", i - 1), "", kPrevFileMax + 1, kEditorIni);
        if (!old.empty()) settings->WriteRegistryString(kRecentFileArea, kRecentFileKey, name, old);
    }
}

std::vector<std::string> LoadRecentFiles(const kv::SettingsStore& store) {
    std::vector<std::string> files;
    for (int i = 1; i <= kRecentFileCount; ++i) {
        auto value = store.Read(kRecentFileSection, Numbered("File", i));
        // Gaps close up here: with just File1 and File3 stored, the result has two elements.
        if (value && !value->empty()) files.push_back(*value);
    }
    return files;
}

bool SaveRecentFiles(kv::SettingsStore& store, const std::vector<std::string>& files) {
    bool ok = true;
    for (int i = 1; i <= kRecentFileCount; ++i) {
        const std::string name = Numbered("File", i);
        const std::size_t at = static_cast<std::size_t>(i - 1);
        // The store call stands before "&& ok" so that an earlier failure doesn't skip the
        // remaining slots. A slot without a file is deleted if present, which clears leftovers of
        // a longer list.
        if (at < files.size() && !files[at].empty()) ok = store.Write(kRecentFileSection, name, files[at]) && ok;
        else if (store.Read(kRecentFileSection, name)) ok = store.Delete(kRecentFileSection, name) && ok;
    }
    return ok;
}
