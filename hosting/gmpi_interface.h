#pragma once
// TessaLoom module plug-in interface, SDK3 form (module files of kind TLM): the GMPI-style
// reference-counted interfaces between the host and a plug-in's audio object.
//
// This header is what a module author compiles against: it includes only <cstdint> and
// <cstddef>. A module file is an ELF shared object for Linux x86-64 exporting
// `extern "C" int32_t MP_GetFactory(void** factory)`, which writes a `gmpi::IMpUnknown*` that
// the host asks for `sdk3_factory`.
//
// How this Linux form differs from the Windows form of the interface:
// - Interfaces are C++ classes of pure virtual functions without a virtual destructor, so their
//   table slots follow the declaration order under the Itanium C++ ABI; calls use the System V
//   x86-64 convention in place of the COM standard call.
// - A GUID is the 16-byte `gmpi::Guid` (32-bit, two 16-bit, eight bytes), compared byte-wise.
// - Wide texts are UTF-16 `char16_t`; buffer sizes are in characters and always include the
//   terminating NUL, which the host always writes.
// - An event record is 40 bytes: its data pointer and chain link are pointer-sized.
// - Results are int32_t: 0 success, -1 failure, -2 no such interface.
// - A window GUI object (IMpGraphicsWindow) has one more operation, OnWindowEvent, through
//   which the host hands it its window's exposures and left-button input.

#include <cstddef>
#include <cstdint>

#include "tl_gui_surface.h"

namespace gmpi {

struct Guid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};
static_assert(sizeof(Guid) == 16);

inline bool SameGuid(const Guid& a, const Guid& b) {
    const auto* x = reinterpret_cast<const unsigned char*>(&a);
    const auto* y = reinterpret_cast<const unsigned char*>(&b);
    for (std::size_t i = 0; i < sizeof(Guid); ++i)
        if (x[i] != y[i]) return false;
    return true;
}

enum : int32_t { MP_OK = 0, MP_FAIL = -1, MP_NOSUPPORT = -2 };

