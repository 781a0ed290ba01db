/*
 * Turns numbers, texts and blobs into bytes and back for messages between threads. The typed
 * operators funnel into the virtual Write and Read, which the queue streams carry out on a ring.
 * Written bytes stay unseen by the reader until Send commits them. On the reading side the stream
 * counts down the payload, and a failed read leaves failed() set, so a receiver can read a whole
 * message and test once at the end.
 */
#include "engine/my_output_stream.h"

#include <cstring>

#include "engine/interThreadQue.h"
#include "platform/conversion.h"

my_output_stream& my_output_stream::operator<<(int32_t value) {
    Write(&value, sizeof value);
    return *this;
}

my_output_stream& my_output_stream::operator<<(float value) {
    Write(&value, sizeof value);
    return *this;
}

my_output_stream& my_output_stream::operator<<(double value) {
    Write(&value, sizeof value);
    return *this;
}

my_output_stream& my_output_stream::operator<<(std::u16string_view text) {
    const auto n = static_cast<int32_t>(text.size());
    *this << n;
    // The prefix counts UTF-16 units but Write takes bytes: "abc" writes n = 3 and then 6 bytes.
    Write(text.data(), n * 2);
    return *this;
}

void my_output_stream::WriteBlob(const void* bytes, int32_t size) {
    // Clamped before the prefix goes out, so the size written matches the bytes that follow.
    if (size < 0) size = 0;
    *this << size;
    Write(bytes, size);
}

my_output_stream& my_output_stream::operator<<(const std::vector<uint8_t>& blob) {
    WriteBlob(blob.data(), static_cast<int32_t>(blob.size()));
    return *this;
}

my_input_stream& my_input_stream::operator>>(int32_t& value) {
    Read(&value, sizeof value);
    return *this;
}

my_input_stream& my_input_stream::operator>>(float& value) {
    Read(&value, sizeof value);
    return *this;
}

my_input_stream& my_input_stream::operator>>(double& value) {
    Read(&value, sizeof value);
    return *this;
}

my_input_stream& my_input_stream::operator>>(std::u16string& text) {
    int32_t n = 0;
    *this >> n;
    text.clear();
    const int64_t left = BytesLeft();
    // A hostile count must not make us allocate or read beyond the payload.
    if (n < 0 || (left >= 0 && int64_t(n) * 2 > left)) {
        SetFailed();
        return *this;
    }
    text.resize(static_cast<size_t>(n));
    Read(text.data(), n * 2);
    const auto nul = text.find(u'\0');
    if (nul != std::u16string::npos) text.resize(nul);
    return *this;
}

my_input_stream& my_input_stream::operator>>(std::vector<uint8_t>& blob) {
    int32_t size = 0;
    *this >> size;
    blob.clear();
    const int64_t left = BytesLeft();
    if (size < 0 || (left >= 0 && size > left)) {
        SetFailed();
        return *this;
    }
    blob.resize(static_cast<size_t>(size));
    Read(blob.data(), size);
    return *this;
}

my_msg_que_output_stream::my_msg_que_output_stream(interThreadQue* queue) : queue_(queue) {}

// Starts a frame with 8 bytes, handle then id; nothing of it is committed until Send.
my_msg_que_output_stream::my_msg_que_output_stream(interThreadQue* queue, int32_t handle, int32_t id)
    : queue_(queue) {
    *this << handle << id;
}

my_msg_que_output_stream::my_msg_que_output_stream(interThreadQue* queue, int32_t handle, const char* id_text)
    : my_msg_que_output_stream(queue, handle, MakeFourCC(id_text)) {}

void my_msg_que_output_stream::Write(const void* bytes, int32_t count) {
    queue_->write(count, bytes);
}

void my_msg_que_output_stream::Send() {
    queue_->commit();
}

my_msg_que_input_stream::my_msg_que_input_stream(InterThreadQueBase* queue, int32_t length)
    : queue_(queue), remaining_(length < 0 ? 0 : length) {}

void my_msg_que_input_stream::Read(void* destination, int32_t count) {
    if (count <= 0) {
        if (count < 0) SetFailed();
        return;
    }
    // With 3 bytes left and 4 asked for, 3 come from the queue and the last is set to 0, so the
    // read index stops exactly at the payload's end.
    const int32_t n = count <= remaining_ ? count : remaining_;
    queue_->read(n, destination);
    remaining_ -= n;
    if (n < count) {
        // Past the payload: the rest belongs to the next frame, so give zeros instead.
        std::memset(static_cast<uint8_t*>(destination) + n, 0, static_cast<size_t>(count - n));
        SetFailed();
    }
}

void my_msg_que_input_stream::SkipRest() {
    uint8_t scratch[256];
    // 600 bytes left over go in pieces of 256, 256 and 88, which brings the read index to the
    // start of the next frame.
    while (remaining_ > 0) {
        const int32_t n = remaining_ < int32_t(sizeof scratch) ? remaining_ : int32_t(sizeof scratch);
        queue_->read(n, scratch);
        remaining_ -= n;
    }
}
