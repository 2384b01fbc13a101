/*
 * Declares each export twice: as a PFN_ type for the pointer a caller looks up, and as the
 * prototype the module defines. A looked-up pointer carries no signature, so both declarations
 * must change together. C linkage keeps the symbol names equal to the names looked up.
 */
#pragma once
// The exports of the settings library module. Callers never call these symbols
// directly: they go through SettingsLibrary, which looks each one up by name.
// Texts are NUL-ended one-byte strings; sizes count the terminating NUL.
#ifdef __cplusplus
extern "C" {
#endif

// Keeps the symbol visible to a run-time lookup even when the module is built with hidden
// visibility.
#define PATHKIT_EXPORT __attribute__((visibility("default")))

// A value that does not fit gives 0 and an empty buffer, never a cut text: five characters need a
// size of 6.
typedef int (*PFN_ReadRegistryString)(const char* area, const char* key, const char* name, char* buffer, int size);
typedef int (*PFN_WriteRegistryString)(const char* area, const char* key, const char* name, const char* text);
typedef int (*PFN_WriteRegistryValue)(const char* area, const char* key, const char* name, const void* data, int length, int type);
// size is rewritten, so set it again before each call: "A" and "BC" with size 4 fail and leave 5,
// while size 5 succeeds and leaves 4.
typedef int (*PFN_KVRegFolder)(const char* area, const char* key, char* buffer, int* size);
// Returns a block from malloc that the caller frees with free(); NULL when unknown.
typedef char* (*PFN_KVGetUserSettings)(const char* area, const char* key);
// A result of 1 means the path fitted, not that the file exists.
typedef int (*PFN_GetIniPath)(const char* iniName, char* buffer, int size);
// Gives 1 when the file exists, 0 when it does not and -1 when the path does not fit, so test for
// more than non-zero.
typedef int (*PFN_GetKDAXPath)(char* buffer, int size);
typedef int (*PFN_GetSupRefPath)(char* buffer, int size);
typedef int (*PFN_GenSuppNoMstr)(int reserved, const char* path, int reserved2);
typedef int (*PFN_KVMakePath)(const char* folder);
// "014200.sec" passes, but "014200.1" fails because a digit after the point must have a second
// one.
typedef int (*PFN_IsValid2004SectionName)(const char* name);
typedef int (*PFN_KVJobDefaultMaster)(char* buffer, int size, const char* jobFolder);
typedef int (*PFN_KVSetSameFileTime)(const char* destination, const char* source);
// record1024 needs at least 928 bytes: two four-byte words go in at 920 and 924, and a word that
// cannot be read leaves its bytes untouched.
typedef int (*PFN_ReadPrntCnfg)(int isJob, int reserved, const char* folderName, const char* folderPath,
                                const char* folderPath2, void* record1024, void* record790, int reserved2,
                                const char* configName, int reserved3);

PATHKIT_EXPORT int ReadRegistryString(const char* area, const char* key, const char* name, char* buffer, int size);
PATHKIT_EXPORT int WriteRegistryString(const char* area, const char* key, const char* name, const char* text);
PATHKIT_EXPORT int WriteRegistryValue(const char* area, const char* key, const char* name, const void* data, int length, int type);
PATHKIT_EXPORT int KVRegFolder(const char* area, const char* key, char* buffer, int* size);
PATHKIT_EXPORT char* KVGetUserSettings(const char* area, const char* key);
PATHKIT_EXPORT int GetIniPath(const char* iniName, char* buffer, int size);
PATHKIT_EXPORT int GetKDAXPath(char* buffer, int size);
PATHKIT_EXPORT int GetSupRefPath(char* buffer, int size);
PATHKIT_EXPORT int GenSuppNoMstr(int reserved, const char* path, int reserved2);
PATHKIT_EXPORT int KVMakePath(const char* folder);
PATHKIT_EXPORT int IsValid2004SectionName(const char* name);
PATHKIT_EXPORT int KVJobDefaultMaster(char* buffer, int size, const char* jobFolder);
PATHKIT_EXPORT int KVSetSameFileTime(const char* destination, const char* source);
PATHKIT_EXPORT int ReadPrntCnfg(int isJob, int reserved, const char* folderName, const char* folderPath,
                                const char* folderPath2, void* record1024, void* record790, int reserved2,
                                const char* configName, int reserved3);

#ifdef __cplusplus
}
#endif
