/*
 * Tests an address against a short list of schemes, asks the user, and only then starts the
 * default browser.
 */
#include "app/OpenExternal.h"

#include <string>

#include <wx/utils.h>

#include "app/WxText.h"
#include "platform/Prompt.h"
#include "shell/Services.h"
#include "shell/StringHelpers.h"

bool IsExternalAddress(std::string_view address) {
    for (char c : address)
        if (static_cast<unsigned char>(c) <= ' ' || c == '"' || c == '\\') return false;
    for (std::string_view scheme : {"http://", "https://", "mailto:"}) {
        if (address.size() > scheme.size() && EqualsNoCase(address.substr(0, scheme.size()), scheme)) return true;
    }
    return false;
}

bool OpenExternal(std::string_view address) {
    if (!IsExternalAddress(address)) {
        Messages().Message("This address cannot be opened: " + std::string(address), "Open Address",
                           kv::PromptIcon::Warning);
        return false;
    }
    const std::string text = "Open this address in your web browser?\n\n" + std::string(address);
    if (Messages().Show(text, "Open Address", kv::PromptIcon::Question, kv::PromptButtons::OkCancel) !=
        kv::PromptAnswer::Ok)
        return false;
    return wxLaunchDefaultBrowser(FromDocumentText(address));
}
