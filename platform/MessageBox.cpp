/*
 * Turns each message box into a kept record, an optional line on standard error and a listener
 * call, then returns an answer at once. One mutex guards the records and the settings, which
 * message_box reads together under a single lock; the listener is a separate atomic. Printing and
 * the listener run after the lock is released, on the caller's own copy of the record, so a
 * listener can read or clear the records without deadlock.
 */
#include "platform/MessageBox.h"

#include <atomic>
#include <cstdio>
#include <deque>
#include <mutex>

#include "platform/Text.h"

namespace platform {

namespace {

constexpr std::size_t kMaxRecords = 1000;

struct Sink {
    std::mutex mutex;
    std::deque<MessageBoxRecord> records;
    std::u16string caption = u"TessaLoom";
    int answer = 0;
    bool echo = true;
};

Sink& sink() {
    // Built on first use, so a box raised by another file's static initialiser still finds it
    // constructed.
    static Sink s;
    return s;
}

std::atomic<message_box_listener> g_listener{nullptr};

int default_answer(unsigned flags) {
    // MB_YESNO | MB_ICONWARNING is 0x34; masked it gives 4, hence IDYES. MB_OKCANCEL takes the
    // default branch.
    switch (flags & MB_TYPEMASK) {
        case MB_ABORTRETRYIGNORE:
            return IDABORT;
        case MB_YESNOCANCEL:
        case MB_YESNO:
            return IDYES;
        case MB_RETRYCANCEL:
            return IDRETRY;
        default:
            return IDOK;
    }
}

const char* icon_word(unsigned flags) {
    // Icon values are not independent bits (0x30 contains both 0x10 and 0x20), so the whole masked
    // field is compared.
    switch (flags & MB_ICONMASK) {
        case MB_ICONERROR:
            return "error";
        case MB_ICONWARNING:
            return "warning";
        case MB_ICONINFORMATION:
            return "information";
        case MB_ICONQUESTION:
            return "question";
        default:
            return "message";
    }
}

}  // namespace

int message_box(std::u16string_view text, unsigned flags, std::u16string_view caption) {
    Sink& s = sink();
    MessageBoxRecord record;
    record.text.assign(text);
    record.flags = flags;
    int answer = 0;
    bool echo = false;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        record.caption = caption.empty() ? s.caption : std::u16string(caption);
        // Zero means no answer was set; any other value is returned whatever buttons the flags ask
        // for.
        answer = s.answer ? s.answer : default_answer(flags);
        echo = s.echo;
        s.records.push_back(record);
        // Each call adds one record, so dropping one keeps the limit.
        if (s.records.size() > kMaxRecords) s.records.pop_front();
    }
    if (echo) {
        // One fprintf per box so lines of concurrent boxes do not interleave.
        std::fprintf(stderr, "%s (%s): %s\n", utf16_to_utf8(record.caption).c_str(), icon_word(flags),
                     utf16_to_utf8(record.text).c_str());
    }
    // Loaded once, so the null test and the call use the same pointer even if another thread
    // replaces it.
    if (message_box_listener listener = g_listener.load(std::memory_order_acquire)) listener(record);
    return answer;
}

void set_message_box_listener(message_box_listener listener) {
    g_listener.store(listener, std::memory_order_release);
}

void set_message_box_caption(std::u16string_view name) {
    std::lock_guard<std::mutex> lock(sink().mutex);
    sink().caption.assign(name);
}

std::u16string message_box_caption() {
    std::lock_guard<std::mutex> lock(sink().mutex);
    return sink().caption;
}

std::vector<MessageBoxRecord> recorded_message_boxes() {
    std::lock_guard<std::mutex> lock(sink().mutex);
    return std::vector<MessageBoxRecord>(sink().records.begin(), sink().records.end());
}

void clear_message_boxes() {
    std::lock_guard<std::mutex> lock(sink().mutex);
    sink().records.clear();
}

void set_message_box_answer(int answer) {
    std::lock_guard<std::mutex> lock(sink().mutex);
    sink().answer = answer;
}

void set_message_box_echo(bool on) {
    std::lock_guard<std::mutex> lock(sink().mutex);
    sink().echo = on;
}

}  // namespace platform
