#pragma once
// The exports of the text library module. Callers go through TextLibrary, which looks
// each one up by name. Texts are NUL-ended one-byte strings changed in place. Every
// function is re-entrant: reference-list loader threads call them concurrently.
#ifdef __cplusplus
extern "C" {
#endif

#define TAGOPS_EXPORT __attribute__((visibility("default")))

typedef void (*PFN_StripTags)(char* text);
typedef int (*PFN_StripTagsAndNormalize)(char* text, int room, int reserved);
typedef int (*PFN_StripThisTag)(char* text, int reserved, const char* nameWithGt);
typedef void (*PFN_RemoveTagLeaveText)(char* text, const char* name);
typedef void (*PFN_TrimWS)(char* text);
typedef void (*PFN_ConvertXMLEntities)(char* text, int reserved);
typedef const char* (*PFN_GetWord)(const char* text, char* out, const char* startTag, const char* endTag,
                                   const char* stopTag, int room, int reserved, int reserved2);
typedef int (*PFN_ProcCopySection)(const char* source, const char* destination);
typedef void (*PFN_GenPullTable)(const char* jobFolder, const char* jobFolder2, int a, int b, int c);

TAGOPS_EXPORT void StripTags(char* text);
TAGOPS_EXPORT int StripTagsAndNormalize(char* text, int room, int reserved);
TAGOPS_EXPORT int StripThisTag(char* text, int reserved, const char* nameWithGt);
TAGOPS_EXPORT void RemoveTagLeaveText(char* text, const char* name);
TAGOPS_EXPORT void TrimWS(char* text);
TAGOPS_EXPORT void ConvertXMLEntities(char* text, int reserved);
TAGOPS_EXPORT const char* GetWord(const char* text, char* out, const char* startTag, const char* endTag,
                                  const char* stopTag, int room, int reserved, int reserved2);
TAGOPS_EXPORT int ProcCopySection(const char* source, const char* destination);
TAGOPS_EXPORT void GenPullTable(const char* jobFolder, const char* jobFolder2, int a, int b, int c);

#ifdef __cplusplus
}
#endif
