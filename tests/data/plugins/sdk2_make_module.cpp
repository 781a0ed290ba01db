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

// The audio side of one module. The descriptor must stay the first member, because the dispatcher
// gets the descriptor's address and casts it back to the module. The host learns the addresses of
// the pin variables through tl_sdk2_get_pin, so their types have to match the pin types given
// there.
struct offset_module {
    tl_sdk2_dsp_descriptor descriptor{};
    tl_sdk2_host_callback_fn host = nullptr;
    int32_t index = 0;
    float* in = nullptr;
    float level = 0.25f;
    float gain = 1.0f;
    float* out = nullptr;
    const char* label = nullptr;  // text pin
    // GUI pins of the second module type only.
    float knob = 0.0f;
    int16_t mode = 0;
    const char* caption = nullptr;
    float knob_in = 0.0f;
};

intptr_t call_host(offset_module* m, int32_t opcode, intptr_t index, intptr_t value, void* ptr, float opt) {
    return m->host(&m->descriptor, opcode, index, value, ptr, opt);
}

// Writes input times gain plus level for the frames from offset up to offset + count. With the
// initial gain 1 and level 0.25, an input sample of 0.5 gives 0.75; without an input buffer the
// output is the level alone.
void process(void* instance, int32_t offset, int32_t count) {
    auto* m = static_cast<offset_module*>(instance);
    log("process(%d,%d)", offset, count);
    // The call is logged even when there is no output buffer to write.
    if (m->out == nullptr) return;
    for (int32_t i = offset; i < offset + count; ++i)
        m->out[i] = (m->in != nullptr ? m->in[i] * m->gain : 0.0f) + m->level;
}

int32_t on_event(void* instance, tl_sdk2_event* e) {
    auto* m = static_cast<offset_module*>(instance);
    log("event(%d,%d,%d,%d,%d) level=%g gain=%g label=%s", e->time, e->type, e->parm1, e->parm2, e->parm3,
        m->level, m->gain, m->label ? m->label : "(null)");
    // The host call names pin 4, "Signal Out" in the pin list below, and state 2. The event's time
    // travels as an integer in the pointer argument, so the new state carries the time of the
    // event that caused it.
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
            // Asks for the same table twice, with equal name, size and rate. The address of each
            // result variable travels as an integer in the index argument. The log's "same" is 1
            // when both requests gave one pointer and it is not null, so two requests that give
            // nothing do not pass as sharing.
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
            // The fill makes writes past the limit visible: bytes 50 and 63 must still be 'z'
            // afterwards for "untouched" to be 1.
            std::memset(owner, 'z', sizeof owner);
            const intptr_t answer = call_host(m, tl_sdk2_host_owner_text, 0, 0, owner, 0);
            log("owner %d '%s' untouched=%d", static_cast<int>(answer), owner,
                owner[50] == 'z' && owner[63] == 'z' ? 1 : 0);
            return 0;
        }
        case tl_sdk2_close:
            // The last call the host makes with this descriptor.
            log("close");
            // The descriptor lies inside the module, so this ends both; makeModule allocated them
            // as one object.
            delete m;
            return 0;
        case tl_sdk2_set_sample_rate:
            // The rate comes in the float argument, whereas the block size below comes in the
            // value argument.
            log("sample rate %g", opt);
            return 0;
        case tl_sdk2_set_block_size:
            log("block size %d", static_cast<int>(value));
            return 0;
        case tl_sdk2_get_pin: {
            // Fills in the pin and answers 1, or answers 0 past the last one: the first type has
            // pins 0 to 4, the second 0 to 8. The first field is a bare address, so the third must
            // fit the variable behind it: 5 goes with a float pointer, 6 with a float, 1 with a
            // text pointer and 0 with an int16_t.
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
                    break;
            }
            // The second module type has GUI pins too (flag 0x400): outputs "Knob" (float),
            // "Mode" (a list) and "Caption" (text), and the input "Knob In" (float).
            if (m->index != 1) return 0;
            // The direction field reads the other way round for these pins: the three outputs
            // carry 0 and "Knob In" carries 1, whereas among the audio pins "Signal In" has 0 and
            // "Signal Out" has 1.
            switch (index) {
                case 5:
                    *p = {&m->knob, 0, 6, "Knob", "0.5", nullptr, 0x400, 0};
                    return 1;
                case 6:
                    *p = {&m->mode, 0, 0, "Mode", "1", "one,two,three", 0x400, 0};
                    return 1;
                case 7:
                    *p = {&m->caption, 0, 1, "Caption", "hi", nullptr, 0x400, 0};
                    return 1;
                case 8:
                    *p = {&m->knob_in, 1, 6, "Knob In", "0", nullptr, 0x400, 0};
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
        case tl_sdk2_gui_message:
            // The value argument is the message's id and the index its size in bytes. A message
            // changes the level when it has the right id, a buffer and exactly the 4 bytes of a
            // float; others are just logged.
            log("audio message %d %d", static_cast<int>(value), static_cast<int>(index));
            // The GUI side's "lvl": the level the pointer set.
            if (value == 0x6C766C && index == sizeof(float) && ptr != nullptr) std::memcpy(&m->level, ptr, sizeof(float));
            return 0;
        case tl_sdk2_get_properties_word:
            return 7;
        default:
            return 0;
    }
}

