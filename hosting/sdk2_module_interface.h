#pragma once
// TessaLoom module plug-in interface, SDK2 and older forms (module files of kind TLP).
//
// This header is what a module author compiles against: it includes nothing but <stdint.h>
// and may be used from C or C++. A module file is an ELF shared object for Linux x86-64
// exporting `getModuleProperties` and `makeModule` (SDK2) or `main` (older form; a C++ author
// gives the symbol through an assembler label, since C++ reserves the name).
//
// How this Linux form differs from the 32-bit Windows form of the interface:
// - Every slot that carries a pointer (text pointers, function pointers, the host object, the
//   instance word, pointer-valued results) is pointer-sized: 8 bytes. The records keep the
//   Windows field order; their offsets and sizes are the ones checked by the static_asserts
//   below. The 32-bit integer fields stay 32 bits.
// - The dispatcher and host callback take `intptr_t` for their index and value arguments and
//   answer `intptr_t`, since some operations pass or answer addresses there (host callback 7
//   answers the address of a plug's value; host callback 20 takes the address of a float
//   pointer as its index). Where a time travels in the pointer argument (host callbacks 0 and
//   4), it is the absolute sample clock cast to `intptr_t`.
// - Calls follow the System V x86-64 calling convention (no cdecl/stdcall distinction).
// - Texts are narrow, zero-terminated; the "ANSI" code page is Windows-1252.
// - Event times in `tl_sdk2_event` are the low 32 bits of the host's 64-bit sample clock.
// - Enum pins are bound to a 16-bit integer variable, bool pins to a one-byte bool, float pins
//   to a 32-bit float, int pins to an int32_t; an audio pin's variable is a `float*` that the
//   host points at the pin's sample block.
// - The host never copies more than a buffer's stated size into a plug-in's buffer, and always
//   terminates the text it writes there.

#include <stdint.h>

#include "tl_gui_surface.h"

