#include "app/WxText.h"

#include <optional>

#include <wx/strconv.h>

#include "platform/Cp1252.h"

// The code page's own table, not the toolkit's converter: the system's iconv refuses
// the bytes that windows-1252 leaves undefined.
wxString FromDocumentText(std::string_view bytes) {
    std::wstring wide;
    wide.reserve(bytes.size());
    for (char c : bytes) wide += static_cast<wchar_t>(kv::Cp1252ToUnicode(static_cast<unsigned char>(c)));
    return wxString(wide);
}

std::string ToDocumentText(const wxString& text) {
    // Characters the code page lacks become '?'.
    std::string out;
    out.reserve(text.length());
    for (wxUniChar c : text) {
        const std::optional<unsigned char> b = kv::UnicodeToCp1252(static_cast<char32_t>(c.GetValue()));
        out += b ? static_cast<char>(*b) : '?';
    }
    return out;
}

wxString FromFileName(std::string_view path) {
    wxString out(path.data(), *wxConvFileName, path.size());
    // A name that is not in the file-name encoding still shows.
    if (out.empty() && !path.empty()) out = wxString(path.data(), wxConvISO8859_1, path.size());
    return out;
}

std::string ToFileName(const wxString& path) {
    const wxCharBuffer buffer = path.mb_str(*wxConvFileName);
    if (!buffer.data()) return std::string(path.utf8_str());
    return std::string(buffer.data(), buffer.length());
}
