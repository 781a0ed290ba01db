#include "shell/tl_vst_editor.h"

#include <algorithm>
#include <cstdint>

#include "shell/CTessaLoomDocBase.h"
#include "shell/PluginInstanceList.h"
#include "shell/TlVst.h"

namespace {
int16_t to_i16(int32_t v) {
    return static_cast<int16_t>(std::clamp<int32_t>(v, 0, INT16_MAX));
}
}  // namespace

tl_vst_editor::tl_vst_editor(TlVst* effect) : AEffEditor(effect) {
    rect_.top = 0;
    rect_.left = 0;
    if (CTessaLoomDocBase* doc = effect->App().GetDocument()) {
        // Sizes beyond 16 bits (or negative ones from a damaged project) are clamped.
        rect_.bottom = to_i16(doc->PanelHeight());
        rect_.right = to_i16(doc->PanelWidth());
    }
}

tl_vst_editor::~tl_vst_editor() {
    if (open_) close();
}

bool tl_vst_editor::getRect(ERect** rect) {
    *rect = &rect_;
    return true;
}

bool tl_vst_editor::open(void* parent) {
    PluginInstanceList::KillTimer();
    system_window_ = parent;
    open_ = true;
    PluginInstanceList::SetTimer();
    return true;
}

void tl_vst_editor::close() {
    open_ = false;
    system_window_ = nullptr;
}
