#pragma once
// A module whose text output gets its value only once the sound runs (in its first block), as
// a Text Entry's or a program's text value does.

#include <string>
#include <vector>

#include "engine/ug_base.h"
#include "registry/pin_list_helpers.h"

namespace tl_test {

struct late_text_source : ug_base {
    explicit late_text_source(const std::string& t) : later(t.begin(), t.end()) {}
    void ListInterface(std::vector<InterfaceObject*>& d) override {
        module_pins::value(d, &text, u"Text", DR_OUT, DT_TEXT, u"", u"", 0);
    }
    void Open() override {
        ug_base::Open();
        AddCallEvent(clock, static_cast<call_routine>(&late_text_source::Announce));
    }
    void Announce() {
        text = later;
        SendPinValue(clock, GetPlug(0));
    }
    std::u16string text;
    std::u16string later;
};

}  // namespace tl_test
