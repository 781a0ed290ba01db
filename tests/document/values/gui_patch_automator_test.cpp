/*
 * Drives a GuiPatchAutomator against an in-memory host to check how values travel between host
 * parameters, pins and controls. A control's set goes through its shared pin to SetValueRaw on the
 * parameter, which stores the bytes and calls every registered client back, the automator
 * included; counting the calls proves that this echo ends there. The opposite direction starts
 * with SetValueRaw on the parameter itself. Each test declares the host before the automator,
 * because the automator registers with the host and must unregister while the host still exists.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "document/values/GuiPatchAutomator.h"
#include "document/values/GuiPin.h"
#include "recording_control.h"

namespace {

// A small patch manager: parameters hold one raw block per (field, voice); a set tells
// every client, as the real manager does.
class fake_parameter final : public IGuiHostParameter {
public:
    fake_parameter(int32_t datatype, bool polyphonic) : datatype_(datatype), polyphonic_(polyphonic) {}
    // The host's map owns the parameter through a unique_ptr, so giving up a reference frees
    // nothing here.
    int32_t Release() override { return 0; }
    int32_t IsPolyphonic(bool* polyphonic) override {
        *polyphonic = polyphonic_;
        return 0;
    }
    int32_t GetFieldType(int32_t field, int32_t* datatype) override {
        // Field 0 is the only one; the -1 for other fields is what makes a bind to field 9 come to
        // nothing in a test below.
        if (field != 0) return -1;
        *datatype = datatype_;
        return 0;
    }
    int32_t SetValueRaw(int32_t field, int32_t voice, const void* block, int32_t size) override;
    // Looking up a voice that was never stored creates an empty entry, so its size is 0 and the
    // call still succeeds.
    int32_t GetSize(int32_t field, int32_t voice, int32_t* size) override {
        *size = static_cast<int32_t>(values[{field, voice}].size());
        return 0;
    }
    int32_t GetValueRaw(int32_t field, int32_t voice, void** block) override {
        // The caller owns the block and must release it with std::free. The extra byte keeps
        // malloc from being asked for zero bytes, and the copy is skipped for an empty vector,
        // whose data pointer may be null.
        const auto& bytes = values[{field, voice}];
        *block = std::malloc(bytes.size() + 1);
        if (!bytes.empty()) std::memcpy(*block, bytes.data(), bytes.size());
        return 0;
    }

    std::map<std::pair<int32_t, int32_t>, std::vector<uint8_t>> values;
    // Set by Add, and needed before SetValueRaw, which follows it to reach the clients.
    class fake_host* host = nullptr;
    int32_t handle = 0;
    int set_calls = 0;

private:
    int32_t datatype_;
    bool polyphonic_;
};

class fake_host : public IGuiHost {
public:
    int32_t AddGuiClient(IPluginGui* client) override {
        clients.push_back(client);
        return 0;
    }
    int32_t RemoveGuiClient(IPluginGui* client) override {
        auto it = std::find(clients.begin(), clients.end(), client);
        if (it != clients.end()) clients.erase(it);
        return 0;
    }
    int32_t GetParameter(int32_t handle, IGuiHostParameter** parameter) override {
        // An unknown handle still returns 0 but hands out a null parameter, so the caller has to
        // look at the pointer and not at the result.
        auto it = parameters.find(handle);
        *parameter = it != parameters.end() ? it->second.get() : nullptr;
        return 0;
    }
    fake_parameter& Add(int32_t handle, int32_t datatype, bool polyphonic) {
        // The map holds pointers, so the returned reference stays good when more parameters are
        // added; adding the same handle again destroys the earlier parameter.
        auto& p = parameters[handle] = std::make_unique<fake_parameter>(datatype, polyphonic);
        p->host = this;
        p->handle = handle;
        return *p;
    }
    std::map<int32_t, std::unique_ptr<fake_parameter>> parameters;
    std::vector<IPluginGui*> clients;
};

// Defined down here because it uses the members of fake_host, which is only declared when
// fake_parameter is written.
int32_t fake_parameter::SetValueRaw(int32_t field, int32_t voice, const void* block, int32_t size) {
    ++set_calls;
    const auto* bytes = static_cast<const uint8_t*>(block);
    values[{field, voice}].assign(bytes, bytes + size);
    // Walks a copy of the list, so a client that registers or unregisters during its callback
    // cannot invalidate the loop.
    for (IPluginGui* client : std::vector<IPluginGui*>(host->clients))
        client->OnParameterChanged(handle, field, voice, block, size);
    return 0;
}

// Puts the bytes straight into the map without counting a set or telling clients, so a test must
// call it before the bind that is to read the value.
template <typename T>
void store(fake_parameter& parameter, int32_t voice, T value) {
    std::vector<uint8_t> bytes(sizeof(T));
    std::memcpy(bytes.data(), &value, sizeof(T));
    parameter.values[{0, voice}] = bytes;
}

TEST(GuiPatchAutomatorTest, TwoControlsShareOnePinAndReachTheHostOnce) {
    fake_host host;
    fake_parameter& level = host.Add(100, 6, false);
    store(level, 0, 0.25f);
    {
        GuiPatchAutomator automator(&host);
        EXPECT_EQ(host.clients.size(), 1u);
        recording_control<float> knob, label;
        GuiPinIn<float> pin;
        automator.BindControl(100, 0, 6, &knob, false);
        automator.BindPin(100, 0, &pin, false);
        automator.BindControl(100, 0, 6, &label, false);
        EXPECT_EQ(automator.GetPinCount(), 1);
        EXPECT_EQ(knob.GetValue(), 0.25f);  // the attach delivers the parameter's value
        EXPECT_EQ(pin.GetValue(), 0.25f);

        // Binding already told the label once; the reset makes the next count cover just the
        // knob's set.
        label.value_calls = 0;
        knob.SetValue(0.5f);
        EXPECT_EQ(level.set_calls, 1);
        EXPECT_EQ(label.GetValue(), 0.5f);
        EXPECT_EQ(label.value_calls, 1);
        EXPECT_EQ(knob.value_calls, 1);  // from the attach only: not told of its own set

        // From the host to the controls.
        const float from_host = 0.75f;
        level.SetValueRaw(0, 0, &from_host, 4);
        EXPECT_EQ(knob.GetValue(), 0.75f);
        EXPECT_EQ(label.GetValue(), 0.75f);
        EXPECT_EQ(level.set_calls, 2);  // the automator did not write back

        // A change of a pair nobody bound is ignored.
        EXPECT_EQ(automator.OnParameterChanged(999, 0, 0, &from_host, 4), 0);
        EXPECT_EQ(automator.OnParameterChanged(100, 5, 0, &from_host, 4), 0);
    }
    // The automator's destructor has to take itself off the host's list, or the host would keep a
    // dangling client.
    EXPECT_TRUE(host.clients.empty());
}

TEST(GuiPatchAutomatorTest, PinIndexesCountUpAndUnknownHandlesBindNothing) {
    fake_host host;
    host.Add(1, 8, false);
    host.Add(2, 1, false);
    host.Add(3, 5, false);  // audio: no GUI pin for it
    GuiPatchAutomator automator(&host);
    recording_control<int32_t> a;
    recording_control<std::u16string> b;
    recording_control<float> c, d;
    automator.BindControl(1, 0, 8, &a, false);
    automator.BindControl(2, 0, 1, &b, false);
    automator.BindControl(3, 0, 5, &c, false);
    automator.BindControl(77, 0, 6, &d, false);
    automator.BindControl(1, 9, 8, &d, false);  // a field the parameter lacks
    // Two of the five binds make a pin. The three that fail use up no index, so the pins are
    // numbered 0 and 1.
    EXPECT_EQ(automator.GetPinCount(), 2);
    EXPECT_NE(automator.GetPin(0), nullptr);
    EXPECT_EQ(automator.GetPin(0)->GetDatatype(), 8);
    EXPECT_EQ(automator.GetPin(1)->GetDatatype(), 1);
    EXPECT_TRUE(a.IsBound());
    EXPECT_TRUE(b.IsBound());
    EXPECT_FALSE(c.IsBound());
    EXPECT_FALSE(d.IsBound());
}

TEST(GuiPatchAutomatorTest, ScalarPinOnPolyphonicParameterEndsWithLastVoice) {
    fake_host host;
    fake_parameter& pitch = host.Add(5, 8, true);
    // The voices hold 0, 10, 20 and so on up to 127 * 10 = 1270. A scalar pin has room for one
    // value, and the one left after the bind is that of voice 127.
    for (int32_t voice = 0; voice < 128; ++voice) store(pitch, voice, voice * 10);
    GuiPatchAutomator automator(&host);
    recording_control<int32_t> control;
    automator.BindControl(5, 0, 8, &control, false);
    EXPECT_EQ(control.GetValue(), 1270);
}

TEST(GuiPatchAutomatorTest, ArrayPinLoadsEveryVoiceAndWritesVoicesBack) {
    fake_host host;
    fake_parameter& gate = host.Add(9, 6, true);
    for (int32_t voice = 0; voice < 128; ++voice) store(gate, voice, voice * 0.5f);
    GuiPatchAutomator automator(&host);

    GuiArrayPinIn<float> in;
    std::vector<int32_t> voices_told;
    class voice_log : public IGuiPinUpdateDelegate {
    public:
        explicit voice_log(std::vector<int32_t>* v) : v_(v) {}
        void OnUpdate(int32_t voice) override { v_->push_back(voice); }

    private:
        std::vector<int32_t>* v_;
    };
    in.AddDelegate(new voice_log(&voices_told));
    automator.BindPin(9, 0, &in, true);
    // The bind alone tells the delegate once for each of the 128 voices, before any value changes.
    ASSERT_EQ(voices_told.size(), 128u);
    void* block = nullptr;
    int32_t size = 0;
    // Voice 100 was stored as 100 * 0.5 = 50; GetValueRaw allocates the block, so the test frees
    // it.
    in.GetValueRaw(&block, &size, 100);
    float value = 0;
    std::memcpy(&value, block, 4);
    std::free(block);
    EXPECT_EQ(value, 50.0f);

    // The input writes voice 3: the parameter takes voice 3 once; the echo stops there.
    const float new_value = -1.0f;
    voices_told.clear();
    in.SetValueRaw(&new_value, 4, 3);
    EXPECT_EQ(gate.set_calls, 1);
    float stored = 0;
    std::memcpy(&stored, gate.values[{0, 3}].data(), 4);
    EXPECT_EQ(stored, -1.0f);
    EXPECT_EQ(voices_told, (std::vector<int32_t>{3}));

    // The host changes voice 7: the input hears voice 7.
    voices_told.clear();
    const float host_value = 4.0f;
    gate.SetValueRaw(0, 7, &host_value, 4);
    EXPECT_EQ(voices_told, (std::vector<int32_t>{7}));
}

TEST(GuiPatchAutomatorTest, ControlsOutliveTheAutomatorOnTheirDummies) {
    fake_host host;
    host.Add(1, 4, false);
    recording_control<bool> control;
    {
        GuiPatchAutomator automator(&host);
        automator.BindControl(1, 0, 4, &control, false);
        EXPECT_TRUE(control.IsBound());
    }
    EXPECT_FALSE(control.IsBound());
    // The automator and its pin are gone, so this set has nowhere to go and the control still
    // reads false.
    control.SetValue(true);
    EXPECT_FALSE(control.GetValue());
}

}  // namespace
