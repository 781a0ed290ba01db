#pragma once
// "Voltage To List": picks one item of the list of its "List Out" pin from the input voltage
// (0 V the first item, 10 V the last, evenly spaced) and sends the item's value whenever the
// choice changes, at that sample. A band a little wider than the chosen item's range (a
// ninth of half the step between items on each side) keeps a noisy input from flickering
// between neighbours.
//
// The item list is that of the document's "List Out" plug, read once at Open through a
// service the registration installs (the engine has no view of the document).
//
// Audio thread except construction, ListInterface and Open (GUI thread).

#include <cstdint>
#include <string>
#include <vector>

#include "engine/ug_base.h"

class ug_voltage_to_enum : public ug_base {
public:
    enum pin : int32_t { PN_IN = 0, PN_OUT = 1 };
    // Values are int16; a list with more items than there are values is cut to this many.
    static constexpr int32_t kMaxItems = 65536;
    static constexpr float kNoBand = 100000000.0f;

    ug_voltage_to_enum();
    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    void OnPlugStateChange(int64_t time, UPlug* plug, int32_t state) override;
    void ListInterface(std::vector<InterfaceObject*>& descriptions) override;
    void Open() override;

    void ProcessScan(int32_t start, int32_t count);
    void Evaluate(int64_t time, float x);
    void SetBand(float f);

    const std::vector<int16_t>& ItemValues() const { return item_values; }

    // The list text used when no document supplies one (modules built without a document).
    void SetItemListText(std::u16string text) { own_list_text = std::move(text); }

    struct services {
        // The enum list of the module's document "List Out" plug; null: none.
        std::u16string (*item_list)(const ug_base& module) = nullptr;
    };
    static services& Services();

private:
    float* input = nullptr;
    float band_low = kNoBand;
    float band_high = kNoBand;
    int16_t current_value = 0;
    float item_count = 0.0f;
    std::vector<int16_t> item_values;
    std::u16string own_list_text;
};
