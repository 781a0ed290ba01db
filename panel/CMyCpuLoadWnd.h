#pragma once
// CMyCpuLoadWnd: a small window showing a load in percent as a bar, from green (idle) to red
// (full), on black up to 100 %.

#include "platform/window/Window.h"

class CMyCpuLoadWnd : public platform::window::Window {
public:
    // A different load is stored and repainted. A load that is not a number counts as 0;
    // loads are held within 0..1000 %.
    void SetLoad(float percent);
    float GetLoad() const { return load_; }

    void OnPaint(platform::gfx::Canvas& dc) override;

private:
    float load_ = 0.0f;
};
