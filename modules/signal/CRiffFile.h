#pragma once
// Reads the chunks of a RIFF file that a caller asks for, in one walk over the file.
//
// A caller registers a table of wanted chunks, each named by the type of the list that directly
// holds it (the RIFF form type for top-level chunks) and by its own id, and tells for each where
// to put the chunk's bytes, its record count and its position. Chunks nobody asked for are
// skipped unread; the order of chunks in the file does not matter.
//
// Files come from outside, so every chunk size is bounded by the bytes left in its parent and
// in the file before anything is read or allocated. A size that runs past its parent, a chunk
// header cut off by the end of a file shorter than its RIFF size, or a read that comes back
// short, marks the file as damaged and ends the walk; what was read before stays.
//
// Works on any platform::File, so a file in memory reads the same as one on disk. Positions are
// measured from the start of the RIFF image (the file's position when it was opened).
// Not thread-safe; a reader belongs to the thread that loads the file.

#include <cstdint>
#include <string>
#include <vector>

namespace platform {
class File;
}

class CRiffFile {
public:
    // A four-character code from a four-byte text, the first character in the lowest byte.
    static constexpr uint32_t FourCc(const char (&text)[5]) {
        return static_cast<uint32_t>(static_cast<uint8_t>(text[0])) |
               static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 8 |
               static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 16 |
               static_cast<uint32_t>(static_cast<uint8_t>(text[3])) << 24;
    }

    struct riff_match {
        // `data`, `count` and `offset` may each be null; a missing chunk leaves them untouched.
        riff_match(std::string name, const char (&list_type)[5], const char (&chunk_id)[5],
                   std::vector<uint8_t>* data, int32_t* count, int32_t record_size, int32_t* offset);

        std::string name;  // descriptive only
        uint32_t list_type;
        uint32_t chunk_id;
        std::vector<uint8_t>* data;  // receives the chunk's whole contents
        int32_t* count;              // receives size / record_size (whole records only)
        int32_t record_size;
        int32_t* offset;  // receives the position of the chunk's data
    };

    // The RIFF chunk plus at most this many nested "LIST" chunks are tracked; chunks nested more
    // deeply are skipped as unmatched.
    static constexpr int kMaxDepth = 30;

    CRiffFile() = default;

    // Opens the RIFF image at the file's current position. Returns true on failure (no "RIFF"
    // chunk there); `form_type` is then 0, which callers reject.
    bool OpenFile(platform::File& file, uint32_t& form_type);

    void AddMatch(const riff_match& entry) { matches_.push_back(entry); }

    // The walk over the whole image, filling the matched entries. Returns true when the file
    // turned out damaged (a chunk size past its parent or the file, a short read); the entries
    // filled before the damage keep their results.
    bool ReadChunks();

private:
    struct list_entry {
        uint32_t type;  // form type for entry 0, list type for the others
        int64_t end;    // end of the chunk's data, bounded by the parent and the file
        int64_t next;   // where the walk goes on after the chunk (past its pad byte)
    };

    const riff_match* FindMatch(uint32_t list_type, uint32_t chunk_id) const;

    platform::File* file_ = nullptr;
    int64_t base_ = 0;  // file position of the RIFF image
    // The file's end when the RIFF size claims more than the file holds (a cut file), else -1.
    int64_t cut_end_ = -1;
    std::vector<riff_match> matches_;
    int32_t depth_ = 0;
    list_entry list_[kMaxDepth] = {};
};
