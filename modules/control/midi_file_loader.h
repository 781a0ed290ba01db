#pragma once
// Reads MIDI files for a "MIDI Player" on a thread of its own, so that a file name arriving on
// the audio thread (from a text entry, a list, a host's state) never makes the audio thread
// open, read or parse a file, nor allocate or free one.
//
// The audio thread asks for a file by name (Request); the loader opens it, reads it whole and
// parses it (midi_file) into a midi_load, handed back on a lock-free stack (TakeResult). A file
// the player is done with goes back the same way (Retire) and the loader frees it. LoadNow
// reads a file at once on the calling thread (where the graph opens, audio stopped).
//
// Start, Stop and LoadNow: GUI thread, audio stopped. Request, TakeResult, Retire: audio thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "modules/control/midi_file.h"
#include "modules/signal/background_worker.h"
#include "modules/signal/loader_handoff.h"
#include "platform/File.h"

// One read of a file: what became of it and, when it was read, its events.
struct midi_load {
    enum class status { none, ok, not_found, too_big, no_memory, refused };
    uint32_t serial = 0;  // the request it answers
    std::u16string name;
    status state = status::none;
    midi_file::result refusal = midi_file::result::ok;
    midi_file file;
    // What the player shows when it takes this file (its display name first in each): a
    // refusal, or the chunks skipped and the damage of a file that plays. Made where the file
    // was read, so that the audio thread posts them as they are.
    std::vector<std::u16string> messages;
    midi_load* next = nullptr;  // stack link
};

class midi_file_loader {
public:
    using opener = std::function<std::unique_ptr<platform::File>(std::u16string_view name)>;
    static constexpr std::size_t kMaxName = loader_handoff<midi_load>::kMaxName;  // longer names are refused
    // Larger files are refused: they are read whole into memory.
    static constexpr int64_t kMaxFileBytes = 64 * 1024 * 1024;

    midi_file_loader() = default;
    ~midi_file_loader() { Stop(); }
    midi_file_loader(const midi_file_loader&) = delete;
    midi_file_loader& operator=(const midi_file_loader&) = delete;

    void SetOpener(opener open) { open_ = std::move(open); }
    // [gui] What each message starts with (the module's display name and " : ").
    void SetMessagePrefix(std::u16string prefix) { message_prefix_ = std::move(prefix); }
    // [gui] Starts the loader thread.
    void Start();
    // [gui] Ends the thread and frees every load it still holds.
    void Stop();
    // [gui, audio stopped] Reads `name` now, on this thread.
    std::unique_ptr<midi_load> LoadNow(std::u16string_view name) const;

    // [audio] Asks for `name`; false (nothing asked) when the name is too long. `serial`
    // receives the request's number; a result with another number is stale.
    bool Request(std::u16string_view name, uint32_t& serial);
    // [audio] The answer to request `serial` when it has arrived, else null; stale answers are
    // retired.
    midi_load* TakeResult(uint32_t serial);
    // [audio] Hands a load back; the loader frees it. Null is ignored.
    void Retire(midi_load* load);

    // True when the loader has answered every request so far.
    bool Settled() const { return handoff_.Settled(); }

private:
    void Work();
    // Makes the messages of `load`.
    void Describe(midi_load& load) const;

    opener open_;
    std::u16string message_prefix_;
    loader_handoff<midi_load> handoff_;
    background_worker worker_;
};
