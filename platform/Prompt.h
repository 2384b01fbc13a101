#pragma once
// Message boxes. The GUI shows wx dialogs; the hidden batch modes show nothing and take
// fixed answers; tests script the answers and record what was asked.
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

enum class PromptIcon { None, Stop, Warning, Information, Question };
enum class PromptButtons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel };
enum class PromptAnswer { Ok, Cancel, Yes, No, Retry };

class Prompt {
public:
    virtual ~Prompt() = default;
    virtual PromptAnswer Show(std::string_view text, std::string_view title, PromptIcon icon,
                              PromptButtons buttons) = 0;
    // A message with an OK button.
    void Message(std::string_view text, std::string_view title, PromptIcon icon) {
        Show(text, title, icon, PromptButtons::Ok);
    }
};

// No window: every question takes the given default answer (Ok, Yes, or the first button).
class SilentPrompt : public Prompt {
public:
    PromptAnswer Show(std::string_view, std::string_view, PromptIcon, PromptButtons buttons) override;
};

// Records every message and answers from a script; an empty script answers as SilentPrompt.
class RecordingPrompt : public Prompt {
public:
    struct Shown {
        std::string text, title;
        PromptIcon icon;
        PromptButtons buttons;
    };
    PromptAnswer Show(std::string_view text, std::string_view title, PromptIcon icon,
                      PromptButtons buttons) override;
    void Answer(PromptAnswer a) { m_script.push_back(a); }
    std::vector<Shown> shown;

private:
    std::deque<PromptAnswer> m_script;
};

} // namespace kv
