#pragma once
// Test doubles for the audio-side patch parameter tests: a container stand-in that records
// what the parameters ask of its voices, a module whose GetPatchManager answers a given
// manager (modules reach their manager through their container module), a recorder of
// float/int pin values, and a reader of DSP-to-GUI frames.

#include <cstring>
#include <memory>
#include <vector>

#include "engine/TlAudioMaster.h"
#include "engine/UPlug.h"
#include "engine/interThreadQue.h"
#include "engine/my_output_stream.h"
#include "engine/ug_base.h"
#include "params/dsp_patch_host.h"
#include "params/dsp_patch_manager.h"
#include "params/ug_patch_automator.h"
#include "params/ug_patch_automator_out.h"
#include "params/ug_patch_param_setter.h"
#include "params/ug_patch_param_watcher.h"
#include "registry/Module_Info.h"
#include "registry/pin_list_helpers.h"

struct fake_patch_host : dsp_patch_host {
    struct voice_call {
        char what;  // 'n' note-on, 'r' release, 'v' value to voice, 'p' program to voices
        int64_t time;
        int32_t key;
        float value;
    };

    explicit fake_patch_host(TlAudioMaster* m) : master(m), to_gui(10000, que_realtime_side::writer) {
        calls.reserve(4096);
    }

    int32_t GetContainerHandle() override { return 77; }
    TlAudioMaster* GetAudioMaster() override { return master; }
    interThreadQue* GetDspToGuiQueue() override { return &to_gui; }
    ug_patch_automator* GetPatchAutomator() override { return automator; }
    ug_patch_automator_out* GetPatchAutomatorOut() override { return automator_out; }
    ug_patch_automator* GetFirstVoicePatchAutomator() override { return automator; }
    ug_patch_param_setter* GetParameterSetter() override { return setter; }
    ug_patch_param_watcher* GetParameterWatcher() override { return watcher; }
    ug_base* FindModuleByGuiHandle(int32_t h) override {
        for (auto& [handle, module] : modules)
            if (handle == h) return module;
        return nullptr;
    }
    int32_t GetVoiceCount() override { return 8; }
    bool NoteOn(int64_t t, int32_t key, int32_t) override {
        calls.push_back({'n', t, key, 0});
        return voices_free;
    }
    void ReleaseKey(int64_t t, int32_t key, int32_t) override { calls.push_back({'r', t, key, 0}); }
    void SendValueToVoiceOfNote(int64_t t, UPlug*, int32_t key, int32_t size, const void* data) override {
        float v = 0;
        if (size >= 4) std::memcpy(&v, data, 4);
        calls.push_back({'v', t, key, v});
    }
    void SendProgramChangeToVoices(int64_t t, int32_t program) override {
        calls.push_back({'p', t, program, 0});
    }
    void ReleaseVoicesOfNote(int64_t t, int32_t key) override { calls.push_back({'x', t, key, 0}); }
    void StartPendingNotes(int64_t t) override { calls.push_back({'s', t, 0, 0}); }
    void SetPluginProgram(int32_t p) override { plugin_program = p; }
    int32_t GetPluginProgram() override { return follows_plugin ? plugin_program : -1; }
    void HostValueChanged(int32_t index, int32_t program, float value) override {
        host_values.push_back({index, program, value});
    }
    struct host_value {
        int32_t index;
        int32_t program;
        float value;
    };
    std::vector<host_value> host_values;
    // The manager plays the plug-in's selected program (as the main container of a plug-in).
    bool follows_plugin = false;
    int32_t GetPluginProgramCount() override { return program_count; }
    void AddTimeInfoConsumer(ug_patch_automator*) override { ++time_consumers; }

    TlAudioMaster* master;
    interThreadQue to_gui;
    ug_patch_automator* automator = nullptr;
    ug_patch_automator_out* automator_out = nullptr;
    ug_patch_param_setter* setter = nullptr;
    ug_patch_param_watcher* watcher = nullptr;
    std::vector<std::pair<int32_t, ug_base*>> modules;
    std::vector<voice_call> calls;
    bool voices_free = true;
    int32_t plugin_program = -1;
    int32_t program_count = 16;
    int32_t time_consumers = 0;
};

