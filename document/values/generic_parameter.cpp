#include "document/values/generic_parameter.h"

#include <algorithm>
#include <cmath>

#include "engine/it_enum_list.h"
#include "platform/conversion.h"

namespace {

constexpr int32_t datatype_enum = 0;
constexpr int32_t datatype_double = 3;
constexpr int32_t datatype_bool = 4;

// Positions come from widgets and hosts; outside 0..1 (or NaN) they are clamped so that no
// index below the first or past the last entry is ever formed.
float clamp_position(float position) {
    if (!(position >= 0.0f)) return 0.0f;
    return std::min(position, 1.0f);
}

}  // namespace

generic_parameter::~generic_parameter() {
    Notify(notify_code::going_away, 0);
}

float generic_parameter::GetNormalized() {
    switch (GetDatatype()) {
        case datatype_enum:
            return EnumValueToNormalized(GetEnumListText(), TextToInt(GetValueText(), 10));
        case datatype_double:
            // A 0..10 value scaled to 0..1.
            return static_cast<float>(TextToDouble(GetValueText()) * 0.1);
        case datatype_bool:
            return GetValueText() == u"1" ? 1.0f : 0.0f;
        default:
            return 0.0f;
    }
}

void generic_parameter::SetNormalized(float position) {
    position = clamp_position(position);
    switch (GetDatatype()) {
        case datatype_enum: {
            it_enum_list list(GetEnumListText());
            const int32_t count = list.Count();
            const auto index =
                static_cast<int32_t>(std::floor((static_cast<float>(count) - 0.00001f) * position));
            // No such entry (an empty list, or a trailing comma counted as an item): nothing
            // is set rather than a value that is not in the list.
            if (list.SeekIndex(index)) SetValueFromText(IntToText(list.CurrentItem()->value));
            break;
        }
        case datatype_bool:
            SetValueFromText(position > 0.5f ? u"1" : u"0");
            break;
        default:
            break;
    }
}

std::u16string generic_parameter::NormalizedToText(float position) {
    position = clamp_position(position);
    switch (GetDatatype()) {
        case datatype_enum: {
            it_enum_list list(GetEnumListText());
            const int32_t count = list.Count();
            const int32_t index =
                std::min(static_cast<int32_t>(static_cast<float>(count) * position), count - 1);
            if (list.SeekIndex(index)) return list.CurrentItem()->text;
            return {};
        }
        case datatype_bool:
            return position > 0.5f ? u"true" : u"false";
        default:
            return GetValueText();
    }
}

std::u16string generic_parameter::GetDisplayText() {
    switch (GetDatatype()) {
        case datatype_enum:
            return EnumValueToText(GetEnumListText(), TextToInt(GetValueText(), 10));
        case datatype_bool:
            return GetValueText() == u"1" ? u"true" : u"false";
        default:
            return GetValueText();
    }
}

int32_t generic_parameter::GetMinimum() {
    return EnumListFirstValue(GetEnumListText());
}

int32_t generic_parameter::GetMaximum() {
    return EnumListLastValue(GetEnumListText());
}
