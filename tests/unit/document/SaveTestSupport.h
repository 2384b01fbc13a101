#pragma once
// A stand-in view for the writer and the save (fixed-metric device, recorded calls),
// and small helpers to open, write and read documents in tests.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DocumentTestEnv.h"
#include "document/CKVEditorDoc.h"
#include "document/DocumentWriter.h"
#include "document/SaveHooks.h"
#include "platform/AtomicFile.h"
#include "platform/FixedMetricDevice.h"

class FakeSaveView : public SaveViewHooks {
public:
    FakeSaveView() {
        settings.leftMarginX = 10;
        settings.rightEdge = 300;
    }
    WriterViewSettings WriterSettings() const override { return settings; }
    kv::TextDevice* AcquireDevice() override {
        ++users;
        ++acquired;
        return &device;
    }
    void ReleaseDevice() override { --users; }
    void SetWaitCursor(bool on) override { waitCount += on ? 1 : -1; }
    void EnableGridPainting(bool enable) override { calls.push_back(enable ? "grids on" : "grids off"); }
    void ApplyViewOptions(const std::vector<unsigned char>* flags) override {
        calls.push_back(flags ? "apply with flags" : "apply");
        if (flags) lastFlags = *flags;
    }
    void SyncStyleTableWithView() override { calls.push_back("sync"); }

    WriterViewSettings settings;
    kv::FixedMetricDevice device;
    int users = 0;
    int acquired = 0;
    int waitCount = 0;
    std::vector<std::string> calls;
    std::vector<unsigned char> lastFlags;
};

inline std::string ReadBytes(const std::string& path) {
    std::string bytes;
    kv::ReadWholeFile(path, bytes);
    return bytes;
}

// The document written to memory as a save would write it (new header, whole text).
inline std::string WriteToString(CKVEditorDoc& doc) {
    StringTarget target;
    const DocumentWriteOutcome outcome = doc.WriteDocument(target, 0, 0);
    EXPECT_TRUE(outcome.ok) << outcome.error;
    return target.bytes;
}

inline const std::string kSectionHeader = "<!DOCTYPE SEC SYSTEM \"SECTION.INI\">";
