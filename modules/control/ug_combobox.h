#pragma once
// "List Entry" (ug_combobox) and "Text Entry" (ug_text_entry): panel controls whose DSP side
// relays the value of the module's patch parameter ("patchValue") to an output ("Choice", an
// item value; "Text Out", a text) at the time of each value event, a repeated value included.
// Both sleep between events.
//
// Threads: construction, ListInterface and Open on the GUI thread (audio stopped); value
// events on the audio thread. A text event copies into the output's text, whose capacity the
// plug reserved, so ordinary texts do not allocate on the audio thread.

#include <cstdint>
#include <string>
#include <vector>

#include "modules/control/ug_control.h"

class ug_combobox : public ug_control {
public:
    enum pin : int32_t {
        PN_CHOICE = 6,
        PN_APPEARANCE = 7,
        PN_SHOW_TITLE = 8,
        PN_PATCH_VALUE = 9,
        // 10 "patchValue" (output) and 11 "Hint" are panel-side pins without a DSP plug.
    };

    ug_combobox();
    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    void OnPlugStateChange(int64_t time, UPlug* plug, int32_t state) override;
    void ListInterface(std::vector<InterfaceObject*>& descriptions) override;
    void Open() override;

    int16_t Choice() const { return choice; }

private:
    int16_t patch_value = 0;
    int16_t choice = 0;
    int16_t appearance = 0;
};

class ug_text_entry : public ug_control {
public:
    ug_text_entry();
    enum pin : int32_t {
        PN_TEXT_OUT = 6,
        PN_SHOW_TITLE = 7,
        PN_PATCH_VALUE = 8,
        // 9 "patchValue" (output) and 10 "Hint" are panel-side pins without a DSP plug.
    };

    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    void OnPlugStateChange(int64_t time, UPlug* plug, int32_t state) override;
    void ListInterface(std::vector<InterfaceObject*>& descriptions) override;

    const std::u16string& TextOut() const { return text_out; }

private:
    std::u16string patch_value;
    std::u16string text_out;
};
