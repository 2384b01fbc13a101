// The spelling engine module. The checking itself comes with the spell check; until
// then every operation answers with the engine's error value, so the editor takes
// spelling as not available.
#include "libs/spellengine/spellengine_api.h"

namespace {
constexpr short kUnavailable = -24;
constexpr short kOptionsUnavailable = -12;
} // namespace

short SSCE_SetRegTreeName(const char* /*treeName*/) { return kUnavailable; }
short SSCE_GetSid(void) { return kUnavailable; }
void SSCE_GetMainLexPath(char* buffer, int size) {
    if (buffer && size > 0) buffer[0] = '\0';
}
short SSCE_SetMainLexPath(const char* /*folder*/) { return kUnavailable; }
short SSCE_SetHelpFile(const char* /*helpFile*/) { return kUnavailable; }
short SSCE_CheckWord(short /*sid*/, const char* /*word*/, char* replacement, int size) {
    if (replacement && size > 0) replacement[0] = '\0';
    return kUnavailable;
}
void SSCE_SetDialogOrigin(int /*x*/, int /*y*/) {}
long SSCE_CheckBlockDlg(void* /*owner*/, char* /*block*/, long /*length*/, long /*size*/, int /*reserved*/) {
    return kUnavailable;
}
short SSCE_OptionsDlg(void* /*owner*/) { return kOptionsUnavailable; }
