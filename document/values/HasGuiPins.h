#pragma once
// The owner side of GUI pins: a map from pin index to pin. Pins registered as owned are
// deleted with the owner, in index order; the others belong to whoever made them.

#include <cstdint>
#include <map>

class IGuiPin;

class HasGuiPins {
public:
    HasGuiPins() = default;
    HasGuiPins(const HasGuiPins&) = delete;
    HasGuiPins& operator=(const HasGuiPins&) = delete;
    virtual ~HasGuiPins();

    // A pin's value changed for a voice (called through GuiPinUpdateDelegate_C).
    virtual void OnGuiPinUpdate(int32_t pin_index, int32_t voice);

    // Adds the entry when the index is free; a taken index keeps its old pin.
    void RegisterPin(int32_t index, IGuiPin* pin, bool owned);
    IGuiPin* GetPin(int32_t index) const;
    // The number of entries; owners that number pins in order use it as the next index.
    int32_t GetPinCount() const { return static_cast<int32_t>(pins_.size()); }

protected:
    struct pin_entry {
        IGuiPin* pin;
        bool owned;
    };
    std::map<int32_t, pin_entry> pins_;
};
