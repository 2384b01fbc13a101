// A document opened from arbitrary bytes, saved, opened again and saved again, as the
// hidden save (/s) does it. The first input byte chooses the setting:
//   bits 0-1  header put before the bytes: 0 none (the bytes bring their own),
//             1 document type, 2 XML declaration and root start tag, 3 XML declaration
//   bits 2-3  kind: 0 and 3 section, 1 document, 2 other
//   bit 4     saved in the XML form
//   bit 5     shown in a view (fixed-metric device, text line breaks written)
//   bit 6     an include file: the bytes after the first NUL are inc.sec beside the document
//   bit 7     empty and white elements kept
// Properties: nothing crashes; a saved file opens again; saving that gives the same
// bytes (the document's file and its include file); an XML-form file is well-formed.
#include <dirent.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "TestSupport.h"
#include "XmlWellFormed.h"
#include "document/CKVEditorDoc.h"
#include "document/DocumentWriter.h"
#include "document/StackEntry.h"
#include "platform/AtomicFile.h"
#include "platform/FixedMetricDevice.h"
#include "platform/FontCatalog.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/Prompt.h"
#include "shell/AppIni.h"
#include "shell/ProgramSettings.h"
#include "shell/Services.h"
#include "view/CKVEditorView.h"

namespace {

struct Kind {
    const char* kind;
    const char* iniName;
    const char* extension;
};
constexpr Kind kKinds[] = {{"SEC", "SECTION.INI", ".sec"},
                           {"DOC", "DOCUMENT.INI", ".doc"},
                           {"OTH", "OTHER.INI", ".oth"},
                           {"SEC", "SECTION.INI", ".sec"}};
constexpr std::string_view kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"windows-1252\"?>";
constexpr std::string_view kIncludeName = "inc.sec";

class FixedHost : public ViewHost {
public:
    std::unique_ptr<kv::TextDevice> CreateDevice(int zoomedResolution) override {
        return std::make_unique<kv::FixedMetricDevice>(60, 96, zoomedResolution / 96.0);
    }
};

std::string ReadBytes(const std::string& path) {
    std::string bytes;
    if (!kv::ReadWholeFile(path, bytes)) return {};
    return bytes;
}

std::map<std::string, std::string> FolderFiles(const std::string& folder) {
    std::map<std::string, std::string> files;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") files.emplace(name, folder + "/" + name);
        }
        ::closedir(d);
    }
    return files;
}

// The services of a hidden batch run, in a user home of their own. The tag-definition
// files of the three kinds are written once; whatever an input adds to or changes in the
// INI folder is undone after it, so that every input runs alike.
// A document with its view, the view let go first.
struct Opened {
    FixedHost host;
    std::unique_ptr<CKVEditorDoc> doc;
    std::unique_ptr<CKVEditorView> view;
    ~Opened() {
        view.reset();
        doc.reset();
    }
};

std::unique_ptr<Opened> Open(const std::string& path, const Kind& kind, bool withView) {
    auto opened = std::make_unique<Opened>();
    opened->doc = std::make_unique<CKVEditorDoc>();
    opened->doc->SetTemplateExtension(kind.extension);
    if (!opened->doc->OnOpenDocument(path)) return nullptr;
    if (withView) {
        opened->view = std::make_unique<CKVEditorView>(&opened->host);
        if (!opened->view->OnInitialUpdate(*opened->doc)) return nullptr;
    }
    return opened;
}

struct Environment {
    Environment() : ini(nullptr), fonts(kv::FixedFontCatalog::Standard()) {
        ini.SetIniFolder(iniDir.Path());
        CoreServices s;
        s.ini = &ini;
        s.fonts = fonts.get();
        s.prompt = &prompt;
        s.program = &program;
        s.switches = &switches;
        scope = std::make_unique<ScopedServices>(s);
        switches.batchSave = true;
        switches.hidden = true;
        program.validate = false;
        // A document of each kind shown once writes its tag-definition file and the
        // view's settings into it.
        {
            TempDir warm;
            for (const Kind& k : kKinds) {
                const std::string root = k.kind;
                const std::string path = warm.Write(std::string("warm") + k.extension,
                                                    DocumentWriter::DocumentTypeHeader(k.kind, k.iniName) + "<" +
                                                        root + "><TXT>x</TXT></" + root + ">");
                FuzzRequire(Open(path, k, true) != nullptr, "a plain document opens", path);
            }
        }
        pristine = FolderFiles(iniDir.Path());
        for (auto& [name, path] : pristine) path = ReadBytes(path);
    }

