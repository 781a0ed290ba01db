#include "modulepanels/ModulePanelClasses.h"

#include "modulepanels/CPattSeq.h"
#include "modulepanels/Ctl_Env_Edit.h"
#include "modulepanels/Ctl_Soundfont_base.h"
#include "modulepanels/Ctl_FreqAn.h"
#include "modulepanels/Ctl_tty.h"
#include "platform/archive/CObject.h"

void RegisterModulePanelClasses(CClassRegistry& registry) {
    registry.Register({
        TL_RUNTIME_CLASS(Ctl_Env_Edit),
        TL_RUNTIME_CLASS(Ctl_Soundfont_base),
        TL_RUNTIME_CLASS(Ctl_SamplePlay2),
        TL_RUNTIME_CLASS(Cosc_sf),
        TL_RUNTIME_CLASS(Ctl_FreqAn),
        TL_RUNTIME_CLASS(Ctl_tty),
        TL_RUNTIME_CLASS(CDrumSeq),
        TL_RUNTIME_CLASS(CStepSeq2),
        TL_RUNTIME_CLASS(CStepSeq),
    });
}
