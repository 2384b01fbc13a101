/*
 * Finds entry points by name, in a shared object opened with dlopen or in a table of functions
 * already linked in.
 */
#include "shell/ModuleBinding.h"

#include <dlfcn.h>

DlModule::DlModule(const std::string& path) {
    if (path.empty()) {
        m_error = "no module file named";
        return;
    }
    // Local binding: a module's symbols never stand in for another module's.
    m_handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        // dlerror may return null, which must not be assigned to a string.
        const char* why = ::dlerror();
        m_error = why ? why : "the module could not be loaded";
    }
}

DlModule::~DlModule() { Release(); }

void* DlModule::Lookup(const char* name) const {
    if (!m_handle || !name) return nullptr;
    return ::dlsym(m_handle, name);
}

void DlModule::Release() {
    if (m_handle) ::dlclose(m_handle);
    // A null handle makes a second Release, such as the destructor's, do nothing.
    m_handle = nullptr;
}

void* StaticModule::Lookup(const char* name) const {
    if (!name) return nullptr;
    auto it = m_symbols.find(std::string_view(name));
    return it == m_symbols.end() ? nullptr : it->second;
}
