#pragma once
// The editor of a plug-in built on AudioEffectX. The effect owns it (deletes it on
// destruction) and routes the editor opcodes to it: effEditGetRect, effEditOpen,
// effEditClose, effEditIdle, effEditKeyDown and effEditKeyUp. All calls come on the host's GUI
// thread.

#include <cstdint>

#include "platform/vst2/ERect.h"

class AudioEffectX;

class AEffEditor {
public:
    explicit AEffEditor(AudioEffectX* effect) : effect_(effect) {}
    virtual ~AEffEditor() = default;
    AEffEditor(const AEffEditor&) = delete;
    AEffEditor& operator=(const AEffEditor&) = delete;

    // Hands out the editor's size; the rectangle stays owned by the editor.
    virtual bool getRect(ERect** rect) {
        *rect = nullptr;
        return false;
    }
    // `parent` is the host's window (an X11 Window id on Linux).
    virtual bool open(void* parent) {
        system_window_ = parent;
        return false;
    }
    virtual void close() { system_window_ = nullptr; }
    virtual void idle() {}
    // A key the host sends through the dispatcher (see VstKeyCode.h): true when the editor
    // used it, false to leave it to the host.
    virtual bool keyDown(std::int32_t /*character*/, std::int32_t /*key*/, std::int32_t /*modifiers*/) { return false; }
    virtual bool keyUp(std::int32_t /*character*/, std::int32_t /*key*/, std::int32_t /*modifiers*/) { return false; }

    AudioEffectX* getEffect() const { return effect_; }
    void* getSystemWindow() const { return system_window_; }

protected:
    AudioEffectX* effect_;
    void* system_window_ = nullptr;
};
