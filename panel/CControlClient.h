#pragma once
// CControlClient: a plain child window of our window layer that is also a visual object. It
// handles no window message itself.
//
// CControlClient_vst2: the window that shows a hosted plug-in's own editor inside a panel. Its
// size is the editor's; attaching makes its window and, over it, a native window of the
// backend (a real X child window) that becomes the editor's parent; the editor closes with the
// object. Many editors know their size only once open, and some change it later
// (audioMasterSizeWindow): the size is asked again after opening and each request is
// followed on the GUI thread's next turn (a plug-in may ask from a thread of its own), the
// panel around it laid out again (its scroll range included). Without a native window (the
// headless screen) or a window to go into, the editor stays closed and the object detached.
//
// GUI thread only, except the size requests.

#include <memory>

#include "panel/CWndOb.h"
#include "platform/window/Window.h"

class HostedVstPlugin;

class CControlClient : public platform::window::Window, public CWndOb {
public:
    CControlClient() = default;
};

class CControlClient_vst2 : public CControlClient {
public:
    // `plugin` is not owned and must outlive the object.
    explicit CControlClient_vst2(HostedVstPlugin* plugin);
    ~CControlClient_vst2() override;

    bool WantsMouse() override { return true; }
    SIZE CalcLayout(int max_width, int max_height) override;
    void Attach() override;
    void Detach() override;

    // The native window the editor lives in (null while there is none).
    void* NativeHandle() const { return native_; }

private:
    void CloseEditor();
    // The editor now has this size (0, 0: ask the plug-in): the window and the panel follow.
    bool FollowEditorSize(int width, int height);

    HostedVstPlugin* plugin_;
    void* native_ = nullptr;
    bool editor_open_ = false;
    // The size the plug-in asked for last (0 while it has asked for none).
    SIZE asked_{0, 0};
    // Size requests find the object through this while it lives.
    std::shared_ptr<CControlClient_vst2*> self_;
};
