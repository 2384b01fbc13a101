/*
 * Declares the spelling engine's C interface twice over: a function pointer type for each entry
 * point, then the exported function with the same signature. A caller that finds a function by
 * name casts the address to the matching pointer type, so the two lists must change together.
 */
#pragma once
// The exports of the spelling engine module. Callers go through SpellEngine, which
// looks each one up by name. Results are 16-bit signed numbers except that of
// SSCE_CheckBlockDlg.
#ifdef __cplusplus
extern "C" {
#endif

// Keeps the symbol visible to lookup by name even when the module is built with hidden visibility
// as its default.
#define SPELLENGINE_EXPORT __attribute__((visibility("default")))

// The compiler cannot check a looked-up address against these types; a mismatch shows only as a
// bad call at run time.
typedef short (*PFN_SSCE_SetRegTreeName)(const char* treeName);
typedef short (*PFN_SSCE_GetSid)(void);
typedef void (*PFN_SSCE_GetMainLexPath)(char* buffer, int size);
typedef short (*PFN_SSCE_SetMainLexPath)(const char* folder);
typedef short (*PFN_SSCE_SetHelpFile)(const char* helpFile);
typedef short (*PFN_SSCE_CheckWord)(short sid, const char* word, char* replacement, int size);
typedef void (*PFN_SSCE_SetDialogOrigin)(int x, int y);
typedef long (*PFN_SSCE_CheckBlockDlg)(void* owner, char* block, long length, long size, int reserved);
typedef short (*PFN_SSCE_OptionsDlg)(void* owner);

SPELLENGINE_EXPORT short SSCE_SetRegTreeName(const char* treeName);
SPELLENGINE_EXPORT short SSCE_GetSid(void);
SPELLENGINE_EXPORT void SSCE_GetMainLexPath(char* buffer, int size);
SPELLENGINE_EXPORT short SSCE_SetMainLexPath(const char* folder);
SPELLENGINE_EXPORT short SSCE_SetHelpFile(const char* helpFile);
SPELLENGINE_EXPORT short SSCE_CheckWord(short sid, const char* word, char* replacement, int size);
SPELLENGINE_EXPORT void SSCE_SetDialogOrigin(int x, int y);
SPELLENGINE_EXPORT long SSCE_CheckBlockDlg(void* owner, char* block, long length, long size, int reserved);
SPELLENGINE_EXPORT short SSCE_OptionsDlg(void* owner);

#ifdef __cplusplus
}
#endif
