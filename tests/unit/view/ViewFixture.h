#pragma once
// A document built from markup and shown in a view whose device has fixed metrics:
// 10-point Courier is 6 units a character and 12 units a line; the page is the
// fallback page (width 612 less the section's inch margins: 468).
#include <memory>
#include <string>
#include <vector>

#include "../document/EditFixture.h"
#include "platform/FixedMetricDevice.h"
#include "view/CKVEditorView.h"

class FixedHost : public ViewHost {
public:
    std::unique_ptr<kv::TextDevice> CreateDevice(int zoomedResolution) override {
        ++created;
        if (failDevice) return nullptr;
        return std::make_unique<kv::FixedMetricDevice>(60, 96, zoomedResolution / 96.0);
    }
    int created = 0;
    bool failDevice = false;
};

class ViewFixture : public EditFixture {
protected:
    void SetUp() override {
        EditFixture::SetUp();
        doc.m_szIniName = "SECTION.INI";
    }
    // Builds the document and binds the view (laying it out whole).
    void Open(std::string_view markup) {
        Build(markup);
        ASSERT_TRUE(view.OnInitialUpdate(doc));
    }
    // The text of each laid-out line, tag markers left out.
    std::vector<std::string> LineTexts() const {
        std::vector<std::string> out;
        const LayoutLineTable& t = view.Lines();
        long start = 0;
        for (long i = 0; i < t.LaidOutLines(); ++i) {
            std::string line;
            for (long p = start; p < t[i].endOffset; ++p) {
                if (doc.IsMarkerAt(p)) p += 9;
                else line += doc.At(p);
            }
            out.push_back(line);
            start = t[i].endOffset;
        }
        return out;
    }
    std::vector<LayoutLine> Records() const {
        std::vector<LayoutLine> out;
        for (long i = 0; i < view.Lines().LaidOutLines(); ++i) out.push_back(view.Lines()[i]);
        return out;
    }

    // The first record where two tables differ, field by field; empty when equal.
    static std::string FirstDifference(const std::vector<LayoutLine>& a, const std::vector<LayoutLine>& b) {
        if (a.size() != b.size()) return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (a[i] == b[i]) continue;
            auto line = [](const LayoutLine& r) {
                return "end " + std::to_string(r.endOffset) + " height " + std::to_string(r.height) + " indent " +
                       std::to_string(r.indent) + " free " + std::to_string(r.freeWidth) + " just " +
                       std::to_string(r.justification) + " break " + std::to_string(r.pageBreak) + " flags " +
                       std::to_string(r.noteMark) + std::to_string(r.linkFlag) + std::to_string(r.tailoringFlag) +
                       std::to_string(r.referenceFlag) + " second " + std::to_string(r.secondOffset) + " page " +
                       std::to_string(r.pageNumber) + " row " + std::to_string(r.row) + " table row " +
                       std::to_string(r.tableRow) + (r.entry == nullptr ? " no entry" : "");
            };
            return "line " + std::to_string(i) + ": " + line(a[i]) + " / " + line(b[i]);
        }
        return {};
    }

    FixedHost host;
    CKVEditorView view{&host};
};
