#pragma once
// GuiObjectNonVisibleBase: a NonVisualOb with GUI pins, the base of the invisible panel
// objects (the file dialog module, the converters the panel's automation table makes for its
// text cells). It owns no window and draws nothing; its pins are its members, registered in
// its pin map under their indexes with the update delegates that do its work. It has an
// owner only when a module's panel made it. GUI thread only.

#include "document/values/HasGuiPins.h"
#include "modulepanels/NonVisualOb.h"

class GuiObjectNonVisibleBase : public NonVisualOb, public HasGuiPins {
public:
    explicit GuiObjectNonVisibleBase(CDocOb* owner = nullptr) : NonVisualOb(owner) {}
    ~GuiObjectNonVisibleBase() override = default;
};
