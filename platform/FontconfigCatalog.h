#pragma once
// The installed outline faces as fontconfig lists them. A Windows face name that the
// INI files use ("Courier New", "Arial", "Times New Roman") is answered through
// fontconfig's substitution rules, which map it onto a metric-compatible face
// (Liberation Mono, Sans, Serif); a name that the rules give only the general fallback
// counts as unknown.
#include "platform/FontCatalog.h"

namespace kv {

class FontconfigCatalog : public FontCatalog {
public:
    FontconfigCatalog();
    const std::vector<FontDescription>& Faces() const override { return m_faces; }

protected:
    std::string Substitute(std::string_view name) const override;

private:
    std::vector<FontDescription> m_faces;
    // The families fontconfig's rules add to a name they do not know, in order.
    std::vector<std::string> m_fallbackFamilies;
};

} // namespace kv