// The GUI side: logs every GUI call; when attached it asks the host a round of questions and
// logs the answers. Its drawing area shows the "Level" plug (0 to 1) as a bar; a press or a
// drag sets the level from the pointer's x and tells the audio side in a message "lvl".
struct gui_module {
    tl_sdk2_gui_descriptor descriptor{};
    tl_sdk2_host_callback_fn host = nullptr;
    bool dragging = false;
};

// How the next GUI sides misbehave (tests set it): 0 not at all; 1 a press removes a plug (so
// the panel rebuilds the module's visuals, the pressed area among them); 2 asks for a plug a
// thousand times when attached; 3 sends oversized and malformed messages when attached; 4 gives
// bad default sizes and bad visual handles when attached; 5 sets a huge default size.
int g_hostile = 0;

// Hands the host the descriptor, the same pointer makeModule returned for this GUI side.
intptr_t call_gui_host(gui_module* g, int32_t opcode, intptr_t index, intptr_t value, void* ptr, float opt) {
    return g->host(&g->descriptor, opcode, index, value, ptr, opt);
}

// The order of the questions matters: the log lines record the answers before and after the plugs
// are set. Plugs 1, 2 and 3 are "Level", "Gain" and "Label", numbered as in the audio side's pin
// list.
void ask_gui_host(gui_module* g) {
    const auto text_of = [g](int32_t pin) {
        return reinterpret_cast<const char*>(call_gui_host(g, tl_sdk2_guihost_get_text, pin, 0, nullptr, 0));
    };
    // A start value outside 0 to 1 shows in the log when the host wrote nothing here.
    float level = -1.0f;
    const intptr_t got = call_gui_host(g, tl_sdk2_guihost_get_value, 1, 0, &level, 0);
    int32_t unused = 0;
    // The second type's last pin is 8, so 99 asks for a plug that does not exist.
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
    // The byte 0xE9 is an accented e in Latin-1 but not valid UTF-8 on its own, so the label read
    // back below shows how the host treats 8-bit text.
    call_gui_host(g, tl_sdk2_guihost_set_text, 3, 0, const_cast<char*>("caf\xe9"), 0);
    call_gui_host(g, tl_sdk2_guihost_set_value, 2, 0, nullptr, 0.75f);
    // Copied into a string because the text_of(2) in the next statement replaces the buffer the
    // label was read from.
    const std::string label = text_of(3);
    log("gui label='%s' gain='%s'", label.c_str(), text_of(2));
    call_gui_host(g, tl_sdk2_guihost_set_default_size, 40, 30, nullptr, 0);
    char16_t path[8];
    // Sets every 16-bit unit to 0x7A7A. The host is told there is room for 4 units, so at most
    // three characters and a null fit, and path[4] must keep the fill.
    std::memset(path, 0x7A, sizeof path);
    call_gui_host(g, tl_sdk2_guihost_dll_path, 0, 4, path, 0);
    log("gui path=%c%c%c nul=%d untouched=%d", static_cast<char>(path[0]), static_cast<char>(path[1]),
        static_cast<char>(path[2]), path[3] == 0 ? 1 : 0, path[4] == 0x7A7A ? 1 : 0);
}

