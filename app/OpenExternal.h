#pragma once
// Opens an address outside the editor: only http, https and mailto addresses, in the
// user's browser, after showing the address. Nothing else is launched.
#include <string_view>

bool IsExternalAddress(std::string_view address);
bool OpenExternal(std::string_view address);
