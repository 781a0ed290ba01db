#pragma once
// Helpers shared by the inter-thread queue tests: a receiver that records what it gets, and
// message writers with a recognisable payload.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/interThreadQue.h"
#include "engine/my_output_stream.h"

namespace queue_test {

constexpr int32_t FourCC(char a, char b, char c, char d) {
    return int32_t(uint32_t(uint8_t(a)) << 24 | uint32_t(uint8_t(b)) << 16 | uint32_t(uint8_t(c)) << 8 |
                   uint8_t(d));
}

inline uint8_t PatternByte(int32_t seed, int32_t i) {
    return uint8_t(seed * 31 + i * 7 + (i >> 8));
}

inline std::vector<uint8_t> Pattern(int32_t seed, int32_t length) {
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    for (int32_t i = 0; i < length; ++i) bytes[size_t(i)] = PatternByte(seed, i);
    return bytes;
}

// One whole frame written and committed the way senders do it.
inline void SendMessage(interThreadQue& q, int32_t handle, int32_t id, const std::vector<uint8_t>& payload) {
    my_msg_que_output_stream out(&q, handle, id);
    out << static_cast<int32_t>(payload.size());
    out.Write(payload.data(), static_cast<int32_t>(payload.size()));
    out.Send();
}

struct received_message {
    int32_t handle;
    int32_t id;
    std::vector<uint8_t> payload;
    bool failed;
};

// Reads whole payloads of the handles it knows (all when `known` is empty); reads nothing of
// the others, so the queue has to skip them.
class recording_receiver : public interThreadQueUser {
public:
    std::vector<int32_t> known;
    std::vector<received_message> messages;

    void OnQueMessage(int32_t handle, int32_t id, my_input_stream* stream) override {
        if (!known.empty() && std::find(known.begin(), known.end(), handle) == known.end()) return;
        auto* in = static_cast<my_msg_que_input_stream*>(stream);
        received_message m{handle, id, std::vector<uint8_t>(size_t(in->remaining())), false};
        in->Read(m.payload.data(), in->remaining());
        m.failed = in->failed();
        messages.push_back(std::move(m));
    }
};

}  // namespace queue_test
