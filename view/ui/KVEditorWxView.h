#pragma once
// The framework's view of one document: a thin wxView and its canvas window around the
// view logic (CKVEditorView), which owns the switches, the device and the layout. The
// application sets the two factories once: the child frame a view lives in and the
// core document behind a framework document.
#include <functional>
#include <memory>

#include <wx/docview.h>
#include <wx/scrolwin.h>

#include "view/CKVEditorView.h"

class CKVEditorDoc;
class KVEditorCanvas;

class KVEditorWxView : public wxView {
public:
    using FrameFactory = std::function<wxWindow*(wxDocument*, wxView*)>;
    using CoreAccess = std::function<CKVEditorDoc*(wxDocument*)>;
    // showFrame: whether a new view's frame is shown (not in the hidden batch modes).
    static void SetFactories(FrameFactory frames, CoreAccess cores, std::function<bool()> showFrame);

    KVEditorWxView();
    ~KVEditorWxView() override;

    // Makes the frame and canvas and runs the initial update; false (frame gone) when
    // the document cannot be shown.
    bool OnCreate(wxDocument* doc, long flags) override;
    void OnDraw(wxDC* dc) override;
    void OnUpdate(wxView* sender, wxObject* hint) override;
    bool OnClose(bool deleteWindow) override;

    CKVEditorView& Core() { return *m_core; }
    // The idle pass's background layout; true when it did some.
    bool IdleWork() { return m_core->IdleLayoutStep(); }

private:
    std::unique_ptr<CKVEditorView> m_core;
    KVEditorCanvas* m_canvas = nullptr;   // owned by its frame
};

// The window the view draws in; it makes the view's devices and keeps its scroll
// range.
class KVEditorCanvas : public wxScrolledWindow, public ViewHost {
public:
    KVEditorCanvas(wxWindow* parent, KVEditorWxView& view);

    std::unique_ptr<kv::TextDevice> CreateDevice(int zoomedResolution) override;
    void SetVerticalScrollRange(int max) override;
    void InvalidateView(bool erase) override;
    void InvalidateRect(const kv::DeviceRect& rect, bool erase) override;
    void UpdateNow() override;
    void AfterFirstPaint() override;
    // The view is going; the window may outlive it until its frame is destroyed.
    void Detach() { m_view = nullptr; }

private:
    void OnPaint(wxPaintEvent& event);
    void OnSize(wxSizeEvent& event);
    void UpdateVirtualSize();
    // Layout units to pixels of the window and back, at the view's zoom.
    double Scale() const;
    // For the GUI tests (KV_TEST_SCREENSHOT): the window's pixels as a PNG and the line
    // records beside it, once, after the first paint.
    void WriteTestScreenshot();

    KVEditorWxView* m_view;
};
