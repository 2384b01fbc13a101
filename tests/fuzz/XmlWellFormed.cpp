/*
 * Runs expat once over the complete input and turns the outcome into a message, empty on success.
 * During the parse expat calls back: OnDeclaration records the declared encoding in a local
 * Declaration, and UnknownEncoding supplies the byte table. Syntax errors are returned first; the
 * declaration is judged only after a parse that succeeded.
 */
#include "XmlWellFormed.h"

#include <expat.h>

#include <memory>

namespace {

// Expat knows no windows-1252; its five undefined bytes stay errors, as in other parsers.
constexpr int kUndefined = -1;
// Indexed by byte minus 0x80: byte 0x80 gives entry 0, U+20AC, while 0x81 gives -1, which expat
// rejects.
constexpr int kCp1252High[32] = {
    0x20AC, kUndefined, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, kUndefined, 0x017D, kUndefined,
    kUndefined, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, kUndefined, 0x017E, 0x0178};

// Both names must end together, so a mere prefix such as "windows-125" does not match.
bool SameNameIgnoringCase(const XML_Char* a, std::string_view b) {
    std::size_t i = 0;
    for (; a[i] && i < b.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return !a[i] && i == b.size();
}

int XMLCALL UnknownEncoding(void*, const XML_Char* name, XML_Encoding* info) {
    if (!SameNameIgnoringCase(name, "windows-1252")) return XML_STATUS_ERROR;
    for (int b = 0; b < 256; ++b) info->map[b] = b;
    // Only 0x80 to 0x9F differ from the identity map filled in above.
    for (int b = 0x80; b < 0xA0; ++b) info->map[b] = kCp1252High[b - 0x80];
    info->data = nullptr;
    info->convert = nullptr;
    info->release = nullptr;
    return XML_STATUS_OK;
}

struct Declaration {
    bool seen = false;
    std::string encoding;
};

void XMLCALL OnDeclaration(void* data, const XML_Char*, const XML_Char* encoding, int) {
    auto* d = static_cast<Declaration*>(data);
    d->seen = true;
    // Expat passes null when the declaration names no encoding; the empty string then fails the
    // final comparison.
    d->encoding = encoding ? encoding : "";
}

struct ParserFree {
    void operator()(XML_Parser p) const { XML_ParserFree(p); }
};

} // namespace

std::string XmlWellFormedError(std::string_view bytes) {
    std::unique_ptr<XML_ParserStruct, ParserFree> parser(XML_ParserCreate(nullptr));
    if (!parser) return "no parser";
    Declaration declaration;
    XML_SetUserData(parser.get(), &declaration);
    XML_SetXmlDeclHandler(parser.get(), OnDeclaration);
    XML_SetUnknownEncodingHandler(parser.get(), UnknownEncoding, nullptr);
    const int size = static_cast<int>(bytes.size());
    // The last argument marks the input as final, so empty or truncated bytes are errors.
    if (XML_Parse(parser.get(), bytes.data(), size, 1) != XML_STATUS_OK) {
        return std::string(XML_ErrorString(XML_GetErrorCode(parser.get()))) + " at line " +
               std::to_string(XML_GetCurrentLineNumber(parser.get())) + ", column " +
               std::to_string(XML_GetCurrentColumnNumber(parser.get()));
    }
    if (!declaration.seen) return "no XML declaration";
    // A document declared as UTF-8 can parse without error and is still refused here.
    if (!SameNameIgnoringCase(declaration.encoding.c_str(), "windows-1252"))
        return "declared encoding " + declaration.encoding;
    return {};
}
