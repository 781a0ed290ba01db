#pragma once
// Makes GUI pins by datatype code, for code that does not know the value type.

#include <cstdint>

#include "document/values/GuiPin.h"

class ClassFactory {
public:
    virtual ~ClassFactory() = default;
    // Direction 1 makes an output, any other value an input; `array` chooses an array pin.
    virtual IGuiPin* Create(int32_t direction, bool array) const = 0;
};

template <typename T>
class ClassFactoryImp : public ClassFactory {
public:
    IGuiPin* Create(int32_t direction, bool array) const override {
        if (direction == gui_pin_direction::output) {
            if (array) return new GuiArrayPinOut<T>();
            return new GuiPinOut<T>();
        }
        if (array) return new GuiArrayPinIn<T>();
        return new GuiPinIn<T>();
    }
};

// The factory of a plug datatype code: 0 and 8 int, 1 text, 3 double, 4 bool, 6 float,
// 10 blob; null for 2, 5, 7, 9 and any code outside 0..10.
const ClassFactory* GetClassFactory(int32_t datatype);
