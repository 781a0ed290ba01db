#pragma once
// Loads WAV files for a wave player on a thread of its own, so that the audio thread never
// opens, seeks or reads a file.
//
// The audio thread asks for a file by name (Request); the loader opens it, checks its header
// (wave_file_reader) and hands back a wave_image as soon as the header is known; the sample
// bytes then arrive while it is already playing, and `loaded` tells the player how far it may
// read. An embedded file is used in place (its bytes belong to the application), a disk file
// is read into memory.
//
// One file is read once: its bytes (wave_data) are shared by every image of it, in every
// voice and module of the process, for as long as one of them holds it. A file is known by
// its identity (a disk file's device, inode, size and modification time; an embedded file's
// bytes), so a second voice asking for it reads nothing. LoadNow (where the graph opens, on
// the host's thread) reads the header and the first part of the bytes only; the loader
// thread reads the rest.
//
// Images travel between the threads on two lock-free stacks (results to the audio thread,
// retired images back to the loader, which frees them), so the audio thread never allocates,
// frees, locks or waits. Start, Stop and LoadNow run where the module opens and closes (GUI
// thread, audio stopped).

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "modules/signal/background_worker.h"
#include "modules/signal/loader_handoff.h"
#include "modules/signal/wave_file_reader.h"
#include "platform/File.h"

// One file's bytes, shared by every image of it; freed with the last image.
struct wave_data {
    wave_file_header header;
    const uint8_t* bytes = nullptr;  // the "data" chunk's bytes
    std::unique_ptr<uint8_t[]> owned;
    // Bytes from the data start that may be read (release by the reader, acquire by players).
    std::atomic<uint32_t> loaded{0};
    // The end of the data: the chunk's size, lowered to what was read when the file gave fewer.
    std::atomic<uint32_t> end{0};
    // What the file is known by (see wave_file_loader); `kind` 0 is not shared.
    int kind = 0;  // 1 disk file, 2 embedded bytes
    platform::file_identity identity;
    const uint8_t* memory = nullptr;
    std::size_t memory_size = 0;
};

struct wave_image {
    uint32_t serial = 0;  // the request it answers
    std::u16string name;
    wave_file_reader::result status = wave_file_reader::result::cant_open;
    std::shared_ptr<wave_data> data;  // set when status is ok
    wave_file_header found;           // what the header gave (for a refusal's message)
    // A refusal's message as the player shows it (its display name first), made where the
    // file was looked for, so that the audio thread posts it as it is; empty when ok.
    std::u16string message;
    wave_image* next = nullptr;       // stack link
};

class wave_file_loader {
public:
    // Opens a file by its stored name (default extension "wav"); null when there is none.
    using opener = std::function<std::unique_ptr<platform::File>(std::u16string_view name)>;
    static constexpr std::size_t kMaxName = loader_handoff<wave_image>::kMaxName;  // longer names are refused
    // Bytes LoadNow reads before it returns: several seconds of sound at any rate the player
    // plays, while the loader thread reads on far faster than it plays.
    static constexpr uint32_t kFirstPart = 4 * 1024 * 1024;

    wave_file_loader() = default;
    ~wave_file_loader() { Stop(); }
    wave_file_loader(const wave_file_loader&) = delete;
    wave_file_loader& operator=(const wave_file_loader&) = delete;

    // [gui] Sets the opener; LoadNow works from here on, requests once Start ran.
    void SetOpener(opener open) { open_ = std::move(open); }
    // [gui] What a refusal's message starts with (the module's display name and " : ").
    void SetMessagePrefix(std::u16string prefix) { message_prefix_ = std::move(prefix); }
    // [gui] Starts the loader thread.
    void Start();
    // [gui] Ends the thread and frees every image it still holds.
    void Stop();
    // [gui, audio stopped] Loads `name` at once on this thread, up to kFirstPart of its bytes
    // (the loader thread reads the rest once started); the image answers a request of its own
    // (its serial is the newest).
    wave_image* LoadNow(std::u16string_view name);

    // [audio] Asks for `name`; false (nothing asked) when the name is too long. `serial`
    // receives the request's number; a result with another number is stale.
    bool Request(std::u16string_view name, uint32_t& serial);
    // [audio] The result of request `serial` when it has arrived, else null. Stale results
    // are retired.
    wave_image* TakeResult(uint32_t serial);
    // [audio] Hands an image back; the loader frees it. Null is ignored.
    void Retire(wave_image* image);

    // True when the loader has finished every request so far (tests wait for it).
    bool Settled() const { return handoff_.Settled(); }

    // Files whose bytes some image holds (tests).
    static std::size_t SharedFileCount();

private:
    // A file whose bytes are still being read into its wave_data.
    struct reading {
        std::unique_ptr<platform::File> file;
        std::shared_ptr<wave_data> data;
        uint32_t got = 0;
        uint32_t serial = 0;  // the request it serves
    };
    void Work();
    wave_image* Load(std::u16string_view name, uint32_t serial, bool publish, uint32_t limit);
    // Reads on until the end, `limit` bytes in all, or (when `publish`) a newer request or a
    // stop ends a read that no other image shares. True when the bytes are all read.
    bool ReadOn(reading& r, uint32_t limit, bool publish);

    // Makes the message of a refused image.
    void Describe(wave_image& image) const;

    opener open_;
    std::u16string message_prefix_;
    loader_handoff<wave_image> handoff_;
    std::atomic<bool> stopping_{false};
    reading rest_;  // what LoadNow left to read (GUI thread until Start, then the loader's)
    background_worker worker_;
};
