#include "modulepanels/ModulePanelClasses.h"

#include "modulepanels/CPattSeq.h"
#include "modulepanels/Ctl_Env_Edit.h"
#include "platform/archive/CObject.h"

void RegisterModulePanelClasses(CClassRegistry& registry) {
    registry.Register({
        TL_RUNTIME_CLASS(Ctl_Env_Edit),
        TL_RUNTIME_CLASS(CDrumSeq),
        TL_RUNTIME_CLASS(CStepSeq2),
        TL_RUNTIME_CLASS(CStepSeq),
    });
}
