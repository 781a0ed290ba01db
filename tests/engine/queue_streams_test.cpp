// Payload encodings of inter-thread messages.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/interThreadQue.h"
#include "engine/my_output_stream.h"

namespace {

// An output stream into a byte vector, and an input stream over one (with its length known).
class vector_output : public my_output_stream {
public:
    std::vector<uint8_t> bytes;
    // Appends to what is already there, so a chain of << operators builds one contiguous payload
    // and bytes.size() is its encoded length.
    void Write(const void* data, int32_t count) override {
        const auto* p = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + count);
    }
};

// Takes ints so that hex values and character literals can share one list without narrowing
// errors; each value keeps its low 8 bits.
std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
    std::vector<uint8_t> out;
    for (int v : values) out.push_back(uint8_t(v));
    return out;
}

}  // namespace

TEST(QueueStreams, EncodingsAreLittleEndianCountedUtf16AndSizedBlobs) {
    vector_output out;
    // The text count is in 16-bit units, not bytes: two units take four bytes after the count, and
    // U+20AC is stored as AC 20. 1.0f has the bit pattern 0x3F800000, hence 00 00 80 3F.
    out << int32_t(0x01020304) << 1.0f << std::u16string(u"A\u20ac") << std::vector<uint8_t>{9, 8};
    EXPECT_EQ(out.bytes, Bytes({0x04, 0x03, 0x02, 0x01,                 // int32
                                0x00, 0x00, 0x80, 0x3F,                 // 1.0f
                                0x02, 0x00, 0x00, 0x00,                 // 2 units
                                0x41, 0x00, 0xAC, 0x20,                 // "A€", no terminator
                                0x02, 0x00, 0x00, 0x00, 0x09, 0x08}));  // blob
}

TEST(QueueStreams, RoundTripThroughAQueue) {
    interThreadQue q(1024);
    {
        my_msg_que_output_stream out(&q, 1, 2);
        // The payload is encoded on the side first, because its byte length has to be written
        // ahead of it in the frame.
        vector_output payload;
        // 1e300 is beyond the range of a float, so a double narrowed on the way would show. The
        // three-byte blob puts the last text's count at odd offset 35 of the 39 bytes, which also
        // exercises an unaligned read.
        payload << int32_t(-7) << 2.5f << 1e300 << std::u16string(u"caf\u00e9")
                << std::vector<uint8_t>{1, 2, 3} << std::u16string(u"");
        out << static_cast<int32_t>(payload.bytes.size());
        out.Write(payload.bytes.data(), static_cast<int32_t>(payload.bytes.size()));
        out.Send();
    }
    struct reader : interThreadQueUser {
        int32_t i = 0;
        float f = 0;
        double d = 0;
        // Starts non-empty, so the final check shows that reading a zero count clears the string.
        std::u16string text, empty = u"x";
        std::vector<uint8_t> blob;
        // Starts true, so the test also fails if no message is delivered.
        bool failed = true;
        void OnQueMessage(int32_t, int32_t, my_input_stream* in) override {
            *in >> i >> f >> d >> text >> blob >> empty;
            failed = in->failed();
        }
    } r;
    q.ReadMessages(&r);
    EXPECT_EQ(r.i, -7);
    EXPECT_EQ(r.f, 2.5f);
    EXPECT_EQ(r.d, 1e300);
    EXPECT_EQ(r.text, u"caf\u00e9");
    EXPECT_EQ(r.blob, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(r.empty, u"");
    EXPECT_FALSE(r.failed);
}

// Text and blob counts from a frame are checked against the payload before anything is
// allocated or read.
TEST(QueueStreams, TextEndsAtNulAndHostileCountsFail) {
    struct text_case {
        const char* name;
        std::vector<uint8_t> payload;
        std::u16string text;
        bool failed;
    };
    // In the first case the count 3 covers 'a', nul and 'b', and the text stops at the nul without
    // being a failure. 0x7FFFFFFF units would be 4294967294 bytes, which does not fit an int32_t.
    // The last case has only two of the count's four bytes.
    const text_case cases[] = {
        {"nul inside", Bytes({3, 0, 0, 0, 'a', 0, 0, 0, 'b', 0}), u"a", false},
        {"negative count", Bytes({0xFF, 0xFF, 0xFF, 0xFF, 'a', 0}), u"", true},
        {"count beyond payload", Bytes({0xFF, 0xFF, 0xFF, 0x7F, 'a', 0}), u"", true},
        {"truncated count", Bytes({2, 0}), u"", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        interThreadQue q(256);
        my_msg_que_output_stream out(&q, 1, 2);
        out << static_cast<int32_t>(c.payload.size());
        out.Write(c.payload.data(), static_cast<int32_t>(c.payload.size()));
        out.Send();
        // Handle, id and length are written by hand here. Receiving handle 5 shows that the queue
        // finds the next frame even after a read that failed or stopped early.
        out << int32_t(5) << int32_t(6) << int32_t(0);  // a second, empty frame
        out.Send();
        struct reader : interThreadQueUser {
            std::vector<std::u16string> texts;
            std::vector<bool> failed;
            std::vector<int32_t> handles;
            void OnQueMessage(int32_t handle, int32_t, my_input_stream* in) override {
                handles.push_back(handle);
                if (handle != 1) return;
                // Preset so that a failed read must clear the string, not just leave it alone.
                std::u16string t = u"unchanged";
                *in >> t;
                texts.push_back(t);
                failed.push_back(in->failed());
            }
        } r;
        q.ReadMessages(&r);
        // Must stop the test on a mismatch, since the lines below index element 0.
        ASSERT_EQ(r.handles, (std::vector<int32_t>{1, 5}));
        EXPECT_EQ(r.texts[0], c.text);
        EXPECT_EQ(r.failed[0], c.failed);
    }
}

TEST(QueueStreams, HostileBlobSizeFails) {
    interThreadQue q(256);
    my_msg_que_output_stream out(&q, 1, 2);
    // The length of 8 covers the blob's size field and four more bytes, so a claimed size of 2^30
    // far exceeds the 4 bytes left.
    out << int32_t(8) << int32_t(1 << 30) << int32_t(0);
    out.Send();
    struct reader : interThreadQueUser {
        // One element to begin with, so that an empty blob afterwards proves the failed read
        // cleared it.
        std::vector<uint8_t> blob{1};
        bool failed = false;
        void OnQueMessage(int32_t, int32_t, my_input_stream* in) override {
            *in >> blob;
            failed = in->failed();
        }
    } r;
    q.ReadMessages(&r);
    EXPECT_TRUE(r.failed);
    EXPECT_TRUE(r.blob.empty());
}
