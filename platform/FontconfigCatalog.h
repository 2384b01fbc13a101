#pragma once
// The installed outline faces as fontconfig lists them. A Windows face name that the
// INI files use ("Courier New", "Arial", "Times New Roman") is answered through
// fontconfig's matching, which maps it onto a metric-compatible face (Liberation Mono,
// Sans, Serif); a name that fontconfig only answers with its general fallback counts as
// unknown.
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
    std::string m_fallbackFamily;   // what fontconfig gives for a face it does not know
};

} // namespace kv
