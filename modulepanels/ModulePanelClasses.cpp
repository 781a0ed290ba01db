/*
 * Hands the class registry one record for each module class of the control panel, all in a single
 * Register call. The records come from TL_RUNTIME_CLASS, which names the class itself, so the
 * headers above are there to declare the listed classes. Some of those headers declare more than
 * one of them, which is why the list is longer than the includes.
 */
#include "modulepanels/ModulePanelClasses.h"

#include "modulepanels/CPattSeq.h"
#include "modulepanels/CPlugin.h"
#include "modulepanels/Ctl_Env_Edit.h"
#include "modulepanels/Ctl_Soundfont_base.h"
#include "modulepanels/Ctl_FreqAn.h"
#include "modulepanels/Ctl_Keyboard2.h"
#include "modulepanels/Ctl_WaveShape.h"
#include "modulepanels/Ctl_tty.h"
#include "modulepanels/ui_animation_scaler_db.h"
#include "modulepanels/ui_bool_splitter.h"
#include "modulepanels/ui_bools_to_enum.h"
#include "modulepanels/ui_control2.h"
#include "modulepanels/ui_conv_enum_int_text.h"
#include "modulepanels/ui_enum_to_bools.h"
#include "modulepanels/ui_float_scaler.h"
#include "modulepanels/ui_incrementor.h"
#include "modulepanels/ui_param_enum_in_B.h"
#include "modulepanels/ui_system_command.h"
#include "modulepanels/ui_text_to_float.h"
#include "platform/archive/CObject.h"

// Keeps no state of its own: the records go into the registry that the caller passes, and this has
// to happen before a project that names one of the classes is read. A new panel class needs its
// header included above as well as an entry in this list.
void RegisterModulePanelClasses(CClassRegistry& registry) {
    registry.Register({
        TL_RUNTIME_CLASS(Ctl_Env_Edit),
        TL_RUNTIME_CLASS(Ctl_Soundfont_base),
        TL_RUNTIME_CLASS(Ctl_SamplePlay2),
        TL_RUNTIME_CLASS(Cosc_sf),
        TL_RUNTIME_CLASS(Ctl_FreqAn),
        TL_RUNTIME_CLASS(Ctl_tty),
        TL_RUNTIME_CLASS(Ctl_WaveShape),
        TL_RUNTIME_CLASS(Ctl_WaveShape2),
        TL_RUNTIME_CLASS(Ctl_Keyboard2),
        TL_RUNTIME_CLASS(Ctl_Keyboard),
        TL_RUNTIME_CLASS(CDrumSeq),
        TL_RUNTIME_CLASS(CStepSeq2),
        TL_RUNTIME_CLASS(CStepSeq),
        TL_RUNTIME_CLASS(ui_animation_scaler_db),
        TL_RUNTIME_CLASS(ui_bool_splitter),
        TL_RUNTIME_CLASS(ui_bools_to_enum),
        TL_RUNTIME_CLASS(ui_conv_enum_int_text),
        TL_RUNTIME_CLASS(ui_conv_int_text_enum),
        TL_RUNTIME_CLASS(ui_enum_to_bools),
        TL_RUNTIME_CLASS(ui_float_scaler),
        TL_RUNTIME_CLASS(ui_incrementor),
        TL_RUNTIME_CLASS(ui_incrementor2),
        TL_RUNTIME_CLASS(ui_param_enum_in_B),
        TL_RUNTIME_CLASS(ui_system_command),
        TL_RUNTIME_CLASS(ui_text_to_float),
        TL_RUNTIME_CLASS(ui_control2),
        TL_RUNTIME_CLASS(CPlugin),
        TL_RUNTIME_CLASS(CPlugin2),
    });
}
