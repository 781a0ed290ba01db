#pragma once
// The plug-in's editor: answers the host's size question from the project's panel size and
// follows open and close. The panel view that fills the window comes with the panel code;
// until then open and close only track the host's parent window and move the idle timer.
//
// Host GUI thread only.

#include "platform/vst2/AEffEditor.h"

class TlVst;

class tl_vst_editor : public AEffEditor {
public:
    explicit tl_vst_editor(TlVst* effect);
    ~tl_vst_editor() override;

    bool getRect(ERect** rect) override;
    bool open(void* parent) override;
    void close() override;
    void idle() override {}

    bool IsOpen() const { return open_; }

private:
    ERect rect_{};
    bool open_ = false;
};
