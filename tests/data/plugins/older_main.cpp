// A test module plug-in of the older form: it exports only `main`, gives its id and name
// through dispatcher opcodes 4 and 5 (its opcode 9 leaves the id null), and processes each
// block with one sub-process call after all the block's events came through opcode 7.
#include <cstdio>
#include <cstring>
#include <new>

#include "hosting/sdk2_module_interface.h"
#include "test_log.h"

using tl_test_plugin::log;

namespace {

struct older_module {
    tl_sdk2_legacy_descriptor descriptor{};
    tl_sdk2_host_callback_fn host = nullptr;
    float level = 0.0f;
    float* out = nullptr;
};

void sub_process(void* descriptor, int32_t offset, int32_t count) {
    auto* m = static_cast<older_module*>(descriptor);
    log("subprocess(%d,%d) level=%g", offset, count, m->level);
    if (m->out == nullptr) return;
    for (int32_t i = offset; i < offset + count; ++i) m->out[i] = m->level;
}

intptr_t dispatcher(void* descriptor, int32_t opcode, intptr_t index, intptr_t, void* ptr, float) {
    auto* m = static_cast<older_module*>(descriptor);
    switch (opcode) {
        case tl_sdk2_open:
            log("open clock=%ld", static_cast<long>(m->host(m, tl_sdk2_host_get_clock, 0, 0, nullptr, 0)));
            return 0;
        case tl_sdk2_close:
            log("close");
            delete m;
            return 0;
        case tl_sdk2_get_id:
            std::snprintf(static_cast<char*>(ptr), 100, "%s", "TLTest Older");
            return 0;
        case tl_sdk2_get_name:
            std::snprintf(static_cast<char*>(ptr), 100, "%s", "TLTest Older Name");
            return 0;
        case tl_sdk2_get_pin: {
            auto* p = static_cast<tl_sdk2_pin_properties*>(ptr);
            if (index == 0) {
                *p = {&m->level, 0, 6, "Level", "0.5", nullptr, 0, 0};
                return 1;
            }
            if (index == 1) {
                *p = {&m->out, 1, 5, "Out", nullptr, nullptr, 0, 0};
                return 1;
            }
            return 0;
        }
        case tl_sdk2_event_older: {
            const auto* e = static_cast<const tl_sdk2_event*>(ptr);
            log("event(%d,%d,%d,%d,%d)", e->time, e->type, e->parm1, e->parm2, e->parm3);
            return 0;
        }
        case tl_sdk2_get_properties:
            // Leaves the id null: the host asks opcodes 5 and 4.
            return 0;
        default:
            return 0;
    }
}

tl_sdk2_legacy_descriptor* older_entry(tl_sdk2_host_callback_fn host) {
    auto* m = new (std::nothrow) older_module;
    if (m == nullptr) return nullptr;
    static_assert(offsetof(older_module, descriptor) == 0);
    m->descriptor.magic = TL_SDK2_DSP_MAGIC;
    m->descriptor.dispatcher = &dispatcher;
    m->descriptor.sub_process = &sub_process;
    m->host = host;
    // The host word is still null during main: the host finds the wrapper being created.
    log("main handle=%d", static_cast<int>(host(m, tl_sdk2_host_handle, 0, 0, nullptr, 0)));
    return &m->descriptor;
}

}  // namespace

// `main` is the entry's name; C++ reserves it, so the symbol is given by an assembler label.
extern "C" __attribute__((visibility("default"))) tl_sdk2_legacy_descriptor* tl_older_main(
    tl_sdk2_host_callback_fn host) __asm__("main");
extern "C" tl_sdk2_legacy_descriptor* tl_older_main(tl_sdk2_host_callback_fn host) {
    return older_entry(host);
}
