#include "app/WxText.h"

#include <wx/strconv.h>

namespace {

wxCSConv& Cp1252() {
    static wxCSConv conv(wxFONTENCODING_CP1252);
    return conv;
}

} // namespace

wxString FromDocumentText(std::string_view bytes) {
    return wxString(bytes.data(), Cp1252(), bytes.size());
}

std::string ToDocumentText(const wxString& text) {
    const wxCharBuffer buffer = text.mb_str(Cp1252());
    if (buffer.data()) return std::string(buffer.data(), buffer.length());
    // Characters the code page lacks become '?'.
    std::string out;
    for (wxUniChar c : text) {
        const wxString one(c);
        const wxCharBuffer b = one.mb_str(Cp1252());
        out += (b.data() && b.length() == 1) ? b.data()[0] : '?';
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
