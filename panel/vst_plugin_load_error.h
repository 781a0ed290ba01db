#pragma once
// vst_plugin_load_error: what a "VST Plugin" module shows on the panel when its plug-in could
// not be found or loaded: "LOAD ERROR" in red (255, 40, 0) in the skin font "tty", at (0, 20).
// GUI thread only.

#include "panel/CPaintObject.h"

class vst_plugin_load_error : public CPaintObject {
public:
    static constexpr char16_t kText[] = u"LOAD ERROR";

    explicit vst_plugin_load_error(CDocOb* owner);
    SIZE CalcLayout(int max_width, int max_height) override;
    void Draw(platform::gfx::Canvas& dc) override;
};
