#include "modules/control/ug_voltage_to_enum.h"

#include <cmath>
#include <new>

#include "engine/UPlug.h"
#include "engine/it_enum_list.h"
#include "registry/pin_list_helpers.h"

ug_voltage_to_enum::services& ug_voltage_to_enum::Services() {
    static services s;
    return s;
}

ug_voltage_to_enum::ug_voltage_to_enum() {
    SetProcessRoutine(&ug_voltage_to_enum::ProcessScan);
}

ug_base* ug_voltage_to_enum::CreateInstance() {
    return new (std::nothrow) ug_voltage_to_enum();
}

void ug_voltage_to_enum::ListInterface(std::vector<InterfaceObject*>& d) {
    module_pins::audio(d, &input, u"Signal in", DR_IN, u"0", u"", 0x200, u"Input signal");
    module_pins::value(d, &current_value, u"List Out", DR_OUT, DT_ENUM, u"0", u"", 0x0);
}

void ug_voltage_to_enum::Open() {
    ug_base::Open();
    band_low = band_high = kNoBand;  // the first sample is evaluated
    current_value = -32768;
    std::u16string text = own_list_text;
    if (document_object != nullptr && Services().item_list != nullptr) text = Services().item_list(*this);
    item_values.clear();
    it_enum_list it(text);
    for (it.First(); !it.IsDone() && static_cast<int32_t>(item_values.size()) < kMaxItems; it.Next())
        item_values.push_back(static_cast<int16_t>(it.CurrentItem()->value));
    item_count = static_cast<float>(item_values.size());
}

void ug_voltage_to_enum::OnPlugStateChange(int64_t time, UPlug* plug, int32_t state) {
    if (plug->index != PN_IN) return;
    if (state == ST_RUN) {
        SetProcessRoutine(&ug_voltage_to_enum::ProcessScan);
    } else {
        Evaluate(time, plug->GetCurrentSample());
        SetProcessRoutine(&ug_base::SleepWhenIdle);
    }
}

void ug_voltage_to_enum::Evaluate(int64_t time, float x) {
    // An empty list has no item to choose: nothing is sent.
    if (item_values.empty()) return;
    const float n = item_count;
    const float f = std::floor(static_cast<float>((n - 1.0f) * x + 0.5f));
    const int32_t last = static_cast<int32_t>(item_values.size()) - 1;
    // Clamped before the conversion, so NaN and huge inputs stay in the table.
    int32_t i = 0;
    if (f > 0.0f) i = f >= static_cast<float>(last) ? last : static_cast<int32_t>(f);
    const int16_t value = item_values[static_cast<size_t>(i)];
    if (value == current_value) return;
    current_value = value;
    SendPinValue(time, GetPlug(PN_OUT));
    SetBand(f);
}

void ug_voltage_to_enum::SetBand(float f) {
    // The band is the chosen item's own range on the index's scale (items 1 / (n - 1) apart,
    // item k from (k - 0.5) to (k + 0.5) steps), widened on each side by a ninth of half a
    // step: with three items, item 1 holds from 2.22 V to 7.78 V and the changes come at
    // 2.78 V going up and 7.22 V going down, just past the midpoints 2.5 V and 7.5 V. The
    // index is clamped first, so the end items' bands reach to either infinity.
    const float last = item_count - 1.0f;
    const float k = f > 0.0f ? (f < last ? f : last) : 0.0f;
    const float e = last > 0.0f ? 1.0f / last : 1.0f;
    const float g = e / 18.0f;
    band_low = k > 0.0f ? (k - 0.5f) * e - g : -kNoBand;
    band_high = k < last ? (k + 0.5f) * e + g : kNoBand;
}

void ug_voltage_to_enum::ProcessScan(int32_t start, int32_t count) {
    const float* in = input + start;
    for (int32_t i = 0; i < count; ++i) {
        const float x = in[i];
        if (x >= band_low && x <= band_high) continue;
        Evaluate(clock + i, x);
    }
}
