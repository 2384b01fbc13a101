/*
 * Answers prompts without a window: RecordingPrompt notes each message, then takes the next
 * scripted answer or, once the script has run out, the fixed one of SilentPrompt.
 */
#include "platform/Prompt.h"

namespace kv {

PromptAnswer SilentPrompt::Show(std::string_view, std::string_view, PromptIcon, PromptButtons buttons) {
    switch (buttons) {
    case PromptButtons::YesNo:
    case PromptButtons::YesNoCancel: return PromptAnswer::Yes;
    case PromptButtons::RetryCancel: return PromptAnswer::Cancel;
    // Ok and OkCancel both land here, so OkCancel is confirmed.
    default: return PromptAnswer::Ok;
    }
}

PromptAnswer RecordingPrompt::Show(std::string_view text, std::string_view title, PromptIcon icon,
                                   PromptButtons buttons) {
    shown.push_back({std::string(text), std::string(title), icon, buttons});
    if (m_script.empty()) return SilentPrompt().Show(text, title, icon, buttons);
    PromptAnswer a = m_script.front();
    m_script.pop_front();
    return a;
}

} // namespace kv
