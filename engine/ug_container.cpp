#include "engine/ug_container.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

#include "engine/ConnectPlugs.h"
#include "engine/TlAudioMaster.h"
#include "engine/TlException.h"
#include "engine/UPlug.h"
#include "engine/my_output_stream.h"
#include "engine/ug_io_mod.h"
#include "platform/flat_pointer_map.h"
#include "registry/ModuleFactory.h"

namespace {

constexpr int32_t fourcc(const char (&id)[5]) {
    return static_cast<int32_t>((uint32_t(uint8_t(id[0])) << 24) | (uint32_t(uint8_t(id[1])) << 16) |
                                (uint32_t(uint8_t(id[2])) << 8) | uint32_t(uint8_t(id[3])));
}

ModuleFactory* g_registry = nullptr;

}  // namespace

ug_container::services& ug_container::Services() {
    static services s;
    return s;
}

void ug_container::UseModuleRegistry(ModuleFactory* registry) {
    g_registry = registry;
}

ModuleFactory& ug_container::Registry() {
    return g_registry != nullptr ? *g_registry : ModuleFactory::Instance();
}

ug_container::ug_container() {
    voices[0]->owner = this;
    SetProcessRoutine(&ug_base::SleepWhenIdle);
}

ug_container::~ug_container() {
    // The patch manager's parameters refer to the voices' plugs: they go first.
    if (own_patch_manager != nullptr && Services().release_patch_manager != nullptr) {
        dsp_patch_manager* manager = own_patch_manager;
        own_patch_manager = nullptr;
        if (patch_manager == manager) patch_manager = nullptr;
        Services().release_patch_manager(manager);
    }
    // The voices' modules go before the module part of the container.
    DeleteVoices();
}

ug_base* ug_container::Factory() {
    return new ug_container();
}

// ---- Membership ----

void ug_container::AddModule(ug_base* module) {
    AddModuleToVoice(voices.back(), module);
}

void ug_container::AddModuleToVoice(Voice* voice, ug_base* module) {
    if (module == nullptr || voice == nullptr) return;
    module->SetParentContainer(this, this);
    voice->modules.push_back(module);
    if (!(module->flags & kVoiceControllerFlag)) return;
    if (voice->controller == nullptr) {
        voice->controller = module;
        return;
    }
    if (voice->controller == module) return;
    // The voice clones of a second controller repeat what its original already reported.
    if (module->clone_master != module) return;
    TlAudioMaster* m = module->master != nullptr ? module->master : master;
    if (m == nullptr) return;
    // Said once for the whole graph, however many controllers share containers (one line
    // per module filled the queue to the editor with thousands of the same line).
    if (m->FirstReportOfSeveralControllers())
        module->ShowMessage(
            u"You have several 'MIDI to CV', 'Soundfont Player', or 'Drum Trigger' modules together. Put each in "
            u"its own container.",
            0);
    m->SetFaulted();
}

// ---- Build steps ----

void ug_container::FlattenConnections() {
    for (Voice* v : voices) {
        const std::vector<ug_base*> snapshot = v->modules;
        for (ug_base* m : snapshot) {
            if (ug_container* c = m->AsContainer()) c->FlattenConnections();
        }
    }
    // A polyphonic container needs its parameter setter for the per-voice values; it is made
    // now, so that no voice change creates it while audio runs.
    if (voices[0]->controller != nullptr) GetParameterSetter();
    AssignModulesToVoices();
    for (int32_t i = PlugCount() - 1; i >= 0; --i) {
        UPlug* p = plugs[static_cast<size_t>(i)];
        if (p->twin == nullptr || !p->twin->IsConnected()) continue;
        UPlug* out = p->direction == UPlug::DR_OUT ? p : p->twin;
        out->BypassPin();
    }
}

