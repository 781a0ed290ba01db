#pragma once
// "Thrasher": a test module kept so that projects containing it load and run. It lists its
// pins and computes nothing: its outputs keep their zeroed blocks and never change state.
//
// GUI thread (construction, ListInterface, Open); nothing runs on the audio thread.

#include <string>
#include <vector>

#include "engine/ug_base.h"

class UThrasher : public ug_base {
public:
    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    void ListInterface(std::vector<InterfaceObject*>& descriptions) override;

private:
    std::u16string text;
    double test_points = 20.0;
};
