#pragma once
// Conversions at the edge between the core's bytes and wx strings: document text and
// messages are windows-1252, file names are the file system's bytes.
#include <string>
#include <string_view>

#include <wx/string.h>

wxString FromDocumentText(std::string_view bytes);
std::string ToDocumentText(const wxString& text);
wxString FromFileName(std::string_view path);
std::string ToFileName(const wxString& path);
