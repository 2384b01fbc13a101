// The download module. Downloads and archive extraction come with the master-list
// update; until then both operations answer with their failure value, so callers
// take the service as not available.
#include "libs/KvFetch/KvFetch_api.h"

int DownloadURLToFileDialog(const char* /*address*/, const char* /*destination*/) { return 0; }

int ExtractZipFile(const char* /*zipFile*/, const char* /*destinationFolder*/, int /*reserved*/) { return 0; }
