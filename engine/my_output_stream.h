#pragma once
// Byte streams used to write and read the payload of inter-thread messages.
//
// Encodings (little-endian, the byte order of every target this runs on):
//   int32, float, double  raw bytes (4, 4, 8)
//   text                  int32 n = UTF-16 code units, then 2n bytes; no terminator. On
//                         reading, the text ends at the first NUL among the n units.
//   blob                  int32 size in bytes, then the bytes.
//
// A message input stream knows the payload length of its message: a receiver can never read
// into the next frame. Reading past the payload yields zero bytes and sets failed().

#include <bit>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class InterThreadQueBase;
class interThreadQue;

static_assert(std::endian::native == std::endian::little, "message encodings are little-endian");

class my_output_stream {
public:
    virtual ~my_output_stream() = default;
    virtual void Write(const void* bytes, int32_t count) = 0;

    my_output_stream& operator<<(int32_t value);
    my_output_stream& operator<<(float value);
    my_output_stream& operator<<(double value);
    my_output_stream& operator<<(std::u16string_view text);
    my_output_stream& operator<<(const std::u16string& text) { return *this << std::u16string_view(text); }
    // Blob form: size then bytes.
    void WriteBlob(const void* bytes, int32_t size);
    my_output_stream& operator<<(const std::vector<uint8_t>& blob);
};

class my_input_stream {
public:
    virtual ~my_input_stream() = default;
    virtual void Read(void* destination, int32_t count) = 0;

    // True once a read asked for more bytes than were there, or met a negative count.
    bool failed() const { return failed_; }

    my_input_stream& operator>>(int32_t& value);
    my_input_stream& operator>>(float& value);
    my_input_stream& operator>>(double& value);
    my_input_stream& operator>>(std::u16string& text);
    my_input_stream& operator>>(std::vector<uint8_t>& blob);

protected:
    // Bytes known to be left, or -1 when the stream has no length. Used to check text and blob
    // counts before anything is allocated.
    virtual int64_t BytesLeft() const { return -1; }
    void SetFailed() { failed_ = true; }

private:
    bool failed_ = false;
};

// Writes into an inter-thread queue. With a handle and id it starts a frame (handle, id); the
// caller then writes the int32 payload length and the payload, and Send commits. The writer
// service constructs it without a header: each client then writes whole frames itself.
// Writer thread of the queue only.
class my_msg_que_output_stream : public my_output_stream {
public:
    explicit my_msg_que_output_stream(interThreadQue* queue);
    // `id` is the packed four-character code of the message (first character highest).
    my_msg_que_output_stream(interThreadQue* queue, int32_t handle, int32_t id);
    // The same with the id as text ("noti"), packed by MakeFourCC.
    my_msg_que_output_stream(interThreadQue* queue, int32_t handle, const char* id_text);

    void Write(const void* bytes, int32_t count) override;
    void Send();

private:
    interThreadQue* queue_;
};

// Reads the payload of one message (`length` bytes) from a queue. Reader thread of the queue.
class my_msg_que_input_stream : public my_input_stream {
public:
    my_msg_que_input_stream(InterThreadQueBase* queue, int32_t length);

    void Read(void* destination, int32_t count) override;
    // Payload bytes not yet read.
    int32_t remaining() const { return remaining_; }
    // Reads and drops whatever the receiver left of the payload.
    void SkipRest();

protected:
    int64_t BytesLeft() const override { return remaining_; }

private:
    InterThreadQueBase* queue_;
    int32_t remaining_;
};
