/*
 * Drains the host's DSP-to-GUI queue into a vector of messages, which can then be filtered by
 * handle and id or decoded as text.
 */
#include "support/GuiCapture.h"

#include <cstring>

#include "engine/my_output_stream.h"
#include "support/TestGraph.h"

namespace {

struct collector : interThreadQueUser {
    std::vector<gui_capture_host::message>* out;
    void OnQueMessage(int32_t handle, int32_t id, my_input_stream* stream) override {
        gui_capture_host::message m{handle, id, {}};
        // The stream holds exactly the payload: read until it runs out.
        for (;;) {
            uint8_t byte = 0;
            stream->Read(&byte, 1);
            // Tested after the read, so the byte of the attempt that ran past the end is not
            // stored.
            if (stream->failed()) break;
            m.payload.push_back(byte);
        }
        out->push_back(std::move(m));
    }
};

}  // namespace

std::vector<gui_capture_host::message> gui_capture_host::Read() {
    std::vector<message> messages;
    collector c;
    c.out = &messages;
    queue_.ServiceWriters();
    queue_.ReadMessages(&c);
    return messages;
}

// Drains the whole queue: messages that do not match are dropped, and a later Read will not return
// them.
std::vector<gui_capture_host::message> gui_capture_host::Read(int32_t handle, int32_t id) {
    std::vector<message> picked;
    for (auto& m : Read())
        if (m.handle == handle && m.id == id) picked.push_back(std::move(m));
    return picked;
}

std::u16string gui_capture_host::Text(const message& m, std::size_t offset) {
    int32_t count = 0;
    if (m.payload.size() < offset + 4) return {};
    std::memcpy(&count, m.payload.data() + offset, 4);
    std::u16string text;
    // Stops at the count or the payload's end, whichever comes first: at offset 0, a count of 3 in
    // 8 bytes gives two characters.
    for (int32_t i = 0; i < count && offset + 4 + 2 * (i + 1) <= m.payload.size(); ++i) {
        char16_t c = 0;
        std::memcpy(&c, m.payload.data() + offset + 4 + 2 * i, 2);
        text.push_back(c);
    }
    return text;
}

bool IsAsleep(const TestGraph& graph, const ug_base* module) {
    return !graph.InRunList(module);
}
