#pragma once
// Message boxes as wx dialogs. The owner is the main window once it is shown, else
// none.
#include "platform/Prompt.h"

class WxPrompt : public kv::Prompt {
public:
    kv::PromptAnswer Show(std::string_view text, std::string_view title, kv::PromptIcon icon,
                          kv::PromptButtons buttons) override;
};