// {00000000-0000-C000-0000-000000000046}
inline constexpr Guid MP_IID_UNKNOWN = {0x00000000, 0x0000, 0xC000, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {4F1B532F-3C46-4927-A498-614867425BE7}
inline constexpr Guid MP_IID_HOST = {0x4F1B532F, 0x3C46, 0x4927, {0xA4, 0x98, 0x61, 0x48, 0x67, 0x42, 0x5B, 0xE7}};
// {9A7904B7-7F7F-4D61-B558-C1A6695BB638}
inline constexpr Guid MP_IID_FACTORY = {0x9A7904B7, 0x7F7F, 0x4D61, {0xB5, 0x58, 0xC1, 0xA6, 0x69, 0x5B, 0xB6, 0x38}};
// {2B0DFC7E-A539-49CD-B72D-32FF9DF0D9E4}
inline constexpr Guid MP_IID_AUDIO_PLUGIN = {0x2B0DFC7E, 0xA539, 0x49CD, {0xB7, 0x2D, 0x32, 0xFF, 0x9D, 0xF0, 0xD9, 0xE4}};

// {174F9DDC-1850-40DB-BAF0-E0B41D079645}
inline constexpr Guid MP_IID_UI_HOST = {0x174F9DDC, 0x1850, 0x40DB, {0xBA, 0xF0, 0xE0, 0xB4, 0x1D, 0x07, 0x96, 0x45}};
// {CACB3203-4A57-4209-9E00-0C4B950457F6}
inline constexpr Guid MP_IID_GUI_PLUGIN = {0xCACB3203, 0x4A57, 0x4209, {0x9E, 0x00, 0x0C, 0x4B, 0x95, 0x04, 0x57, 0xF6}};
// {0157347B-3FD3-4CEE-947E-88F694349254}
inline constexpr Guid MP_IID_GRAPHICS_COMPOSITED = {0x0157347B, 0x3FD3, 0x4CEE,
                                                    {0x94, 0x7E, 0x88, 0xF6, 0x94, 0x34, 0x92, 0x54}};
// {76FAC807-0C89-465D-9FAF-49B12D964118}
inline constexpr Guid MP_IID_GRAPHICS_WINDOW = {0x76FAC807, 0x0C89, 0x465D, {0x9F, 0xAF, 0x49, 0xB1, 0x2D, 0x96, 0x41, 0x18}};
// {2A3F4D28-52C5-4A31-BF85-B79853265F65}
inline constexpr Guid MP_IID_GRAPHICS_HOST_COMPOSITED = {0x2A3F4D28, 0x52C5, 0x4A31,
                                                         {0xBF, 0x85, 0xB7, 0x98, 0x53, 0x26, 0x5F, 0x65}};
// {E52FAA41-42C3-40A6-A11A-E69DB335CE50} and {B1EFF8C9-9ADC-450B-BCD6-D359CFDC8275}
inline constexpr Guid MP_IID_GRAPHICS_HOST_WINDOW = {0xE52FAA41, 0x42C3, 0x40A6,
                                                     {0xA1, 0x1A, 0xE6, 0x9D, 0xB3, 0x35, 0xCE, 0x50}};
inline constexpr Guid MP_IID_GRAPHICS_HOST_WINDOW2 = {0xB1EFF8C9, 0x9ADC, 0x450B,
                                                      {0xBC, 0xD6, 0xD3, 0x59, 0xCF, 0xDC, 0x82, 0x75}};

// Kinds of object a factory makes.
enum : int32_t { MP_SUB_TYPE_AUDIO = 0, MP_SUB_TYPE_GUI = 1 };

// The host's version number (GetHostVersion).
inline constexpr int32_t kHostVersion = 118830;

class IMpUnknown {
public:
    virtual int32_t QueryInterface(const Guid& iid, void** object) = 0;
    virtual int32_t AddRef() = 0;
    virtual int32_t Release() = 0;
};

// One timed event handed to Process: the time is relative to the start of that call.
struct MpEvent {
    int32_t time;
    int32_t type;
    int32_t parm1;
    int32_t parm2;
    int32_t parm3;
    int32_t parm4;
    const void* data;  // extra bytes of the event (a pin value over 4 bytes), or null
    MpEvent* next;     // the next event of the chain, null at the end
};
static_assert(sizeof(MpEvent) == 40);
static_assert(offsetof(MpEvent, next) == 32);

// Event types a plug-in sees most (the host passes its other types unchanged).
enum : int32_t {
    EVENT_PIN_SET = 100,
    EVENT_PIN_STREAMING_START = 101,
    EVENT_PIN_STREAMING_STOP = 102,
    EVENT_MIDI = 103,
};

// A file of the project, opened for reading by OpenProtectedFile. Not reference-counted: the
// plug-in ends it with Close.
class IProtectedFile {
public:
    virtual int32_t Close() = 0;
    virtual int32_t GetSize(int32_t* size) = 0;
    virtual int32_t Read(char* buffer, int32_t bytes) = 0;
};

class IMpHost : public IMpUnknown {
public:
    virtual int32_t SetPin(int32_t block_relative_time, int32_t pin_id, int32_t size, const void* data) = 0;
    virtual int32_t SetPinStreaming(int32_t block_relative_time, int32_t pin_id, int32_t is_streaming) = 0;
    virtual int32_t Sleep() = 0;
    virtual int32_t SendMessageToGui(int32_t id, int32_t size, const void* data) = 0;
    virtual int32_t GetBlockSize(int32_t* size) = 0;
    virtual int32_t GetSampleRate(float* rate) = 0;
    virtual int32_t GetHandle(int32_t* handle) = 0;
    virtual int32_t GetHostId(int32_t max_chars, char16_t* host_id) = 0;
    virtual int32_t GetHostVersion(int32_t* version) = 0;
    virtual int32_t GetProjectOwnerText(int32_t max_chars, char16_t* text) = 0;
    virtual int32_t GetOptionA(int32_t* value) = 0;
    virtual int32_t IsPerVoice(int32_t* per_voice) = 0;
    virtual int32_t GetOptionB(int32_t* value) = 0;
    virtual int32_t CreateSharedLookup(const char16_t* name, void** values, float sample_rate, int32_t size,
                                       int32_t* needs_filling) = 0;
    virtual int32_t ResolveFilename(const char16_t* name, int32_t max_chars, char16_t* full_path) = 0;
    virtual int32_t OpenProtectedFile(const char16_t* name, IProtectedFile** file) = 0;
};

class IMpAudioPlugin : public IMpUnknown {
public:
    virtual int32_t Open() = 0;
    virtual int32_t SetBuffer(int32_t pin_id, float* buffer) = 0;
    virtual void Process(int32_t count, const MpEvent* events) = 0;
    virtual int32_t ReceiveMessageFromGui(int32_t id, int32_t size, const void* data) = 0;
};

// ---- The GUI side ----
// A rectangle in the order the interface passes it: top, bottom, left, right.
struct MpRect {
    int32_t top;
    int32_t bottom;
    int32_t left;
    int32_t right;
};
struct MpSize {
    int32_t width;
    int32_t height;
};
struct MpPoint {
    int32_t x;
    int32_t y;
};

// What the host offers a GUI object (the `host` of CreateInstance with kind 1).
class IMpUserInterfaceHost : public IMpUnknown {
public:
    // The GUI pin `pin_index` takes the value for the voice; -1 when there is no such pin.
    virtual int32_t PinTransmit(int32_t pin_index, int32_t size, const void* data, int32_t voice) = 0;
    // A message to the module's audio object (its ReceiveMessageFromGui); at most
    // TL_MODULE_MESSAGE_MAX_BYTES bytes, longer ones are not sent.
    virtual int32_t SendMessageToAudio(int32_t id, int32_t size, const void* data) = 0;
    virtual int32_t SetIdle(int32_t on) = 0;
    virtual int32_t GetHandle(int32_t* handle) = 0;
    virtual int32_t GetHostId(int32_t max_chars, char16_t* host_id) = 0;
    virtual int32_t GetHostVersion(int32_t* version) = 0;
    virtual int32_t GetOptionA(int32_t* value) = 0;
    virtual int32_t ResolveFilename(const char16_t* name, int32_t max_chars, char16_t* full_path) = 0;
    // Only while PopulateContextMenu runs: an entry whose choice comes back as OnContextMenu(id).
    virtual int32_t AddContextMenuItem(const char16_t* text, int32_t id, int32_t flags) = 0;
    virtual int32_t GetPinCount(int32_t* count) = 0;
    virtual int32_t OpenProtectedFile(const char16_t* name, IProtectedFile** file) = 0;
};

// The GUI object of a module.
class IMpGuiPlugin : public IMpUnknown {
public:
    virtual int32_t Initialize() = 0;
    virtual int32_t SetGuiPin(int32_t pin_index, int32_t voice, int32_t size, const void* data) = 0;
    virtual int32_t NotifyGuiPin(int32_t pin_index, int32_t voice) = 0;
    virtual int32_t ReceiveMessageFromAudio(int32_t id, int32_t size, const void* data) = 0;
    virtual int32_t PopulateContextMenu() = 0;
    virtual int32_t OnContextMenu(int32_t id) = 0;
};

// A GUI object that draws on the panel (graphics API "composited"). Points are in the
// object's own coordinates; `surface` is a tl_gui_surface (hosting/tl_gui_surface.h).
class IMpGraphicsComposited : public IMpUnknown {
public:
    virtual int32_t Render(tl_gui_surface* surface) = 0;
    virtual int32_t Measure(int32_t available_width, int32_t available_height, MpSize* desired) = 0;
    virtual int32_t Arrange(MpRect rect) = 0;
    virtual int32_t OpenDrawing() = 0;
    virtual int32_t CloseDrawing() = 0;
    virtual int32_t OnPointerDown(int32_t flags, int32_t x, int32_t y) = 0;
    virtual int32_t OnPointerMove(int32_t flags, int32_t x, int32_t y) = 0;
    virtual int32_t OnPointerUp(int32_t flags, int32_t x, int32_t y) = 0;
};

// A GUI object with an X window of its own (graphics API "HWND"): OpenWindow gets the parent
// X window id and answers its own window's id.
class IMpGraphicsWindow : public IMpUnknown {
public:
    virtual int32_t Measure(int32_t available_width, int32_t available_height, MpSize* desired) = 0;
    virtual int32_t Arrange(MpRect rect) = 0;
    virtual int32_t OpenWindow(uintptr_t parent, uintptr_t* window) = 0;
    virtual int32_t CloseWindow() = 0;
    // The Linux form's window procedure: an X window is not called by the server, so the host,
    // which reads the events of the window OpenWindow answered (exposure, left button, motion
    // with the button down) on its own connection, passes each on here after its own handling,
    // on its GUI thread. Points are in the window's coordinates; flags as for the pointer.
    virtual int32_t OnWindowEvent(int32_t kind, int32_t flags, int32_t x, int32_t y) = 0;
};

// The kinds of OnWindowEvent.
enum : int32_t { MP_WINDOW_EXPOSE = 0, MP_WINDOW_LBUTTON_DOWN = 1, MP_WINDOW_MOUSE_MOVE = 2, MP_WINDOW_LBUTTON_UP = 3 };

// The drawing host of a composited GUI object (QueryInterface on the host).
class ITlGraphicsHostComposited : public IMpUnknown {
public:
    virtual int32_t SetMouseCapture() = 0;
    virtual int32_t GetMouseCapture(int32_t* captured) = 0;
    virtual int32_t ReleaseMouseCapture() = 0;
    // Null: the whole object.
    virtual int32_t InvalidateArea(const MpRect* rect) = 0;
    // The point, in the object's coordinates, replaced by its place on the screen.
    virtual int32_t PointToScreen(MpPoint* point) = 0;
    // `font` is set to 0: the host's fonts are not handed out.
    virtual int32_t GetFontInfo(const char16_t* category, tl_gui_font_info* info, uintptr_t* font) = 0;
};

// The drawing host of a window GUI object.
class ITlGraphicsHostWindow : public IMpUnknown {
public:
    virtual int32_t GetFontInfo(const char16_t* category, tl_gui_font_info* info, uintptr_t* font) = 0;
};

class IMpFactory : public IMpUnknown {
public:
    virtual int32_t CreateInstance(const char16_t* module_id, int32_t kind, IMpUnknown* host, void** object) = 0;
};

}  // namespace gmpi

extern "C" {
typedef int32_t (*tl_mp_get_factory_fn)(void** factory);
}
