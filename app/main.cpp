// Program entry. The editor window is not built yet; the program says so and names the
// file it was asked to open.
#include <wx/string.h>
#include <wx/version.h>

#include <cstdio>

int main(int argc, char** argv) {
    const char* file = argc > 1 ? argv[1] : "(none)";
    std::printf("Korvane Editor: the editor window is not there yet (wxWidgets %s).\n"
                "File asked for: %s\n",
                static_cast<const char*>(wxString(wxVERSION_NUM_DOT_STRING).utf8_str()), file);
    return 0;
}
