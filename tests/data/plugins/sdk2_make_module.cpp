// A test module plug-in of the SDK2 form (getModuleProperties and makeModule): two module
// types that add a level to their audio input. Every call the host makes is logged.
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "hosting/sdk2_module_interface.h"
#include "test_log.h"

using tl_test_plugin::log;

namespace {

struct offset_module {
    tl_sdk2_dsp_descriptor descriptor{};
    tl_sdk2_host_callback_fn host = nullptr;
    int32_t index = 0;
    float* in = nullptr;
    float level = 0.25f;
    float gain = 1.0f;
    float* out = nullptr;
    const char* label = nullptr;  // text pin
};

intptr_t call_host(offset_module* m, int32_t opcode, intptr_t index, intptr_t value, void* ptr, float opt) {
    return m->host(&m->descriptor, opcode, index, value, ptr, opt);
}

void process(void* instance, int32_t offset, int32_t count) {
    auto* m = static_cast<offset_module*>(instance);
    log("process(%d,%d)", offset, count);
    if (m->out == nullptr) return;
    for (int32_t i = offset; i < offset + count; ++i)
        m->out[i] = (m->in != nullptr ? m->in[i] * m->gain : 0.0f) + m->level;
}

int32_t on_event(void* instance, tl_sdk2_event* e) {
    auto* m = static_cast<offset_module*>(instance);
    log("event(%d,%d,%d,%d,%d) level=%g gain=%g label=%s", e->time, e->type, e->parm1, e->parm2, e->parm3,
        m->level, m->gain, m->label ? m->label : "(null)");
    if (e->type == 0 && e->parm3 == 3 && e->parm1 == 2) {
        // The output streams while the input does: tell downstream modules.
        call_host(m, tl_sdk2_host_set_pin_state, 4, 2, reinterpret_cast<void*>(static_cast<intptr_t>(e->time)), 0);
    }
    return 0;
}

intptr_t dispatcher(void* descriptor, int32_t opcode, intptr_t index, intptr_t value, void* ptr, float opt) {
    auto* m = reinterpret_cast<offset_module*>(static_cast<tl_sdk2_dsp_descriptor*>(descriptor));
    switch (opcode) {
        case tl_sdk2_open: {
            float* values1 = nullptr;
            float* values2 = nullptr;
            const intptr_t first = call_host(m, tl_sdk2_host_shared_table, reinterpret_cast<intptr_t>(&values1), 16,
                                             const_cast<char*>("tl test table"), 44100.0f);
            const intptr_t second = call_host(m, tl_sdk2_host_shared_table, reinterpret_cast<intptr_t>(&values2),
                                              16, const_cast<char*>("tl test table"), 44100.0f);
            log("open table %d %d same=%d version=%d plugs=%d", static_cast<int>(first), static_cast<int>(second),
                values1 != nullptr && values1 == values2 ? 1 : 0,
                static_cast<int>(call_host(m, tl_sdk2_host_version, 0, 0, nullptr, 0)),
                static_cast<int>(call_host(m, tl_sdk2_host_plug_count, 0, 0, nullptr, 0)));
            // The owner text fills at most the 50 bytes of the buffer the interface gives.
            char owner[64];
            std::memset(owner, 'z', sizeof owner);
            const intptr_t answer = call_host(m, tl_sdk2_host_owner_text, 0, 0, owner, 0);
            log("owner %d '%s' untouched=%d", static_cast<int>(answer), owner,
                owner[50] == 'z' && owner[63] == 'z' ? 1 : 0);
            return 0;
        }
        case tl_sdk2_close:
            // The last call the host makes with this descriptor.
            log("close");
            delete m;
            return 0;
        case tl_sdk2_set_sample_rate:
            log("sample rate %g", opt);
            return 0;
        case tl_sdk2_set_block_size:
            log("block size %d", static_cast<int>(value));
            return 0;
        case tl_sdk2_get_pin: {
            auto* p = static_cast<tl_sdk2_pin_properties*>(ptr);
            switch (index) {
                case 0:
                    *p = {&m->in, 0, 5, "Signal In", "0", nullptr, 0, 0};
                    return 1;
                case 1:
                    *p = {&m->level, 0, 6, "Level", "0.25", nullptr, 0, 0};
                    return 1;
                case 2:
                    *p = {&m->gain, 0, 6, "Gain", "1", nullptr, 0, 0};
                    return 1;
                case 3:
                    *p = {&m->label, 0, 1, "Label", "", nullptr, 0, 0};
                    return 1;
                case 4:
                    *p = {&m->out, 1, 5, "Signal Out", nullptr, nullptr, 0, 0};
                    return 1;
                default:
                    return 0;
            }
        }
        case tl_sdk2_wake:
            log("wake %d", static_cast<int>(index));
            return 0;
        case tl_sdk2_can_sleep:
            return 0;
        case tl_sdk2_get_properties_word:
            return 7;
        default:
            return 0;
    }
}

// The GUI side: logs every GUI call; when attached it asks the host a round of questions and
// logs the answers.
struct gui_module {
    tl_sdk2_gui_descriptor descriptor{};
    tl_sdk2_host_callback_fn host = nullptr;
};

intptr_t call_gui_host(gui_module* g, int32_t opcode, intptr_t index, intptr_t value, void* ptr, float opt) {
    return g->host(&g->descriptor, opcode, index, value, ptr, opt);
}

void ask_gui_host(gui_module* g) {
    const auto text_of = [g](int32_t pin) {
        return reinterpret_cast<const char*>(call_gui_host(g, tl_sdk2_guihost_get_text, pin, 0, nullptr, 0));
    };
    float level = -1.0f;
    const intptr_t got = call_gui_host(g, tl_sdk2_guihost_get_value, 1, 0, &level, 0);
    int32_t unused = 0;
    const intptr_t outside = call_gui_host(g, tl_sdk2_guihost_get_value, 99, 0, &unused, 0);
    log("gui plugs=%d handle=%d generation=%d level='%s' value %d %g outside=%d",
        static_cast<int>(call_gui_host(g, tl_sdk2_guihost_plug_count, 0, 0, nullptr, 0)),
        call_gui_host(g, tl_sdk2_guihost_handle, 0, 0, nullptr, 0) != 0 ? 1 : 0,
        static_cast<int>(call_gui_host(g, tl_sdk2_guihost_generation, 0, 0, nullptr, 0)), text_of(1),
        static_cast<int>(got), level, static_cast<int>(outside));
    // Opcode 7 answers one buffer: the second call's text replaces the first.
    const char* first = text_of(2);
    const char* second = text_of(3);
    log("gui same buffer=%d '%s'", first == second ? 1 : 0, second);
    call_gui_host(g, tl_sdk2_guihost_set_text, 3, 0, const_cast<char*>("caf\xe9"), 0);
    call_gui_host(g, tl_sdk2_guihost_set_value, 2, 0, nullptr, 0.75f);
    const std::string label = text_of(3);
    log("gui label='%s' gain='%s'", label.c_str(), text_of(2));
    call_gui_host(g, tl_sdk2_guihost_set_default_size, 40, 30, nullptr, 0);
    char16_t path[8];
    std::memset(path, 0x7A, sizeof path);
    call_gui_host(g, tl_sdk2_guihost_dll_path, 0, 4, path, 0);
    log("gui path=%c%c%c nul=%d untouched=%d", static_cast<char>(path[0]), static_cast<char>(path[1]),
        static_cast<char>(path[2]), path[3] == 0 ? 1 : 0, path[4] == 0x7A7A ? 1 : 0);
}

intptr_t gui_dispatcher(void* descriptor, int32_t opcode, intptr_t index, intptr_t value, void* ptr, float) {
    auto* g = reinterpret_cast<gui_module*>(static_cast<tl_sdk2_gui_descriptor*>(descriptor));
    switch (opcode) {
        case tl_sdk2_gui_attach:
            log("gui attach %d", static_cast<int>(index));
            ask_gui_host(g);
            return 0;
        case tl_sdk2_gui_detach:
            log("gui detach");
            delete g;
            return 0;
        case tl_sdk2_gui_dsp_message:
            log("gui message %d %d '%.*s'", static_cast<int>(value), static_cast<int>(index), static_cast<int>(index),
                ptr != nullptr ? static_cast<const char*>(ptr) : "");
            return 0;
        case tl_sdk2_gui_idle:
            log("gui idle");
            return 0;
        default:
            log("gui %d %d", opcode, static_cast<int>(index));
            return 0;
    }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t getModuleProperties(int32_t index,
                                                                              tl_sdk2_module_properties* p) {
    if (p == nullptr || index < 0 || index > 1) return 0;
    if (index == 0) {
        // Module flags given: they replace the type's, but the built-in bit keeps its state.
        *p = {"TLTest Offset", "TLTest Offset", "Offset text", 0x4, 0x1000 | 0x80, 0};
    } else {
        // No module flags: the type keeps those it was made with.
        *p = {"TLTest Offset B", "TLTest Offset B", "", 0, 0, 3};
    }
    return 1;
}

extern "C" __attribute__((visibility("default"))) void* makeModule(int32_t index, int32_t kind,
                                                                   tl_sdk2_host_callback_fn host, void* host_object) {
#if defined(TL_TEST_MAKE_MODULE_THROWS)
    // The broken form: every module it is asked for throws.
    (void)kind;
    (void)host;
    (void)host_object;
    throw std::runtime_error("makeModule " + std::to_string(index) + " is broken");
#endif
    if (index < 0 || index > 1) return nullptr;
    if (kind == TL_SDK2_KIND_GUI) {
        auto* g = new (std::nothrow) gui_module;
        if (g == nullptr) return nullptr;
        static_assert(offsetof(gui_module, descriptor) == 0);
        g->descriptor.magic = TL_SDK2_GUI_MAGIC;
        g->descriptor.gui_dispatcher = &gui_dispatcher;
        g->descriptor.host_object = host_object;
        g->host = host;
        return &g->descriptor;
    }
    if (kind != TL_SDK2_KIND_AUDIO) return nullptr;
    auto* m = new (std::nothrow) offset_module;
    if (m == nullptr) return nullptr;
    static_assert(offsetof(offset_module, descriptor) == 0);
    m->descriptor.magic = TL_SDK2_DSP_MAGIC;
    m->descriptor.host_object = host_object;
    m->descriptor.instance = m;
    m->descriptor.dispatcher = &dispatcher;
    m->descriptor.process = &process;
    m->descriptor.event = &on_event;
    m->host = host;
    m->index = index;
    log("makeModule(%d)", index);
    return &m->descriptor;
}
