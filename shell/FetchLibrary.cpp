/*
 * Looks up a module function for each call and passes it NUL-terminated copies of the texts; a
 * null function pointer or a text with an embedded NUL gives false before the call.
 */
#include "shell/FetchLibrary.h"

#include <string>

#include "libs/KvFetch/KvFetch_api.h"

namespace {

// A text holding a NUL would reach the module cut short.
bool Passable(std::string_view text) { return text.find('\0') == std::string_view::npos; }

} // namespace

FetchLibrary::FetchLibrary(std::unique_ptr<SymbolSource> source) : m_source(std::move(source)) {}

void FetchLibrary::Release() {
    // Both entry points are reset before the source they were looked up through is released.
    m_download.Reset();
    m_extract.Reset();
    if (m_source) m_source->Release();
}

bool FetchLibrary::DownloadURLToFileDialog(std::string_view address, std::string_view destination) {
    auto fn = reinterpret_cast<PFN_DownloadURLToFileDialog>(m_download.Get(m_source.get()));
    if (!fn || !Passable(address) || !Passable(destination)) return false;
    // A view need not end in a NUL, so each is copied; the temporaries live until the call
    // returns.
    return fn(std::string(address).c_str(), std::string(destination).c_str()) != 0;
}

bool FetchLibrary::ExtractZipFile(std::string_view zipFile, std::string_view destinationFolder) {
    auto fn = reinterpret_cast<PFN_ExtractZipFile>(m_extract.Get(m_source.get()));
    if (!fn || !Passable(zipFile) || !Passable(destinationFolder)) return false;
    return fn(std::string(zipFile).c_str(), std::string(destinationFolder).c_str(), 0) != 0;
}
