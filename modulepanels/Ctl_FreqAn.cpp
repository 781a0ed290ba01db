#include "modulepanels/Ctl_FreqAn.h"

#include "modules/signal/ug_freq_anal.h"
#include "platform/archive/CArchive.h"

TL_IMPLEMENT_SERIAL(Ctl_FreqAn, CUG, 1, false)

void Ctl_FreqAn::Serialize(CArchive& ar) {
    CUG::Serialize(ar);
    if (ar.GetFileVersion() >= 111000) {
        DocRect r;
        ar.ReadRect(r);
        SetViewRect(view_kind::panel, r);
    }
}

ug_base* Ctl_FreqAn::CreateDspObject() {
    ug_base* dsp = CUG::CreateDspObject();
    if (auto* analyser = dynamic_cast<ug_freq_anal*>(dsp)) analyser->SetDisplay(&display_);
    return dsp;
}
