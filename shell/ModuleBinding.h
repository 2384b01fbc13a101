#pragma once
// A run-time module and the lookup of its entry points by name. The default source is
// dlopen/dlsym on a shared object beside the program; tests hand in a table of the
// module's functions linked into the process. A missing module or entry point gives a
// null pointer, and the binding's caller returns its failure value.
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <string_view>

class SymbolSource {
public:
    virtual ~SymbolSource() = default;
    virtual bool IsLoaded() const = 0;
    virtual void* Lookup(const char* name) const = 0;
    virtual void Release() {}
};

// dlopen of a module file; failure leaves it not loaded with a reason.
class DlModule : public SymbolSource {
public:
    explicit DlModule(const std::string& path);
    ~DlModule() override;
    DlModule(const DlModule&) = delete;
    DlModule& operator=(const DlModule&) = delete;
    bool IsLoaded() const override { return m_handle != nullptr; }
    void* Lookup(const char* name) const override;
    void Release() override;
    const std::string& Error() const { return m_error; }

private:
    void* m_handle = nullptr;
    std::string m_error;
};

// Entry points linked into the process, by name.
class StaticModule : public SymbolSource {
public:
    explicit StaticModule(std::map<std::string, void*, std::less<>> symbols) : m_symbols(std::move(symbols)) {}
    bool IsLoaded() const override { return true; }
    void* Lookup(const char* name) const override;

private:
    std::map<std::string, void*, std::less<>> m_symbols;
};

// A cache slot for one entry point: looked up on first call; a missing one is looked up
// again on every call. Safe to read from several threads once resolved.
class EntryPoint {
public:
    explicit EntryPoint(const char* name) : m_name(name) {}
    void* Get(const SymbolSource* source) {
        void* p = m_ptr.load(std::memory_order_acquire);
        if (!p && source && source->IsLoaded()) {
            p = source->Lookup(m_name);
            if (p) m_ptr.store(p, std::memory_order_release);
        }
        return p;
    }
    void Reset() { m_ptr.store(nullptr, std::memory_order_release); }
    const char* Name() const { return m_name; }

private:
    const char* m_name;
    std::atomic<void*> m_ptr{nullptr};
};
