/*
 * Builds one table per module from export name to function address and hands it to a StaticModule
 * that the caller owns. The names are plain strings, so the compiler does not notice when one
 * differs from the function beside it. Taking the addresses also means this program must be linked
 * with both modules' code.
 */
#include "libs/InProcessModules.h"

#include "libs/pathkit/pathkit_api.h"
#include "libs/tagops/tagops_api.h"

namespace {

// The signature is lost here, so a caller must cast the pointer back to the function's exact type
// before calling it.
template <class F>
void* Symbol(F* f) {
    // C++ leaves this cast to the platform; POSIX needs it for dlsym.
    return reinterpret_cast<void*>(f);
}

} // namespace

std::unique_ptr<SymbolSource> InProcessPathkit() {
    return std::make_unique<StaticModule>(std::map<std::string, void*, std::less<>>{
        {"ReadRegistryString", Symbol(&ReadRegistryString)},
        {"WriteRegistryString", Symbol(&WriteRegistryString)},
        {"WriteRegistryValue", Symbol(&WriteRegistryValue)},
        {"KVRegFolder", Symbol(&KVRegFolder)},
        {"KVGetUserSettings", Symbol(&KVGetUserSettings)},
        {"GetIniPath", Symbol(&GetIniPath)},
        {"GetKDAXPath", Symbol(&GetKDAXPath)},
        {"GetSupRefPath", Symbol(&GetSupRefPath)},
        {"GenSuppNoMstr", Symbol(&GenSuppNoMstr)},
        {"KVMakePath", Symbol(&KVMakePath)},
        {"IsValid2004SectionName", Symbol(&IsValid2004SectionName)},
        {"KVJobDefaultMaster", Symbol(&KVJobDefaultMaster)},
        {"KVSetSameFileTime", Symbol(&KVSetSameFileTime)},
        {"ReadPrntCnfg", Symbol(&ReadPrntCnfg)},
    });
}

std::unique_ptr<SymbolSource> InProcessTagops() {
    return std::make_unique<StaticModule>(std::map<std::string, void*, std::less<>>{
        {"StripTags", Symbol(&StripTags)},
        {"StripTagsAndNormalize", Symbol(&StripTagsAndNormalize)},
        {"StripThisTag", Symbol(&StripThisTag)},
        {"RemoveTagLeaveText", Symbol(&RemoveTagLeaveText)},
        {"TrimWS", Symbol(&TrimWS)},
        {"ConvertXMLEntities", Symbol(&ConvertXMLEntities)},
        {"GetWord", Symbol(&GetWord)},
        {"ProcCopySection", Symbol(&ProcCopySection)},
        {"GenPullTable", Symbol(&GenPullTable)},
    });
}
