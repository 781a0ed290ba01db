#pragma once
// Message boxes never block in a plug-in: there is no modal dialog on Linux that a host
// would tolerate. A box is recorded in a process-wide sink (tests read and clear it),
// written to standard error with the plug-in's name and handed to the listener (which shows
// it in the editor); it answers its default button.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Button and icon flags, with the values of the Win32 message box (they travel in "mbox"
// messages and are compared by the callers).
inline constexpr unsigned MB_OK = 0x00000000;
inline constexpr unsigned MB_OKCANCEL = 0x00000001;
inline constexpr unsigned MB_ABORTRETRYIGNORE = 0x00000002;
inline constexpr unsigned MB_YESNOCANCEL = 0x00000003;
inline constexpr unsigned MB_YESNO = 0x00000004;
inline constexpr unsigned MB_RETRYCANCEL = 0x00000005;
inline constexpr unsigned MB_ICONERROR = 0x00000010;
inline constexpr unsigned MB_ICONSTOP = MB_ICONERROR;
inline constexpr unsigned MB_ICONQUESTION = 0x00000020;
inline constexpr unsigned MB_ICONWARNING = 0x00000030;
inline constexpr unsigned MB_ICONEXCLAMATION = MB_ICONWARNING;
inline constexpr unsigned MB_ICONINFORMATION = 0x00000040;
inline constexpr unsigned MB_ICONASTERISK = MB_ICONINFORMATION;
inline constexpr unsigned MB_TYPEMASK = 0x0000000F;
inline constexpr unsigned MB_ICONMASK = 0x000000F0;

// Answers (button ids) of a message box.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

struct MessageBoxRecord {
    std::u16string text;
    std::u16string caption;  // the plug-in's name unless the caller gave one
    unsigned flags = 0;
};

// Shows (records) a message box and answers the default button of its button set: OK,
// Abort, Yes or Retry; or the answer a test set with set_message_box_answer. An empty
// caption means the plug-in's name. Safe from any thread; never blocks on the user.
int message_box(std::u16string_view text, unsigned flags = MB_OK, std::u16string_view caption = {});

// Called with every box after it is recorded, on the thread that raised it (the plug-in
// shows boxes in its editor through it); null: none. Set once at start-up.
using message_box_listener = void (*)(const MessageBoxRecord& record);
void set_message_box_listener(message_box_listener listener);

// The name written in front of every message on standard error (the plug-in's name).
void set_message_box_caption(std::u16string_view name);
std::u16string message_box_caption();

// Test hooks. The sink keeps the most recent boxes (older ones drop out past 1000 so a
// long run cannot grow without bound).
std::vector<MessageBoxRecord> recorded_message_boxes();
void clear_message_boxes();
// Every following box answers `answer` (0 restores the default button).
void set_message_box_answer(int answer);
// Switches the standard-error echo (on by default); tests that expect boxes turn it off.
void set_message_box_echo(bool on);

}  // namespace platform
