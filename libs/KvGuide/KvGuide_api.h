#pragma once
// The exports of the help module. Callers go through HelpLibrary, which looks each one
// up by name.
#ifdef __cplusplus
extern "C" {
#endif

#define KVGUIDE_EXPORT __attribute__((visibility("default")))

// Non-zero when the help for the topic can be shown: the help entry page exists as a
// regular file. command is 15 for a topic, 1 for the contents.
typedef int (*PFN_KvCallRoboHelp)(void* owner, const char* helpFile, int command, int topicId, int options);

KVGUIDE_EXPORT int KvCallRoboHelp(void* owner, const char* helpFile, int command, int topicId, int options);

#ifdef __cplusplus
}
#endif
