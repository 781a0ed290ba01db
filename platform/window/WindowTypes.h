#pragma once
// Values of the window vocabulary the panel code speaks: key-state flags of mouse messages,
// virtual keys, key-message flags, window styles. The values are the Win32 ones, since panel
// code stores and compares them.

#include <cstdint>

namespace platform::window {

// Key-state flags of mouse messages.
inline constexpr std::uint32_t MK_LBUTTON = 0x0001;
inline constexpr std::uint32_t MK_RBUTTON = 0x0002;
inline constexpr std::uint32_t MK_SHIFT = 0x0004;
inline constexpr std::uint32_t MK_CONTROL = 0x0008;
inline constexpr std::uint32_t MK_MBUTTON = 0x0010;
// Alt held (the value of the desktop's drag-and-drop key state; mouse messages never carry it).
inline constexpr std::uint32_t MK_ALT = 0x0020;

// Virtual keys.
inline constexpr std::uint32_t VK_BACK = 0x08;
inline constexpr std::uint32_t VK_TAB = 0x09;
inline constexpr std::uint32_t VK_RETURN = 0x0D;
inline constexpr std::uint32_t VK_SHIFT = 0x10;
inline constexpr std::uint32_t VK_CONTROL = 0x11;
inline constexpr std::uint32_t VK_ESCAPE = 0x1B;
inline constexpr std::uint32_t VK_SPACE = 0x20;
inline constexpr std::uint32_t VK_PRIOR = 0x21;  // page up
inline constexpr std::uint32_t VK_NEXT = 0x22;   // page down
inline constexpr std::uint32_t VK_END = 0x23;
inline constexpr std::uint32_t VK_HOME = 0x24;
inline constexpr std::uint32_t VK_LEFT = 0x25;
inline constexpr std::uint32_t VK_UP = 0x26;
inline constexpr std::uint32_t VK_RIGHT = 0x27;
inline constexpr std::uint32_t VK_DOWN = 0x28;
inline constexpr std::uint32_t VK_DELETE = 0x2E;
inline constexpr std::uint32_t VK_F4 = 0x73;

// +1 for the Up and Right arrows, -1 for Down and Left, 0 for other keys.
inline constexpr int ArrowStep(std::uint32_t key) {
    if (key == VK_UP || key == VK_RIGHT) return 1;
    if (key == VK_DOWN || key == VK_LEFT) return -1;
    return 0;
}

// Key-message flags: bit 14 (of the flags word, the high half of lParam) is set when the key
// was already down, i.e. the message is an auto-repeat.
inline constexpr std::uint32_t KF_REPEAT = 0x4000;

// Styles.
inline constexpr std::uint32_t WS_CHILD = 0x40000000;
inline constexpr std::uint32_t WS_VISIBLE = 0x10000000;
inline constexpr std::uint32_t WS_CLIPSIBLINGS = 0x04000000;
inline constexpr std::uint32_t WS_BORDER = 0x00800000;
inline constexpr std::uint32_t WS_VSCROLL = 0x00200000;
inline constexpr std::uint32_t WS_TABSTOP = 0x00010000;

// Control styles (low word of the style), as the panel code passes them.
inline constexpr std::uint32_t ES_CENTER = 0x0001;
inline constexpr std::uint32_t ES_RIGHT = 0x0002;
inline constexpr std::uint32_t ES_MULTILINE = 0x0004;
inline constexpr std::uint32_t ES_AUTOVSCROLL = 0x0040;
inline constexpr std::uint32_t ES_AUTOHSCROLL = 0x0080;
inline constexpr std::uint32_t ES_READONLY = 0x0800;
inline constexpr std::uint32_t ES_WANTRETURN = 0x1000;
inline constexpr std::uint32_t CBS_DROPDOWNLIST = 0x0003;
inline constexpr std::uint32_t TBS_AUTOTICKS = 0x0001;
inline constexpr std::uint32_t TBS_VERT = 0x0002;
inline constexpr std::uint32_t BS_OWNERDRAW = 0x000B;
inline constexpr std::uint32_t UDS_SETBUDDYINT = 0x0002;
inline constexpr std::uint32_t UDS_ARROWKEYS = 0x0020;

// System metrics the panel code sizes controls with (our widgets' own sizes).
inline constexpr int SM_CXHSCROLL = 17;
inline constexpr int SM_CYEDGE = 2;

}  // namespace platform::window
