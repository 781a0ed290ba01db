#pragma once
// The plug-in's editor: answers the host's size question from the project's panel size, and
// between open and close shows the main container's panel in a view window that is a child
// of the host's window. Open moves the instance list's idle timer onto the opening thread.
// The instance's message boxes are shown over the panel in a notice (dlg_message_notice):
// those raised before the editor opened when it opens, later ones at the next idle.
//
// Host GUI thread only.

#include <memory>

#include "panel/CTessaLoomViewBase.h"
#include "platform/vst2/AEffEditor.h"

class TlVst;
class CMyView;
class dlg_message_notice;
class CTessaLoomDocBase;

// The editor's view: knows the document it shows, for the panel's about text and about box.
class tl_vst_editor_view : public CTessaLoomViewVST {
public:
    CTessaLoomDocBase* document = nullptr;  // not owned
};

class tl_vst_editor : public AEffEditor {
public:
    explicit tl_vst_editor(TlVst* effect);
    ~tl_vst_editor() override;

    bool getRect(ERect** rect) override;
    bool open(void* parent) override;
    void close() override;
    void idle() override;
    // Keys the host sends through the dispatcher: the panel takes them as keys that reach its
    // window (see Screen::HostKeyEvent), and answers whether it did.
    bool keyDown(std::int32_t character, std::int32_t key, std::int32_t modifiers) override;
    bool keyUp(std::int32_t character, std::int32_t key, std::int32_t modifiers) override;

    bool IsOpen() const { return open_; }
    // Whether a mouse button is held on the panel (a window of it has the mouse capture).
    bool MouseHeld() const;
    tl_vst_editor_view& View() { return view_; }

    // The editor's size when the project gives none: the panel's extent (a panel without
    // objects gets kEmptyPanelWidth by kEmptyPanelHeight).
    static constexpr int kEmptyPanelWidth = 400;
    static constexpr int kEmptyPanelHeight = 300;
    // A panel smaller than this (a few small objects) is shown in an editor of this size.
    static constexpr int kSmallestWidth = 200;
    static constexpr int kSmallestHeight = 120;

private:
    // Builds the main container's panel into the view (inside a scrolling window when it is
    // larger than the editor); answers the panel's extent.
    SIZE build_panel();
    void size_from_panel();
    bool host_key(bool down, std::int32_t character, std::int32_t key, std::int32_t modifiers);
    // Shows the instance's message boxes not yet shown: in the open notice when there is
    // one, else in a new one over the editor.
    void show_notices();

    bool size_from_extent_ = false;
    ERect rect_{};
    bool open_ = false;
    tl_vst_editor_view view_;
    CMyView* panel_ = nullptr;  // the main container's panel while built (owned by the view)
    platform::window::Window* host_window_ = nullptr;
    TlVst* effect_ = nullptr;
    std::shared_ptr<dlg_message_notice*> notice_;  // the open notice (null inside once gone)
};