void ug_container::ComputeSortOrder() {
    // Orders grow from the sinks: a module without order gets 4 more than the highest order it
    // feeds (204 more with kRaisedOrder; a module feeding nothing gets 0, or 200), so every
    // feeder runs before what it feeds. Worked from the sinks up with out-degree counts
    // (Kahn's method), iteratively, in time linear in modules plus connections; the modules
    // left over afterwards lie on or upstream of a loop.
    std::vector<ug_base*> nodes;
    CollectModules(nodes);
    nodes.push_back(this);
    // Positions by module, in one block: no allocation per module.
    flat_pointer_map<int32_t> index(nodes.size());
    auto position_of = [&](const ug_base* m) {
        const int32_t* found = index.Find(m);
        if (found == nullptr) throw std::out_of_range("a module of the graph was not collected for ordering");
        return static_cast<std::size_t>(*found);
    };
    {
        // Modules outside the collection that still lack an order are ordered with it.
        std::vector<ug_base*> unique;
        unique.reserve(nodes.size());
        auto take = [&](ug_base* m) {
            if (m->sort_order >= 0 || index.Find(m) != nullptr) return;
            index.Insert(m, static_cast<int32_t>(unique.size()));
            unique.push_back(m);
        };
        for (ug_base* m : nodes) take(m);
        for (std::size_t i = 0; i < unique.size(); ++i) {
            for (UPlug* p : unique[i]->plugs) {
                for (UConnection* c : p->connections) {
                    ug_base* other = p->direction == UPlug::DR_OUT ? c->to->owner : c->from->owner;
                    if (other == unique[i]) throw TlException(TlException::kFeedbackLoop, other, other);
                    take(other);
                }
            }
        }
        nodes.swap(unique);
    }
    const std::size_t count = nodes.size();
    for (ug_base* m : nodes) m->sort_order = -1;  // a stale temporary mark counts as unknown

    std::vector<int32_t> unordered_fed(count, 0);
    std::vector<int64_t> highest_fed(count, -1);
    std::vector<int32_t> ready;
    ready.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        for (UPlug* p : nodes[i]->plugs) {
            if (p->direction != UPlug::DR_OUT) continue;
            for (UConnection* c : p->connections) {
                const ug_base* fed = c->to->owner;
                if (fed->sort_order >= 0) {
                    highest_fed[i] = std::max<int64_t>(highest_fed[i], fed->sort_order);
                } else {
                    ++unordered_fed[i];
                }
            }
        }
        if (unordered_fed[i] == 0) ready.push_back(static_cast<int32_t>(i));
    }
    // Orders are int32_t fields: a chain too deep for them is refused with its own message.
    constexpr int64_t kHighestOrder = std::numeric_limits<int32_t>::max();
    std::size_t ordered = 0;
    while (ordered < ready.size()) {
        const int32_t i = ready[ordered++];
        ug_base* m = nodes[static_cast<std::size_t>(i)];
        const bool raised = (m->flags & kRaisedOrder) != 0;
        const int64_t order = highest_fed[static_cast<std::size_t>(i)] < 0
                                  ? (raised ? 200 : 0)
                                  : highest_fed[static_cast<std::size_t>(i)] + (raised ? 204 : 4);
        if (order > kHighestOrder)
            throw std::length_error("the project's modules form a chain too long to be put in processing order");
        m->sort_order = static_cast<int32_t>(order);
        for (UPlug* p : m->plugs) {
            if (p->direction != UPlug::DR_IN) continue;
            for (UConnection* c : p->connections) {
                ug_base* u = c->from->owner;
                if (u->sort_order >= 0) {
                    // Already ordered before this pass: it must still run first.
                    if (u->sort_order < m->sort_order) throw TlException(TlException::kFeedbackLoop, u, m);
                    continue;
                }
                const std::size_t k = position_of(u);
                highest_fed[k] = std::max(highest_fed[k], order);
                if (--unordered_fed[k] == 0) ready.push_back(static_cast<int32_t>(k));
            }
        }
    }
    if (ordered == count) return;

    // Every module left feeds another one left: walking first outputs among them must meet a
    // module twice. The line that closes the walk is the one named.
    std::vector<char> on_walk(count, 0);
    std::size_t at = 0;
    while (nodes[at]->sort_order >= 0) ++at;
    for (;;) {
        on_walk[at] = 1;
        ug_base* m = nodes[at];
        ug_base* next = nullptr;
        for (UPlug* p : m->plugs) {
            if (p->direction != UPlug::DR_OUT) continue;
            for (UConnection* c : p->connections) {
                if (c->to->owner->sort_order < 0) {
                    next = c->to->owner;
                    break;
                }
            }
            if (next != nullptr) break;
        }
        const std::size_t k = position_of(next);
        if (on_walk[k]) {
            for (ug_base* n : nodes)
                if (n->sort_order < 0) n->sort_order = -1;
            throw TlException(TlException::kFeedbackLoop, m, next);
        }
        at = k;
    }
}

