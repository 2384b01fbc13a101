#pragma once
// Binding of the download module. Both calls give false when the module or the entry
// point is missing.
#include <memory>
#include <string_view>

#include "shell/ModuleBinding.h"

class FetchLibrary {
public:
    explicit FetchLibrary(std::unique_ptr<SymbolSource> source = nullptr);

    bool IsLoaded() const { return m_source && m_source->IsLoaded(); }
    void Release();

    // True when the address was downloaded into the destination file.
    bool DownloadURLToFileDialog(std::string_view address, std::string_view destination);
    // True when the archive was unpacked into the folder.
    bool ExtractZipFile(std::string_view zipFile, std::string_view destinationFolder);

private:
    std::unique_ptr<SymbolSource> m_source;
    EntryPoint m_download{"DownloadURLToFileDialog"};
    EntryPoint m_extract{"ExtractZipFile"};
};
