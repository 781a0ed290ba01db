#pragma once
// GuiObjectNonVisibleBase: the base of the invisible GUI objects that only compute between
// GUI pins (the converters the panel's automation table makes for its text cells). It owns
// no window and draws nothing; its pins are its members, registered in its pin map under
// their indexes with the update delegates that run its conversions. GUI thread only.
//
// The panel framework's visual-object base is not part of this build, so the base is the pin
// map alone; the converters need nothing else of it.

#include "document/values/HasGuiPins.h"

class GuiObjectNonVisibleBase : public HasGuiPins {
public:
    GuiObjectNonVisibleBase() = default;
    ~GuiObjectNonVisibleBase() override = default;
};
