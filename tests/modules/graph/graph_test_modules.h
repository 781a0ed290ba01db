#pragma once
// Modules and a registry for the graph-building and voice tests: a configurable node module,
// a recording voice controller and a recording patch-parameter setter. Everything a run
// records goes into fixed arrays so that the recording itself never allocates.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/ConnectPlugs.h"
#include "engine/TlAudioMaster.h"
#include "engine/UPlug.h"
#include "engine/VoiceList.h"
#include "engine/ug_base.h"
#include "engine/ug_container.h"
#include "modules/signal/ug_adder2.h"
#include "modules/signal/ug_adder_midi.h"
#include "modules/signal/ug_voice_mute.h"
#include "registry/InterfaceObject.h"
#include "registry/ModuleFactory.h"

namespace graph_test {

struct pin {
    int32_t direction;
    int32_t datatype;
    uint32_t flags = 0;
};

// A module with the pins it is given; clones get the same pins.
class node : public ug_base {
public:
    explicit node(std::vector<pin> pins, uint32_t module_flags = 0) : pins_(std::move(pins)) {
        flags |= module_flags;
    }
    ug_base* Create() override { return new node(pins_, 0); }
    void ListInterface(std::vector<InterfaceObject*>& d) override {
        for (const pin& p : pins_)
            d.push_back(new InterfaceObject(nullptr, p.datatype, u"Pin", p.direction, p.datatype, u"", u"",
                                            p.flags, u"", nullptr));
    }
    void Open() override {
        ug_base::Open();
        SetProcessRoutine(&ug_base::SleepWhenIdle);
    }

private:
    std::vector<pin> pins_;
};

inline const pin kAudioIn{DR_IN, DT_AUDIO, 0};
inline const pin kLinearAudioIn{DR_IN, DT_AUDIO, pin_flags::linearInput};
inline const pin kAudioOut{DR_OUT, DT_AUDIO, 0};
inline const pin kMidiIn{DR_IN, DT_MIDI, 0};
inline const pin kMidiOut{DR_OUT, DT_MIDI, 0};

// A voice controller with one audio output (control signal) that keeps its note events.
class recording_controller : public node {
public:
    explicit recording_controller(uint32_t extra_flags = ug_base::kClonableVoiceController)
        : node({kAudioOut}, kVoiceControllerFlag | extra_flags), extra_(extra_flags) {}
    ug_base* Create() override { return new recording_controller(extra_); }

private:
    uint32_t extra_;
};

// The container's parameter setter: records the per-voice values; event 19 starts waiting notes.
class recording_setter : public ug_base, public voice_parameter_target {
public:
    struct call {
        char what;  // 'A' VoiceActive, 'I' VoiceId, 'G' Gate
        int64_t time;
        int32_t voice;
        float value;
    };
    static ug_base* CreateInstance() { return new recording_setter(); }
    ug_base* Create() override { return CreateInstance(); }
    void SetVoiceActive(int64_t t, int32_t v, float x) override { Record('A', t, v, x); }
    void SetVoiceId(int64_t t, int32_t v, int32_t key) override {
        Record('I', t, v, static_cast<float>(key));
    }
    void SetVoiceGate(int64_t t, int32_t v, float x) override { Record('G', t, v, x); }
    void HandleEvent(TessaLoomEvent* e) override {
        if (e->type == UET_RETRY_PENDING_NOTES && container != nullptr) {
            container->StartPendingNotes(e->time);
            return;
        }
        ug_base::HandleEvent(e);
    }
    void Clear() { count = 0; }

    std::array<call, 256> calls{};
    int32_t count = 0;

private:
    void Record(char w, int64_t t, int32_t v, float x) {
        if (count < static_cast<int32_t>(calls.size())) calls[static_cast<size_t>(count++)] = {w, t, v, x};
    }
};

// A registry with the types the build makes by id. Installs itself and the build hooks for
// the lifetime of the fixture object.
class test_registry {
public:
    explicit test_registry(bool with_types = true) {
        if (with_types) {
            add(u"Float Adder2", &ug_adder2::CreateInstance);
            add(u"MIDI Adder2", &ug_adder_midi::CreateInstance);
            add(u"TL Voice Mute", &ug_voice_mute::CreateInstance);
            add(u"TL Patch Parameter Setter", &recording_setter::CreateInstance);
        }
        saved_connect_ = UPlug::connect_routine;
        saved_owner_ = UPlug::hidden_source_owner;
        saved_voice_ = ug_base::Services().voice_event;
        InstallGraphBuildHooks();
        ug_container::UseModuleRegistry(&registry);
    }
    ~test_registry() {
        ug_container::UseModuleRegistry(nullptr);
        UPlug::connect_routine = saved_connect_;
        UPlug::hidden_source_owner = saved_owner_;
        ug_base::Services().voice_event = saved_voice_;
    }
    void add(std::u16string_view id, dsp_factory_fn f) {
        registry.RegisterModule(Module_Info::ConstructBuiltIn(id, 0, 0, nullptr, f, 0));
    }
    ModuleFactory registry;

private:
    void (*saved_connect_)(UPlug*, UPlug*) = nullptr;
    ug_base* (*saved_owner_)(UPlug*, bool) = nullptr;
    void (*saved_voice_)(ug_base&, const TessaLoomEvent&) = nullptr;
};

// A root container on a master; modules added through it are owned by the container.
struct graph {
    test_registry types;
    TlAudioMaster master{nullptr};
    std::unique_ptr<ug_container> root;

    explicit graph(bool with_types = true) : types(with_types), root(new ug_container()) {
        master.ChooseSubBlockSize(64);
        root->master = &master;
    }
    ~graph() { root.reset(); }  // modules before the master: their events return to its pool

    template <class T>
    T* Add(T* m, ug_container* into = nullptr) {
        ug_container* c = into != nullptr ? into : root.get();
        m->master = &master;
        master.RegisterObject(m);
        c->AddModule(m);
        m->CreatePlugsFromDescriptions();
        m->SetupAllPlugStorage();
        return m;
    }
    node* Node(std::vector<pin> pins, uint32_t flags = 0, ug_container* into = nullptr) {
        return Add(new node(std::move(pins), flags), into);
    }
    static void Line(ug_base* from, int32_t out, ug_base* to, int32_t in) {
        ConnectPlugs(from->GetPlug(out), to->GetPlug(in));
    }
    void Build() {
        root->FlattenConnections();
        root->ComputeSortOrder();
        root->CreateVoices();
    }
    // Modules of the root's voices (and nested containers) whose engine class is T.
    template <class T>
    std::vector<T*> All() const {
        std::vector<ug_base*> list;
        root->CollectModules(list);
        std::vector<T*> found;
        for (ug_base* m : list)
            if (auto* t = dynamic_cast<T*>(m)) found.push_back(t);
        return found;
    }
};

// The module that feeds `input` (its first connection), or null.
inline ug_base* Feeder(const UPlug* input) {
    return input->IsConnected() ? input->connections.front()->from->owner : nullptr;
}

}  // namespace graph_test
