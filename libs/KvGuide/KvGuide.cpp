// The help module. It has no window of its own: it checks that the help entry page
// is there, and the caller shows that page. A relative path, a missing page or
// something that is not a regular file counts as help not available.
#include "libs/KvGuide/KvGuide_api.h"

#include <sys/stat.h>

int KvCallRoboHelp(void* /*owner*/, const char* helpFile, int command, int topicId, int /*options*/) {
    if (!helpFile || helpFile[0] != '/') return 0;
    if (command != 1 && command != 15) return 0;
    if (command == 15 && topicId < 0) return 0;
    struct stat st {};
    if (::stat(helpFile, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    return 1;
}
