/*
 * Keeps one process-wide set of service pointers and gives callers a usable object where the
 * prompt, settings or switches pointer is null.
 */
#include "shell/Services.h"

#include "platform/Prompt.h"
#include "shell/ProgramSettings.h"

CoreServices& Services() {
    static CoreServices services;
    return services;
}

kv::Prompt& Messages() {
    static kv::SilentPrompt silent;
    kv::Prompt* p = Services().prompt;
    return p ? *p : silent;
}

ProgramSettings& Program() {
    static ProgramSettings defaults;
    ProgramSettings* p = Services().program;
    return p ? *p : defaults;
}

SwitchFlags& Switches() {
    static SwitchFlags defaults;
    SwitchFlags* s = Services().switches;
    return s ? *s : defaults;
}

// Scopes must end in reverse order of creation, since each restores the set it found.
ScopedServices::ScopedServices(const CoreServices& services) : m_saved(Services()) { Services() = services; }
ScopedServices::~ScopedServices() { Services() = m_saved; }
