#pragma once
// The tags bar: one button per insertable tag, each shown or hidden and with or
// without a separator before it, then a separator and the "Customize Tags Bar" button.
// The toolkit's toolbars cannot hide a button, so the bar is rebuilt from its layout
// whenever that changes.
#include <vector>

#include <wx/toolbar.h>

#include "shell/FrameLayout.h"

class CCustTool : public wxToolBar {
public:
    explicit CCustTool(wxWindow* parent);

    const std::vector<TagButtonState>& ButtonLayout() const { return m_layout; }
    void SetButtonLayout(std::vector<TagButtonState> layout);
    // Adds a separator before the button, or removes it when removal is allowed; the
    // first button never has one.
    void ToggleSeparatorBefore(int id, bool removalAllowed);
    void ToggleButton(int id);

private:
    void Rebuild();
    TagButtonState* Find(int id);

    std::vector<TagButtonState> m_layout;
};