    void Restore() {
        bool changed = false;
        for (const auto& [name, path] : FolderFiles(iniDir.Path())) {
            auto it = pristine.find(name);
            if (it == pristine.end()) {
                ::unlink(path.c_str());
                changed = true;
            } else if (ReadBytes(path) != it->second) {
                kv::ReplaceFileContents(path, it->second);
                changed = true;
            }
        }
        for (const auto& [name, bytes] : pristine) {
            if (!kv::FileExists(iniDir.File(name))) {
                kv::ReplaceFileContents(iniDir.File(name), bytes);
                changed = true;
            }
        }
        if (changed) kv::IniFile::ClearCache();
        // The user's own settings folder starts empty for every input.
        std::error_code ec;
        std::filesystem::remove_all(home.ConfigDir(), ec);
    }

    ScopedUserHome home;
    TempDir iniDir;
    AppIni ini;
    std::unique_ptr<kv::FixedFontCatalog> fonts;
    kv::SilentPrompt prompt;
    ProgramSettings program;
    SwitchFlags switches;
    std::unique_ptr<ScopedServices> scope;
    std::map<std::string, std::string> pristine;   // name -> bytes
};

Environment& Env() {
    static Environment env;
    return env;
}

struct Saved {
    std::string main;
    std::string include;   // empty when there is none
};

Saved Files(const std::string& path, const std::string& includePath) {
    return {ReadBytes(path), kv::FileExists(includePath) ? ReadBytes(includePath) : std::string()};
}

std::string WithoutLineEnds(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
            ++i;
            continue;
        }
        out += bytes[i];
    }
    return out;
}

void RequireWellFormed(const std::string& bytes, std::string_view which) {
    if (bytes.rfind("<?xml", 0) != 0) return;
    // A table's workbook block is kept as it was read and written back unchanged until
    // the table model reads it; what it holds is not this writer's to make well-formed.
    if (bytes.find("<WBK") != std::string::npos) return;
    const std::string error = XmlWellFormedError(bytes);
    FuzzRequire(error.empty(), std::string("an XML-form save is well-formed: ").append(which), error + "\n" + bytes);
}

void Run(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return;
    Environment& env = Env();
    const unsigned flags = data[0];
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const Kind& kind = kKinds[(flags >> 2) & 3];
    const bool withView = flags & 0x20;
    std::string_view body = rest, include;
    const bool hasInclude = flags & 0x40;
    if (hasInclude) {
        const std::size_t nul = rest.find('\0');
        if (nul != std::string_view::npos) {
            body = rest.substr(0, nul);
            include = rest.substr(nul + 1);
        }
    }

    std::string bytes;
    switch (flags & 3) {
    case 1: bytes = DocumentWriter::DocumentTypeHeader(kind.kind, kind.iniName); break;
    case 2: bytes = std::string(kXmlDeclaration) + DocumentWriter::XmlRootStartTag(kind.kind); break;
    case 3: bytes = kXmlDeclaration; break;
    default: break;
    }
    bytes += body;

    env.program = ProgramSettings();
    env.program.validate = false;
    env.program.useXmlFormat = flags & 0x10;
    env.program.addTextLineBreaks = withView;
    env.program.stripEmptyWhite = !(flags & 0x80);
    DocumentWriter::ResetRunCache();
    StackEntry::ResetRevisionStyleCache();

    TempDir work;
    const std::string path = work.Write(std::string("doc") + kind.extension, bytes);
    const std::string includePath = work.File(kIncludeName);
    if (hasInclude) work.Write(kIncludeName, include);

    Saved first;
    {
        auto opened = Open(path, kind, withView);
        if (!opened) return;
        if (!opened->doc->OnSaveDocument(path)) return;
        first = Files(path, includePath);
    }
    RequireWellFormed(first.main, "the document");
    // An include file that was not read stays as the input gave it.
    if (first.include != include) RequireWellFormed(first.include, kIncludeName);

    Saved second;
    {
        auto opened = Open(path, kind, withView);
        FuzzRequire(opened != nullptr, "the saved file opens", first.main);
        FuzzRequire(opened->doc->OnSaveDocument(path), "the reopened file saves", first.main);
        second = Files(path, includePath);
    }
    // With line breaks on, the writer puts CR LF where the text wraps as laid out now;
    // reading joins the lines again, so only the text between them has to agree.
    auto compared = [&](const std::string& bytes) { return withView ? WithoutLineEnds(bytes) : bytes; };
    FuzzRequire(compared(second.main) == compared(first.main), "the second save equals the first",
                "first:\n" + first.main + "\nsecond:\n" + second.main);
    FuzzRequire(compared(second.include) == compared(first.include),
                "the second save of the include file equals the first",
                "first:\n" + first.include + "\nsecond:\n" + second.include);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    UsePrivateTempFolder();
    Env();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Run(data, size);
    Env().Restore();
    return 0;
}