// Fills the box from x0, y0 up to but not including x1, y1. With the origin at 100, columns 2 to
// 20 of the area become device columns 102 to 119.
void fill(const tl_gui_surface* s, int x0, int y0, int x1, int y1, uint32_t colour) {
    // Area coordinates to device pixels, cut to the clip box.
    x0 += s->origin_x, x1 += s->origin_x, y0 += s->origin_y, y1 += s->origin_y;
    // A box wholly outside the clip ends with its start at or past its end, so the loops do not
    // run.
    if (x0 < s->clip_left) x0 = s->clip_left;
    if (y0 < s->clip_top) y0 = s->clip_top;
    if (x1 > s->clip_right) x1 = s->clip_right;
    if (y1 > s->clip_bottom) y1 = s->clip_bottom;
    // The stride counts pixels, not bytes, since it indexes the pixel array. Widening y first
    // keeps the product from overflowing an int.
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) s->pixels[static_cast<intptr_t>(y) * s->stride + x] = colour;
}

void paint(gui_module* g, const tl_gui_surface* s, const tl_sdk2_area_info* area) {
    float level = 0.0f;
    call_gui_host(g, tl_sdk2_guihost_get_value, 1, 0, &level, 0);
    // Written as a negated test so that NaN becomes 0 too; it would pass a plain "less than 0" and
    // then be converted to an int below.
    if (!(level >= 0.0f)) level = 0.0f;
    if (level > 1.0f) level = 1.0f;
    const int w = area->width, h = area->height;
    fill(s, 0, 0, w, h, 0x203040);                                      // background
    // The bar has a margin of 2 pixels on each side. In an area 40 wide, level 0.5 gives 2 + 18 =
    // 20, so columns 2 to 19 are filled; level 0 gives an empty box.
    fill(s, 2, 2, 2 + static_cast<int>((w - 4) * level), h - 2, 0xE08020);  // the bar
    fill(s, 0, 0, w, 1, 0xC0C0C0);                                      // frame
    fill(s, 0, h - 1, w, h, 0xC0C0C0);
    fill(s, 0, 0, 1, h, 0xC0C0C0);
    fill(s, w - 1, 0, w, h, 0xC0C0C0);
}

// The inverse of the bar in paint: in an area 40 wide, x = 20 gives 18 / 36 = 0.5. The value is
// set before the repaint is asked for, because paint reads the level back from the host.
void set_level_from(gui_module* g, int x, const tl_sdk2_area_info* area) {
    // Widths of 4 or less would give a zero or negative divisor.
    const int w = area->width > 4 ? area->width - 4 : 1;
    float level = static_cast<float>(x - 2) / static_cast<float>(w);
    // A drag can leave the area while the mouse is captured, which puts x outside the bar.
    if (level < 0.0f) level = 0.0f;
    if (level > 1.0f) level = 1.0f;
    call_gui_host(g, tl_sdk2_guihost_set_value, 1, 0, nullptr, level);
    // The size and id are those the audio dispatcher checks before it copies the level.
    call_gui_host(g, tl_sdk2_guihost_send_to_dsp, sizeof level, 0x6C766C, &level, 0);  // "lvl"
    call_gui_host(g, tl_sdk2_guihost_repaint, 0, 0, nullptr, 0);
}

