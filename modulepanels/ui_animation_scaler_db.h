#pragma once
// "UiAnimationScaleDb": turns a level in dB into the position (0..1) of a meter animation,
// in three straight pieces that meet at -3 dB (0.4) and -8.75 dB (0.1125). Forward only: a
// write into the position changes nothing upstream. GUI thread only.

#include "document/CUG.h"
#include "modulepanels/gui_module_types.h"

class ui_animation_scaler_db : public CUG {
    TL_DECLARE_SERIAL(ui_animation_scaler_db)

public:
    enum pin { PN_POSITION = 0, PN_DB = 1 };

    ui_animation_scaler_db() = default;
    explicit ui_animation_scaler_db(Module_Info* type) : CUG(type) {}
    static CDocOb* Factory(Module_Info* type) { return gui_module::Make<ui_animation_scaler_db>(type); }

    // The position for a level: NaN and anything below 0 give 0, anything above 1 gives 1.
    static float DbToPosition(float db);

    void GetModuleFeature(int32_t pin_id, Plug_decorator_sdk2* binding) override;
    void OnControlValueChanged(generic_control* control) override;

private:
    gui_module::float_variable position_{this};
    gui_module::float_control db_{this};
};
