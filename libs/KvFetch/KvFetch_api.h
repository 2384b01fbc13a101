#pragma once
// The exports of the download module. Callers go through FetchLibrary, which looks
// each one up by name. Texts are NUL-ended one-byte strings.
#ifdef __cplusplus
extern "C" {
#endif

#define KVFETCH_EXPORT __attribute__((visibility("default")))

// Non-zero when the address was downloaded into the destination file.
typedef int (*PFN_DownloadURLToFileDialog)(const char* address, const char* destination);
// Non-zero when the archive was unpacked into the destination folder.
typedef int (*PFN_ExtractZipFile)(const char* zipFile, const char* destinationFolder, int reserved);

KVFETCH_EXPORT int DownloadURLToFileDialog(const char* address, const char* destination);
KVFETCH_EXPORT int ExtractZipFile(const char* zipFile, const char* destinationFolder, int reserved);

#ifdef __cplusplus
}
#endif
