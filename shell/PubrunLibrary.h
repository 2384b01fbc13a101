#pragma once
// Binding of the publishing run-time module: loaded at start-up and freed at the end;
// nothing of it is called.
#include <memory>

#include "shell/ModuleBinding.h"

class PubrunLibrary {
public:
    explicit PubrunLibrary(std::unique_ptr<SymbolSource> source = nullptr) : m_source(std::move(source)) {}
    bool IsLoaded() const { return m_source && m_source->IsLoaded(); }
    void Release() {
        if (m_source) m_source->Release();
    }

private:
    std::unique_ptr<SymbolSource> m_source;
};
