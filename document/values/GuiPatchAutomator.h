#pragma once
// The GUI end of patch parameters: one GUI output pin per (parameter handle, field) pair
// that panel controls or GUI modules bind to, kept equal to the parameter's field; what a
// control sets on a pin is written back into the parameter. Registered with its host for
// its whole life. GUI thread only.

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "document/values/HasGuiPins.h"
#include "document/values/IGuiHost.h"

class IGuiPin;
class generic_control;

class GuiPatchAutomator : public IPluginGui, public HasGuiPins {
public:
    // Joins the host's clients. The host must outlive the automator.
    explicit GuiPatchAutomator(IGuiHost* host);
    // Leaves the host, then deletes its pins from the last to the first: controls still
    // bound to them end on their dummies.
    ~GuiPatchAutomator() override;

    // From the host: a field changed. Ignored for a pair nobody bound, and while the pair's
    // pin is being set from here.
    int32_t OnParameterChanged(int32_t handle, int32_t field, int32_t voice, const void* block,
                               int32_t size) override;

    // Binds an input pin of a panel object or GUI module (as a control) to the pair.
    void BindPin(int32_t handle, int32_t field, IGuiPin* pin, bool array);
    // The host whose parameters the automator's pins follow.
    IGuiHost* GetHost() const { return host_; }
    // Binds a control to the pair's pin, making and filling the pin on first use. The pin's
    // type comes from the host parameter's field; `datatype` is not used. A handle the host
    // does not know, a field the parameter lacks or a field type without GUI pins binds
    // nothing.
    void BindControl(int32_t handle, int32_t field, int32_t datatype, generic_control* control, bool array);

    // From a scalar pin (its delegate): write the pin's value back as voice 0.
    void OnPinUpdate(int32_t handle, int32_t field);
    // From an array pin (its delegate): write the pin's value of `voice` back.
    void OnArrayPinUpdate(int32_t handle, int32_t field, int32_t voice);

private:
    struct entry {
        IGuiPin* pin;
        bool busy;
    };
    using key = std::pair<int32_t, int32_t>;  // (handle, field)

    IGuiPin* MakePin(int32_t handle, int32_t field, bool array);

    IGuiHost* host_;  // not owned
    std::map<key, entry> entries_;
    std::vector<IGuiPin*> own_pins_;  // every pin made here, in order of making
};