void ug_container::CreateVoices() {
    for (Voice* v : voices) {
        std::stable_sort(v->modules.begin(), v->modules.end(),
                         [](const ug_base* a, const ug_base* b) { return a->sort_order < b->sort_order; });
        for (ug_base* m : v->modules) {
            if (ug_container* c = m->AsContainer()) c->CreateVoices();
        }
    }
    ug_base* controller = voices[0]->controller;
    if (controller == nullptr || !(controller->flags & kClonableVoiceController)) return;
    const int32_t total = Polyphony() + Reserve();
    while (VoiceCount() < total) {
        Voice* v = AppendVoice();
        v->state = Voice::kPlaying;
        v->release_time = 0;
        v->controller = nullptr;  // the clone of voice 0's controller becomes this voice's
        v->CloneFrom(voices[0]);
    }
}

UPlug* ug_container::FindUnboundAudioPlug() {
    // Iterative: nesting depth comes from the project file.
    std::vector<ug_container*> pending{this};
    while (!pending.empty()) {
        ug_container* c = pending.back();
        pending.pop_back();
        for (Voice* v : c->voices) {
            if (v == nullptr) continue;
            for (ug_base* m : v->modules) {
                if (ug_container* inner = m->AsContainer()) pending.push_back(inner);
                for (UPlug* p : m->plugs) {
                    // (An output awaiting its block, and the inputs it feeds, get it when the
                    // graph starts.)
                    if (p->buffer_member != nullptr && p->GetSampleBlock() == nullptr && !p->AwaitsBlock()) return p;
                }
            }
        }
    }
    return nullptr;
}

// ---- Service modules ----

ug_base* ug_container::GetIOModule() {
    if (ug_base* m = voices[0]->FindModuleWithFlag(kIoModule)) return m;
    auto* io = new ug_io_mod();
    io->master = master;
    io->patch_owner = patch_owner;
    AddModule(io);
    if (master != nullptr) master->RegisterObject(io);
    return io;
}

ug_base* ug_container::CreateServiceModule(std::u16string_view id) {
    Module_Info* info = Registry().FindModule(id);
    ug_base* m = info != nullptr ? info->CreateDspObject() : nullptr;
    if (m == nullptr) return nullptr;
    AddModule(m);
    m->CreatePlugsFromModuleInfo(info);
    return m;
}

ug_base* ug_container::GetParameterSetter() {
    if (parameter_setter != nullptr) return parameter_setter;
    parameter_setter = CreateServiceModule(u"TL Patch Parameter Setter");
    voice_parameters_ = dynamic_cast<voice_parameter_target*>(parameter_setter);
    return parameter_setter;
}

ug_base* ug_container::GetParameterWatcher() {
    if (ug_base* m = voices[0]->FindModuleWithFlag(kParameterWatcher)) return m;
    return CreateServiceModule(u"TL Patch Parameter Watcher");
}

ug_base* ug_container::CreateAdder(int32_t datatype) {
    const char16_t* id = nullptr;
    if (datatype == UPlug::DT_MIDI) {
        id = u"MIDI Adder2";
    } else if (datatype == UPlug::DT_AUDIO) {
        id = u"Float Adder2";
    } else {
        return nullptr;
    }
    Module_Info* info = Registry().FindModule(id);
    ug_base* adder = info != nullptr ? info->CreateDspObject() : nullptr;
    if (adder == nullptr) return nullptr;
    adder->master = master;
    adder->patch_owner = patch_owner;
    adder->CreatePlugsFromDescriptions();
    AddModule(adder);
    adder->SetupAudioBuffers();
    return adder;
}

