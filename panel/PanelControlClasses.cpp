/*
 * Hands the registry the runtime classes of the listed controls in a single Register call. A
 * control class left out of the list is not registered here, so a new one needs its own entry and
 * its header.
 */
#include "panel/PanelControlClasses.h"

#include "panel/Ctl_Combo.h"
#include "panel/Ctl_SelfDrawing.h"
#include "panel/Ctl_LED.h"
#include "panel/Ctl_Slider.h"
#include "panel/Ctl_Text.h"
#include "panel/Ctl_VoltMeter.h"
#include "platform/archive/CObject.h"

void RegisterPanelControlClasses(CClassRegistry& registry) {
    registry.Register({
        TL_RUNTIME_CLASS(Ctl_SelfDrawing),
        TL_RUNTIME_CLASS(Ctl_SelfDrawing2),
        TL_RUNTIME_CLASS(Ctl_Slider),
        TL_RUNTIME_CLASS(Ctl_LED),
        TL_RUNTIME_CLASS(Ctl_PeakMeter),
        TL_RUNTIME_CLASS(Ctl_VoltMeter),
        TL_RUNTIME_CLASS(Ctl_Text),
        TL_RUNTIME_CLASS(Ctl_Combo),
        TL_RUNTIME_CLASS(CSwitch),
        TL_RUNTIME_CLASS(Ctl_PushButton),
    });
}