// Runs after ask_gui_host, so the sizes asked for in modes 4 and 5 come after the 40 by 30 given
// there. Mode 1 does nothing here; it acts on a press.
void misbehave_when_attached(gui_module* g) {
    if (g_hostile == 2) {
        for (int i = 0; i < 1000; ++i) call_gui_host(g, tl_sdk2_guihost_add_plug, 6, 1, const_cast<char*>("More"), 0);
    } else if (g_hostile == 3) {
        // 131072 bytes, static to keep them off the stack. The three messages are an oversized
        // one, one of negative size, and one that claims 16 bytes with a null pointer.
        static char big[1 << 17];
        call_gui_host(g, tl_sdk2_guihost_send_to_dsp, sizeof big, 1, big, 0);
        call_gui_host(g, tl_sdk2_guihost_send_to_dsp, -8, 1, big, 0);
        call_gui_host(g, tl_sdk2_guihost_send_to_dsp, 16, 1, nullptr, 0);
    } else if (g_hostile == 4) {
        call_gui_host(g, tl_sdk2_guihost_set_default_size, -5, 1 << 30, nullptr, 0);
        // Known start values, so the log line at the end shows whether the host changed the point.
        // Reaching that line shows that the host returned from every bad call.
        int point[2] = {1, 2};
        // An area the host did not hand out: it lies on this function's stack and its handle is
        // the address of the point.
        const tl_sdk2_area_info stranger{10, 10, point};
        call_gui_host(g, tl_sdk2_guihost_capture, 0, 0, const_cast<tl_sdk2_area_info*>(&stranger), 0);
        call_gui_host(g, tl_sdk2_guihost_map_point, reinterpret_cast<intptr_t>(point), 12345, point, 0);
        call_gui_host(g, tl_sdk2_guihost_to_screen, reinterpret_cast<intptr_t>(g), 0, point, 0);
        call_gui_host(g, tl_sdk2_guihost_invalidate, 77, 0, point, 0);
        tl_gui_font_info font;
        call_gui_host(g, tl_sdk2_guihost_font, 99, 0, &font, 0);
        log("gui hostile handles survived %d %d", point[0], point[1]);
    } else if (g_hostile == 5) {
        call_gui_host(g, tl_sdk2_guihost_set_default_size, 1 << 30, 1 << 30, nullptr, 0);
    }
}