// ---- ug_base operations ----

void ug_container::HandleEvent(TessaLoomEvent* e) {
    if (e->type == UET_PROG_CHANGE) {
        SendProgramChangeToVoices(this, static_cast<int16_t>(e->parm1));
        return;
    }
    ug_base::HandleEvent(e);
}

ug_base* ug_container::CloneForVoice(CUGLookupList* clones) {
    ug_base* made = ug_base::CloneForVoice(clones);
    auto* clone = dynamic_cast<ug_container*>(made);
    if (clone == nullptr) return made;
    clone->SetPolyphony(Polyphony());
    clone->SetPolyphonyReserve(Reserve());
    clone->voices[0]->master = voices[0]->master;
    clone->voices[0]->CloneFrom(voices[0], clones);
    return clone;
}

void ug_container::ReconnectClone(ug_base* source, CUGLookupList* clones) {
    ug_base::ReconnectClone(source, clones);
    auto* src = dynamic_cast<ug_container*>(source);
    if (src == nullptr || clones == nullptr) return;
    for (ug_base* m : src->voices[0]->modules) {
        if (!(m->flags & kPerVoice)) continue;
        if (ug_base* c = clones->FindClone(m)) c->ReconnectClone(m, clones);
    }
}

void ug_container::Open() {
    if (master != nullptr) master->InsertInRunList(this);
    if (patch_automator != nullptr && Services().set_automator_channel != nullptr) {
        dsp_patch_manager* pm = patch_owner != nullptr ? patch_owner->GetPatchManager() : GetPatchManager();
        const int32_t channel =
            pm != nullptr && Services().midi_channel != nullptr ? Services().midi_channel(pm) : -1;
        Services().set_automator_channel(patch_automator, static_cast<int16_t>(channel));
        if (patch_automator_out != nullptr)
            Services().set_automator_channel(patch_automator_out, static_cast<int16_t>(channel));
    }
    flags |= kOpen;
    OpenVoices(master);
    if (own_patch_manager != nullptr && Services().initialise_parameters != nullptr)
        Services().initialise_parameters(own_patch_manager);
}

void ug_container::Close() {
    CloseVoices();
    ug_base::Close();
}

void ug_container::HandleGuiMessage(int32_t id, my_input_stream* stream) {
    ug_base::HandleGuiMessage(id, stream);
    if (stream == nullptr) return;
    if (id == fourcc("setp") && Services().set_program != nullptr) {
        int32_t program = 0;
        *stream >> program;
        if (stream->failed() || own_patch_manager == nullptr) return;
        Services().set_program(own_patch_manager, program);
    } else if (id == fourcc("setp") || id == fourcc("mono")) {
        int32_t value = 0;
        *stream >> value;
        if (!stream->failed() && own_patch_manager != nullptr && Services().patch_manager_message != nullptr)
            Services().patch_manager_message(own_patch_manager, id, value);
    } else if (id == fourcc("setc")) {
        int32_t channel = 0;
        *stream >> channel;
        if (stream->failed() || Services().set_automator_channel == nullptr) return;
        if (patch_automator != nullptr)
            Services().set_automator_channel(patch_automator, static_cast<int16_t>(channel));
        if (patch_automator_out != nullptr)
            Services().set_automator_channel(patch_automator_out, static_cast<int16_t>(channel));
    }
}

dsp_patch_manager* ug_container::GetPatchManager() {
    return own_patch_manager != nullptr ? own_patch_manager : ug_base::GetPatchManager();
}

void ug_container::SendParameterAsMidi(int32_t a, int32_t b, int32_t c, int32_t d) {
    if (patch_automator_out != nullptr && Services().send_parameter_as_midi != nullptr)
        Services().send_parameter_as_midi(patch_automator_out, a, b, c, d);
}
