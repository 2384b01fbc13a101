/*
 * Renders a TSGMLBuffer in two independent passes, one following the entry list from head and one
 * scanning the bytes and decoding markers, so a test can see where list and text disagree.
 */
#include "DumpDocument.h"

#include "document/StackEntry.h"
#include "document/TSGMLBuffer.h"

std::string DumpEntries(const TSGMLBuffer& doc) {
    std::string out;
    for (const StackEntry* e = doc.head; e; e = e->next) {
        out += e->IsEndTag() ? "/" : "";
        out += e->GetName();
        out += " parent=";
        out += e->parent ? e->parent->GetName() : "-";
        if (e->partner) out += " partner";
        out += '\n';
    }
    return out;
}

std::string DumpText(const TSGMLBuffer& doc) {
    std::string out;
    const long n = doc.Length();
    for (long i = 0; i < n; ++i) {
        const char c = doc.At(i);
        if (c == 2 || c == 3) {
            const StackEntry* e = doc.IsMarkerAt(i) ? doc.DecodeTagMarker(i) : nullptr;
            if (e) {
                out += e->IsEndTag() ? "[/" : "[";
                out += e->GetName();
                out += "]";
                // A marker takes 10 bytes: 9 are skipped here and the loop's ++i takes the last.
                i += 9;
            } else {
                // Only this byte is used up, so the bytes behind it are dumped as ordinary text.
                out += "[?]";
            }
            continue;
        }
        // Unsigned, so bytes from 128 up are copied and not taken for control codes. 31 becomes
        // {x1F}: 31 >> 4 is 1, 31 & 15 is 15.
        const auto u = static_cast<unsigned char>(c);
        if (u == 20) out += "{BR}";
        else if (u == 19) out += "{TAB}";
        else if (u == 5) out += "{ROW}";
        else if (u < 32) {
            constexpr const char* kHex = "0123456789ABCDEF";
            out += "{x";
            out += kHex[u >> 4];
            out += kHex[u & 15];
            out += '}';
        } else {
            out += c;
        }
    }
    return out;
}

std::string DumpDocument(const TSGMLBuffer& doc) { return DumpEntries(doc) + "--\n" + DumpText(doc); }
