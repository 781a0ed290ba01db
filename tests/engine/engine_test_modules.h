#pragma once
// Small modules used only by the engine tests.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/TlAudioMaster.h"
#include "engine/UPlug.h"
#include "engine/USampBlock.h"
#include "engine/ug_base.h"

namespace tl_test {

// Records every process call and every handled event.
class recording_module : public ug_base {
public:
    struct call {
        int32_t start, count;
        int64_t clock;
    };
    struct handled {
        int64_t time;
        int32_t type, parm1;
        float float_value;  // value of plug 0 when the event was handled
    };

    recording_module() { SetProcessRoutine(&recording_module::Record); }
    void Record(int32_t start, int32_t count) { calls.push_back({start, count, clock}); }
    void HandleEvent(TessaLoomEvent* e) override {
        float v = PlugCount() > 0 && plugs[0]->value != nullptr && plugs[0]->datatype == UPlug::DT_FLOAT
                      ? plugs[0]->FloatValue()
                      : 0.0f;
        events.push_back({e->time, e->type, e->parm1, v});
        ug_base::HandleEvent(e);
    }
    void OnPlugStateChange(int64_t time, UPlug* plug, int32_t state) override {
        state_changes.push_back({time, state, plug->index, 0.0f});
    }
    void OnUiNotify(int32_t type, int32_t argument) override {
        notifies.push_back({type, argument});
        ug_base::OnUiNotify(type, argument);
    }

    std::vector<call> calls;
    std::vector<handled> events;
    std::vector<handled> state_changes;
    std::vector<std::pair<int32_t, int32_t>> notifies;
};

// One audio output; writes a constant, then sleeps after one whole sub-block.
class constant_module : public ug_base {
public:
    explicit constant_module(float v) : value(v) {
        AddPlug(UPlug::ConstructDynamic(this, UPlug::DR_OUT, UPlug::DT_AUDIO));
        SetProcessRoutine(&constant_module::Fill);
    }
    void Fill(int32_t start, int32_t count) {
        float* out = plugs[0]->GetSamples() + start;
        for (int32_t i = 0; i < count; ++i) out[i] = value;
        sleep_countdown -= count;
        ++runs;
        if (sleep_countdown <= 0) SetProcessRoutine(&ug_base::SleepWhenIdle);
    }
    float value;
    int runs = 0;
};

// out = in + 1 (a trivial streaming module for chains).
class add_one_module : public ug_base {
public:
    add_one_module() {
        AddPlug(UPlug::ConstructDynamic(this, UPlug::DR_IN, UPlug::DT_AUDIO));
        AddPlug(UPlug::ConstructDynamic(this, UPlug::DR_OUT, UPlug::DT_AUDIO));
        SetProcessRoutine(&add_one_module::Process);
    }
    void Open() override {
        in = plugs[0]->GetSamples();
        out = plugs[1]->GetSamples();
        ug_base::Open();
    }
    void Process(int32_t start, int32_t count) {
        const float* a = in + start;
        float* b = out + start;
        for (int32_t i = 0; i < count; ++i) b[i] = a[i] + 1.0f;
    }
    float* in = nullptr;
    float* out = nullptr;
};

// A root that holds modules and opens them (stands in for the container in tests).
class test_root : public ug_base {
public:
    test_root() { SetProcessRoutine(&ug_base::SleepWhenIdle); }
    ~test_root() override {
        for (ug_base* m : modules) delete m;
    }
    template <class T>
    T* Add(T* m, int32_t order) {
        m->master = master;
        m->sort_order = order;
        m->SetupAudioBuffers();
        modules.push_back(m);
        return m;
    }
    void Open() override {
        ug_base::Open();
        for (ug_base* m : modules) m->Open();
    }
    std::vector<ug_base*> modules;
};

// Host stand-in: sample rate, a DSP-to-GUI queue, a time record.
class test_host : public audio_master_host {
public:
    float GetSampleRate() override { return rate; }
    interThreadQue* GetDspToGuiQueue() override { return &to_gui; }
    const void* GetHostTimeInfo(int32_t filter) override {
        last_filter = filter;
        return has_time ? &time : nullptr;
    }
    intptr_t CallHost(int32_t opcode, int32_t, intptr_t, void*, float) override { return opcode; }

    float rate = 48000.0f;
    interThreadQue to_gui{10000, que_realtime_side::writer};
    master_time_info time{};
    bool has_time = true;
    int32_t last_filter = 0;
};

// A master with a root, S from the given host block size.
struct engine_rig {
    explicit engine_rig(int32_t host_block = 1024) : master(&host) {
        master.ChooseSubBlockSize(host_block);
        root = new test_root();
        root->master = &master;
        root->sort_order = 1 << 30;
    }
    ~engine_rig() { delete root; }
    void Start() {
        master.Start(root);
        master.SetRunning(true);
    }
    test_host host;
    TlAudioMaster master;
    test_root* root;
};

}  // namespace tl_test