intptr_t gui_dispatcher(void* descriptor, int32_t opcode, intptr_t index, intptr_t value, void* ptr, float opt) {
    auto* g = reinterpret_cast<gui_module*>(static_cast<tl_sdk2_gui_descriptor*>(descriptor));
    // Holds for the opcodes that pass an area. For a message from the audio side ptr is the text
    // instead, so the area must not be read there.
    const auto* area = static_cast<const tl_sdk2_area_info*>(ptr);
    uint32_t flags = 0;
    // The flags arrive as the bits of the float argument. A numeric conversion would lose them:
    // flags 1 is a float of about 1.4e-45, which converts to 0.
    std::memcpy(&flags, &opt, sizeof flags);
    switch (opcode) {
        case tl_sdk2_gui_attach:
            log("gui attach %d", static_cast<int>(index));
            ask_gui_host(g);
            misbehave_when_attached(g);
            return 0;
        case tl_sdk2_gui_paint: {
            const auto* s = reinterpret_cast<const tl_gui_surface*>(index);
            // Subtracting the origin logs the clip box in area coordinates, so the line does not
            // depend on where the panel put the module.
            log("gui paint %dx%d clip %d,%d,%d,%d", area->width, area->height, s->clip_left - s->origin_x,
                s->clip_top - s->origin_y, s->clip_right - s->origin_x, s->clip_bottom - s->origin_y);
            paint(g, s, area);
            return 0;
        }
        case tl_sdk2_gui_lbutton_down:
            log("gui down %d,%d in %dx%d flags %u", static_cast<int>(index), static_cast<int>(value), area->width,
                area->height, flags);
            // Returns before dragging is set, so after such a press moves change nothing and the
            // button's release does not give up a capture.
            if (g_hostile == 1) {
                call_gui_host(g, tl_sdk2_guihost_remove_plug, 3, 0, nullptr, 0);
                // The area it was pressed in is still there while the press is handled.
                log("gui press handled, parent %d",
                    call_gui_host(g, tl_sdk2_guihost_parent, reinterpret_cast<intptr_t>(area->area), 0, nullptr, 0) != 0
                        ? 1
                        : 0);
                return 0;
            }
            g->dragging = true;
            // With the capture held, the moves of a drag keep coming when the pointer leaves the
            // area.
            call_gui_host(g, tl_sdk2_guihost_capture, 0, 0, const_cast<tl_sdk2_area_info*>(area), 0);
            log("gui captured %d", static_cast<int>(call_gui_host(g, tl_sdk2_guihost_has_capture, 0, 0,
                                                                  const_cast<tl_sdk2_area_info*>(area), 0)));
            set_level_from(g, static_cast<int>(index), area);
            return 0;
        case tl_sdk2_gui_mouse_move:
            if (g->dragging) set_level_from(g, static_cast<int>(index), area);
            return 0;
        case tl_sdk2_gui_lbutton_up:
            log("gui up %d,%d", static_cast<int>(index), static_cast<int>(value));
            // Gives the capture back only when a press took it.
            if (g->dragging) call_gui_host(g, tl_sdk2_guihost_release, 0, 0, nullptr, 0);
            g->dragging = false;
            return 0;
        case tl_sdk2_gui_area_attached:
        case tl_sdk2_gui_area_detached:
            log("gui area %s %dx%d", opcode == tl_sdk2_gui_area_attached ? "attached" : "detached", area->width,
                area->height);
            return 0;
        case tl_sdk2_gui_detach:
            log("gui detach");
            delete g;
            return 0;
        case tl_sdk2_gui_dsp_message:
            // The precision limits the text to the message's size, as the bytes need not end in a
            // null.
            log("gui message %d %d '%.*s'", static_cast<int>(value), static_cast<int>(index), static_cast<int>(index),
                ptr != nullptr ? static_cast<const char*>(ptr) : "");
            return 0;
        case tl_sdk2_gui_idle:
            log("gui idle");
            return 0;
        default:
            // Unlike the audio dispatcher, opcodes without a case are logged by number, so a test
            // can see them.
            log("gui %d %d", opcode, static_cast<int>(index));
            return 0;
    }
}

}  // namespace

// One setting for the whole library. It is read at attach and at each press, not when the module
// is made, so switching to mode 1 also affects GUI sides already attached.
extern "C" __attribute__((visibility("default"))) void tl_test_sdk2_hostile(int mode) {
    g_hostile = mode;
}

extern "C" __attribute__((visibility("default"))) int32_t getModuleProperties(int32_t index,
                                                                              tl_sdk2_module_properties* p) {
    // Indexes 0 and 1 are the two module types; any other answers 0 and leaves the properties
    // unwritten.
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
    // In this build the exception leaves through the C entry point for every index and kind, and
    // the code below is not reached. Index 0 gives the text "makeModule 0 is broken".
    throw std::runtime_error("makeModule " + std::to_string(index) + " is broken");
#endif
    if (index < 0 || index > 1) return nullptr;
    // Beyond the range check the index is not used here, so both types get the same GUI side.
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
    // An unknown kind gets null, as do a bad index and a failed allocation, which the nothrow form
    // turns into null instead of an exception.
    if (kind != TL_SDK2_KIND_AUDIO) return nullptr;
    auto* m = new (std::nothrow) offset_module;
    if (m == nullptr) return nullptr;
    static_assert(offsetof(offset_module, descriptor) == 0);
    m->descriptor.magic = TL_SDK2_DSP_MAGIC;
    m->descriptor.host_object = host_object;
    // Process and event are called with this pointer, the dispatcher with the descriptor. Both are
    // the same address while the descriptor is the first member.
    m->descriptor.instance = m;
    m->descriptor.dispatcher = &dispatcher;
    m->descriptor.process = &process;
    m->descriptor.event = &on_event;
    m->host = host;
    m->index = index;
    log("makeModule(%d)", index);
    return &m->descriptor;
}
