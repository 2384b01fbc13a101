#pragma once
// Symbol sources that bind the modules' code linked into this process (tests,
// benchmarks), in place of loading the shared objects.
#include <memory>
#include "shell/ModuleBinding.h"

std::unique_ptr<SymbolSource> InProcessPathkit();
std::unique_ptr<SymbolSource> InProcessTagops();
