// The reference-list reader on a file of arbitrary bytes. Properties: nothing crashes;
// every organisation read is found by its name, and every key by its identifier, both
// in its organisation and across the list. A name or identifier of control bytes only
// is stored empty; lookups of the empty text find nothing by design.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzCheck.h"
#include "TestSupport.h"
#include "libs/InProcessModules.h"
#include "references/KvRef.h"
#include "shell/TextLibrary.h"

namespace {

TextLibrary& Text() {
    static const std::unique_ptr<TextLibrary> text = [] {
        auto t = std::make_unique<TextLibrary>(InProcessTagops());
        t->ResolveAll();
        return t;
    }();
    return *text;
}

void Run(const std::uint8_t* data, std::size_t size) {
    TempDir dir;
    const std::string path = dir.Write("list.ref", std::string_view(reinterpret_cast<const char*>(data), size));
    const KvRef list(path, 300, true, 2, &Text());
    for (const ORGRECORD& org : list.Organisations()) {
        if (!org.name || org.name->empty()) continue;
        const ORGRECORD* found = list.FindOrg(*org.name);
        FuzzRequire(found && CompareTextNoCase(*found->name, *org.name) == 0, "an organisation is found by its name",
                    *org.name);
        for (const KEYRECORD& key : org.keys) {
            if (!key.RID || key.RID->empty()) continue;
            int inOrg = 0;
            const KEYRECORD* own = org.FindKey(*key.RID, &inOrg);
            FuzzRequire(own && inOrg >= 1 && CompareTextNoCase(*own->RID, *key.RID) == 0,
                        "a key is found in its organisation", *key.RID);
            int total = 0;
            const ORGRECORD* where = nullptr;
            FuzzRequire(list.FindRid(*key.RID, &where, &total, 0, true) && where && total >= inOrg,
                        "a key is found across the list", *key.RID);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    UsePrivateTempFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Run(data, size);
    return 0;
}