// Stands in for a container module: modules whose container_module is this one find `manager`.
class fake_container_module : public ug_base {
public:
    dsp_patch_manager* GetPatchManager() override { return manager; }
    dsp_patch_manager* manager = nullptr;
};

// Records every value that reaches its float input (pin 0) and int input (pin 1).
class value_recorder : public ug_base {
public:
    void ListInterface(std::vector<InterfaceObject*>& d) override {
        module_pins::value(d, &f_, u"Float", DR_IN, DT_FLOAT, u"", u"", 0);
        module_pins::value(d, &i_, u"Int", DR_IN, DT_INT, u"", u"", 0);
    }
    void Open() override {
        ug_base::Open();
        SetProcessRoutine(&ug_base::SleepWhenIdle);
    }
    void OnPlugStateChange(int64_t time, UPlug* plug, int32_t) override {
        got.push_back({time, plug->index, plug->index == 0 ? f_ : static_cast<float>(i_)});
    }
    struct value {
        int64_t time;
        int32_t pin;
        float v;
    };
    std::vector<value> got;

private:
    float f_ = 0;
    int32_t i_ = 0;
};

// Reads every frame of a queue: handle, id and the payload bytes.
struct frame_reader : interThreadQueUser {
    struct frame {
        int32_t handle, id;
        std::vector<uint8_t> payload;
    };
    void OnQueMessage(int32_t handle, int32_t id, my_input_stream* s) override {
        auto* in = static_cast<my_msg_que_input_stream*>(s);
        frame f{handle, id, std::vector<uint8_t>(static_cast<size_t>(in->remaining()))};
        if (!f.payload.empty()) s->Read(f.payload.data(), static_cast<int32_t>(f.payload.size()));
        frames.push_back(std::move(f));
    }
    std::vector<frame> frames;
};

// An output stream into a byte vector.
struct bytes_out : my_output_stream {
    void Write(const void* b, int32_t n) override {
        auto* p = static_cast<const uint8_t*>(b);
        bytes.insert(bytes.end(), p, p + n);
    }
    std::vector<uint8_t> bytes;
};

// An input stream over bytes (with a length, so reads past the end fail).
struct bytes_in : my_input_stream {
    explicit bytes_in(std::vector<uint8_t> b) : bytes(std::move(b)) {}
    void Read(void* d, int32_t n) override {
        if (n < 0 || pos + static_cast<size_t>(n) > bytes.size()) {
            SetFailed();
            if (n > 0) std::memset(d, 0, static_cast<size_t>(n));
            pos = bytes.size();
            return;
        }
        std::memcpy(d, bytes.data() + pos, static_cast<size_t>(n));
        pos += static_cast<size_t>(n);
    }
    int64_t BytesLeft() const override { return static_cast<int64_t>(bytes.size() - pos); }
    std::vector<uint8_t> bytes;
    size_t pos = 0;
};

inline std::vector<uint8_t> le32(int32_t v) {
    std::vector<uint8_t> b(4);
    std::memcpy(b.data(), &v, 4);
    return b;
}
inline std::vector<uint8_t> lef(float v) {
    std::vector<uint8_t> b(4);
    std::memcpy(b.data(), &v, 4);
    return b;
}
// An audio -> GUI "ppc" payload without the ring number and the count of GUI values read that
// close it (the test's master hands out numbers in its own order).
inline std::vector<uint8_t> records_of(const std::vector<uint8_t>& payload) {
    return payload.size() < 4 ? payload : std::vector<uint8_t>(payload.begin(), payload.end() - 4);
}

inline std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> r;
    for (auto& p : parts) r.insert(r.end(), p.begin(), p.end());
    return r;
}