#ifdef __cplusplus
extern "C" {
#endif

// Four-character magics, the first character in the most significant byte.
#define TL_SDK2_FOURCC(a, b, c, d) \
    ((int32_t)(((uint32_t)(a) << 24) | ((uint32_t)(b) << 16) | ((uint32_t)(c) << 8) | (uint32_t)(d)))
#define TL_SDK2_DSP_MAGIC TL_SDK2_FOURCC('T', 'L', 'P', '{')
#define TL_SDK2_GUI_MAGIC TL_SDK2_FOURCC('T', 'L', 'P', 'M')

// Kinds passed to makeModule.
#define TL_SDK2_KIND_AUDIO 1
#define TL_SDK2_KIND_GUI 2

// The host version answered by host callback 24.
#define TL_SDK2_HOST_VERSION 118830

// The plug-in's dispatcher, and the host callback (same arguments, first the descriptor the
// plug-in received).
typedef intptr_t (*tl_sdk2_dispatcher_fn)(void* descriptor, int32_t opcode, intptr_t index, intptr_t value,
                                          void* ptr, float opt);
typedef tl_sdk2_dispatcher_fn tl_sdk2_host_callback_fn;
// Process function of makeModule plug-ins.
typedef void (*tl_sdk2_process_fn)(void* instance, int32_t buffer_offset, int32_t sample_count);
// Sub-process function of older plug-ins.
typedef void (*tl_sdk2_sub_process_fn)(void* descriptor, int32_t buffer_offset, int32_t sample_count);

struct tl_sdk2_event;
typedef int32_t (*tl_sdk2_event_fn)(void* instance, struct tl_sdk2_event* event);

// Returned by makeModule with kind 1.
typedef struct tl_sdk2_dsp_descriptor {
    int32_t magic;  // TL_SDK2_DSP_MAGIC
    int32_t reserved0;
    void* host_object;  // the plug-in stores makeModule's fourth argument here
    void* instance;     // first argument of the process and event functions
    void* reserved1;
    tl_sdk2_dispatcher_fn dispatcher;
    tl_sdk2_process_fn process;  // read again on host callback 22
    tl_sdk2_event_fn event;
} tl_sdk2_dsp_descriptor;

// Returned by an older plug-in's main.
typedef struct tl_sdk2_legacy_descriptor {
    int32_t magic;  // TL_SDK2_DSP_MAGIC
    int32_t reserved0;
    tl_sdk2_dispatcher_fn dispatcher;
    void* reserved1[4];
    void* host_word;  // written by the host once main has returned
    void* reserved2[4];
    tl_sdk2_sub_process_fn sub_process;
} tl_sdk2_legacy_descriptor;

// Returned by makeModule with kind 2.
typedef struct tl_sdk2_gui_descriptor {
    int32_t magic;  // TL_SDK2_GUI_MAGIC
    int32_t reserved0;
    tl_sdk2_dispatcher_fn gui_dispatcher;
    void* host_object;
} tl_sdk2_gui_descriptor;

// Filled by getModuleProperties or dispatcher opcode 9.
typedef struct tl_sdk2_module_properties {
    const char* name;
    const char* id;  // null when the plug-in gives none
    const char* text;
    int32_t dsp_flags;       // ORed into the module flags of every DSP object
    int32_t module_flags;    // when nonzero, replace the type's flags except 0x1000
    int32_t properties_word; // 0: the host asks dispatcher opcode 11
} tl_sdk2_module_properties;

// Filled by dispatcher opcode 6 for one pin index.
typedef struct tl_sdk2_pin_properties {
    void* variable;     // the plug-in's variable bound to the pin
    int32_t direction;  // direction code
    int32_t datatype;   // 0 enum, 1 text, 2 MIDI, 3 double, 4 bool, 5 audio, 6 float, 8 int, 10 blob
    const char* name;
    const char* default_value;
    const char* metadata;
    int32_t flags;
    int32_t reserved;  // cleared by the host, not read
} tl_sdk2_pin_properties;

// Handed to dispatcher opcode 7 (older plug-ins) and to the event function.
typedef struct tl_sdk2_event {
    int32_t time;  // absolute sample clock (low 32 bits)
    int32_t type;
    int32_t parm1;
    int32_t parm2;
    int32_t parm3;
    int32_t reserved;  // 0
} tl_sdk2_event;

// The record of host callback 15: a call passed on to the VST host.
typedef struct tl_sdk2_vst_call {
    int32_t opcode;
    int32_t index;
    intptr_t value;
    void* ptr;
    float opt;
} tl_sdk2_vst_call;

// The record of host callback 19: an event the plug-in queues for itself.
typedef struct tl_sdk2_queued_event {
    int32_t time;
    int32_t type;
    int32_t parm1;
    int32_t parm2;
    int32_t parm3;
} tl_sdk2_queued_event;

// Dispatcher opcodes sent by the host to the audio side.
enum {
    tl_sdk2_open = 0,
    tl_sdk2_close = 1,
    tl_sdk2_set_sample_rate = 2,
    tl_sdk2_set_block_size = 3,
    tl_sdk2_get_id = 4,    // into a 100-byte buffer
    tl_sdk2_get_name = 5,  // into a 100-byte buffer
    tl_sdk2_get_pin = 6,
    tl_sdk2_event_older = 7,
    tl_sdk2_wake = 8,
    tl_sdk2_get_properties = 9,
    tl_sdk2_can_sleep = 10,
    tl_sdk2_get_properties_word = 11,
    tl_sdk2_gui_message = 12,
};

// Host callback opcodes answered for the audio side.
enum {
    tl_sdk2_host_set_pin_state = 0,
    tl_sdk2_host_is_connected = 1,
    tl_sdk2_host_set_text = 2,
    tl_sdk2_host_get_clock = 3,
    tl_sdk2_host_send_midi = 4,
    tl_sdk2_host_input_count = 5,
    tl_sdk2_host_output_count = 6,
    tl_sdk2_host_pin_storage = 7,
    tl_sdk2_host_block_start = 8,
    tl_sdk2_host_time_info = 9,
    tl_sdk2_host_sleep = 10,
    tl_sdk2_host_owner_text = 11,
    tl_sdk2_host_clone_master = 12,
    tl_sdk2_host_next_clone = 13,
    tl_sdk2_host_plug_count = 14,
    tl_sdk2_host_call_vst_host = 15,
    tl_sdk2_host_resolve_pin_file = 16,
    tl_sdk2_host_send_to_gui = 17,
    tl_sdk2_host_handle = 18,
    tl_sdk2_host_queue_event = 19,
    tl_sdk2_host_shared_table = 20,
    tl_sdk2_host_set_narrow_text = 21,
    tl_sdk2_host_reread_process = 22,
    tl_sdk2_host_resolve_file = 23,
    tl_sdk2_host_version = 24,
};

// GUI dispatcher opcodes sent by the host to the GUI side (kind 2 of makeModule).
enum {
    tl_sdk2_gui_attach = 0,        // index: 1 while the project loads
    tl_sdk2_gui_detach = 1,        // the last call with this descriptor
    tl_sdk2_gui_paint = 2,         // index: tl_gui_surface*, ptr: tl_sdk2_area_info*
    tl_sdk2_gui_lbutton_down = 3,  // index x, value y (area coordinates), ptr: tl_sdk2_area_info*,
    tl_sdk2_gui_lbutton_up = 4,    // opt: the key-state flags word carried bit for bit
    tl_sdk2_gui_mouse_move = 5,
    tl_sdk2_gui_dsp_message = 6,   // index byte count, value message id, ptr the bytes
    tl_sdk2_gui_pin_changed = 7,   // index: the plug whose value changed
    tl_sdk2_gui_area_attached = 8, // ptr: tl_sdk2_area_info*
    tl_sdk2_gui_area_detached = 9, // ptr: tl_sdk2_area_info*; the area handle is dead afterwards
    tl_sdk2_gui_idle = 10,         // nonzero answer: keep the idle calls coming
    tl_sdk2_gui_line_added = 11,   // index: the plug
    tl_sdk2_gui_line_removed = 12, // index: the plug
};

// The record of GUI opcodes 2 to 5, 8 and 9: the drawing area's size and the area itself (a
// handle the plug-in passes back to GUI host opcodes 10, 12, 18, 20 and 27 to 30).
typedef struct tl_sdk2_area_info {
    int32_t width;
    int32_t height;
    void* area;
} tl_sdk2_area_info;

// GUI host callback opcodes answered for the GUI side. Opcode 2 takes at most
// TL_MODULE_MESSAGE_MAX_BYTES bytes;
// opcode 3 sizes are held to 1..4096 pixels (0 or less: no area); opcode 8 adds at most 256
// plugs to a module. A visual handle (opcodes 10, 12, 18, 20, 27 to 30) that is not one of the
// module's live drawing areas is ignored (answer 0). Points and rectangles are int32
// {x, y} and {left, top, right, bottom}.
enum {
    tl_sdk2_guihost_repaint = 0,
    tl_sdk2_guihost_handle = 1,
    tl_sdk2_guihost_send_to_dsp = 2,     // index byte count, value message id, ptr the bytes
    tl_sdk2_guihost_set_default_size = 3,// index width, value height
    tl_sdk2_guihost_keep_size = 4,
    tl_sdk2_guihost_plug_count = 5,
    tl_sdk2_guihost_set_text = 6,        // index plug, ptr narrow text
    tl_sdk2_guihost_get_text = 7,        // index plug; answers a text valid until the next call
    tl_sdk2_guihost_add_plug = 8,        // index datatype, value direction code, ptr narrow name
    tl_sdk2_guihost_font = 10,
    tl_sdk2_guihost_own_window = 11,
    tl_sdk2_guihost_window_handle = 12,
    tl_sdk2_guihost_set_flags = 13,
    tl_sdk2_guihost_get_value = 14,      // index plug, ptr destination (int32_t or float)
    tl_sdk2_guihost_set_value = 15,      // index plug, value (enum, bool, int) or opt (float)
    tl_sdk2_guihost_set_list = 16,
    tl_sdk2_guihost_get_list = 17,       // index plug, value size in characters, ptr wide buffer
    tl_sdk2_guihost_capture = 18,
    tl_sdk2_guihost_release = 19,
    tl_sdk2_guihost_has_capture = 20,
    tl_sdk2_guihost_call_vst_host = 21,
    tl_sdk2_guihost_want_idle = 22,      // index: on or off
    tl_sdk2_guihost_dll_path = 23,       // value size in characters, ptr wide buffer
    tl_sdk2_guihost_resolve_file = 24,   // value size in characters, ptr wide name replaced in place
    tl_sdk2_guihost_generation = 25,     // answers 2
    tl_sdk2_guihost_remove_plug = 26,
    tl_sdk2_guihost_parent = 27,
    tl_sdk2_guihost_map_point = 28,
    tl_sdk2_guihost_to_screen = 29,
    tl_sdk2_guihost_invalidate = 30,
    tl_sdk2_guihost_loaded = 31,
    tl_sdk2_guihost_is_connected = 32,   // index plug: 1 when a line leads to a module that runs
};

// Exports of a module file.
typedef int32_t (*tl_sdk2_get_module_properties_fn)(int32_t index, tl_sdk2_module_properties* properties);
typedef void* (*tl_sdk2_make_module_fn)(int32_t index, int32_t kind, tl_sdk2_host_callback_fn host,
                                        void* host_object);
typedef tl_sdk2_legacy_descriptor* (*tl_sdk2_main_fn)(tl_sdk2_host_callback_fn host);

#ifdef __cplusplus
}  // extern "C"
#include <cstddef>
static_assert(sizeof(void*) == 8, "the module plug-in interface is defined for x86-64");
static_assert(offsetof(tl_sdk2_dsp_descriptor, host_object) == 8);
static_assert(offsetof(tl_sdk2_dsp_descriptor, instance) == 16);
static_assert(offsetof(tl_sdk2_dsp_descriptor, dispatcher) == 32);
static_assert(offsetof(tl_sdk2_dsp_descriptor, process) == 40);
static_assert(offsetof(tl_sdk2_dsp_descriptor, event) == 48);
static_assert(sizeof(tl_sdk2_dsp_descriptor) == 56);
static_assert(offsetof(tl_sdk2_legacy_descriptor, dispatcher) == 8);
static_assert(offsetof(tl_sdk2_legacy_descriptor, host_word) == 48);
static_assert(offsetof(tl_sdk2_legacy_descriptor, sub_process) == 88);
static_assert(sizeof(tl_sdk2_legacy_descriptor) == 96);
static_assert(offsetof(tl_sdk2_gui_descriptor, gui_dispatcher) == 8);
static_assert(offsetof(tl_sdk2_gui_descriptor, host_object) == 16);
static_assert(sizeof(tl_sdk2_gui_descriptor) == 24);
static_assert(offsetof(tl_sdk2_module_properties, dsp_flags) == 24);
static_assert(sizeof(tl_sdk2_module_properties) == 40);
static_assert(offsetof(tl_sdk2_pin_properties, name) == 16);
static_assert(offsetof(tl_sdk2_pin_properties, flags) == 40);
static_assert(sizeof(tl_sdk2_pin_properties) == 48);
static_assert(sizeof(tl_sdk2_event) == 24);
static_assert(sizeof(tl_sdk2_queued_event) == 20);
static_assert(sizeof(tl_sdk2_vst_call) == 32);
static_assert(offsetof(tl_sdk2_area_info, area) == 8);
static_assert(sizeof(tl_gui_surface) == 48);
static_assert(sizeof(tl_gui_font_info) == 20);
#endif
