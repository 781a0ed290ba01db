/*
 * Loads MIDI files by name on a worker and passes the results back through a handoff. Request
 * queues a name and wakes the worker; Work then loads, parses and publishes each one under its
 * serial, and TakeResult fetches it by that serial. A result no longer needed goes to Retire, and
 * the worker frees it. A failed load also yields a result, with a state and messages in place of
 * events.
 */
#include "modules/control/midi_file_loader.h"

#include <algorithm>
#include <new>
#include <vector>

#include "platform/PluginFolders.h"

void midi_file_loader::Start() {
    handoff_.SkipPending();
    worker_.Start([this] { Work(); });
}

void midi_file_loader::Stop() {
    // The worker stops first, because Work publishes to and frees from the same handoff that
    // FreeAll empties.
    worker_.Stop();
    handoff_.FreeAll();
}

std::unique_ptr<midi_load> midi_file_loader::LoadNow(std::u16string_view name) const {
    auto load = std::make_unique<midi_load>();
    load->name.assign(name);
    // With no opener set, the file counts as not found. The returned pointer is never null, so
    // callers look at `state`.
    std::unique_ptr<platform::File> f = open_ ? open_(name) : nullptr;
    if (!f) {
        load->state = midi_load::status::not_found;
        Describe(*load);
        return load;
    }
    const int64_t length = f->length();
    // Checked before the buffer is made, since the length decides its size. A negative length is
    // reported as too big as well.
    if (length < 0 || length > kMaxFileBytes) {
        load->state = midi_load::status::too_big;
        Describe(*load);
        return load;
    }
    // Memory running out while the file is read or its events are listed refuses this file
    // alone.
    try {
        std::vector<uint8_t> bytes(static_cast<size_t>(length));
        f->seek(0);
        const size_t got = f->read(bytes.data(), bytes.size());
        // A read may give fewer bytes than the length promised; the parser must see only those
        // that arrived.
        bytes.resize(got);
        load->refusal = midi_file::Parse(bytes.data(), bytes.size(), load->file);
        load->state = load->refusal == midi_file::result::ok ? midi_load::status::ok : midi_load::status::refused;
    } catch (const std::bad_alloc&) {
        // Drops whatever was parsed before memory ran out, which also frees room for the message
        // Describe builds.
        load->file = midi_file{};
        load->state = midi_load::status::no_memory;
    }
    Describe(*load);
    return load;
}

void midi_file_loader::Describe(midi_load& load) const {
    const std::u16string& p = message_prefix_;
    std::vector<std::u16string>& m = load.messages;
    try {
        switch (load.state) {
            case midi_load::status::ok:
                // Once for each chunk the file skipped (a few at most).
                for (int32_t i = 0; i < load.file.unknown_chunks && i < 8; ++i)
                    m.push_back(p + u"We've hit (and skipped over) an UNKNOWN CHUNK\n");
                if (load.file.damage != midi_file::fault::none)
                    m.push_back(p + u"The MIDI file " + load.name + u" is damaged: " + load.file.DamageText());
                break;
            case midi_load::status::not_found:
                m.push_back(p + u"Cannot Find/Load this file.  Check your Audio Preferences MIDI path setting: " +
                            load.name + DataFileSearchText(load.name));
                break;
            case midi_load::status::too_big:
                m.push_back(p + u"This MIDI file is too large: " + load.name);
                break;
            case midi_load::status::no_memory:
                m.push_back(p + u"There was not enough memory to read this MIDI file: " + load.name);
                break;
            case midi_load::status::refused:
                m.push_back(p + (load.refusal == midi_file::result::too_many_events
                                     ? midi_file::Message(load.refusal) + u": " + load.name
                                     : midi_file::Message(load.refusal)));
                break;
            case midi_load::status::none:
                break;
        }
    } catch (const std::bad_alloc&) {
        m.clear();  // no memory for the words: the player still knows the state
    }
}

bool midi_file_loader::Request(std::u16string_view name, uint32_t& serial) {
    // When the handoff does not accept the request, the worker is not woken and the caller gets
    // false.
    if (!handoff_.Request(name, serial)) return false;
    worker_.Wake();
    return true;
}

midi_load* midi_file_loader::TakeResult(uint32_t serial) {
    bool retired = false;
    midi_load* found = handoff_.TakeResult(serial, retired);
    // TakeResult may itself have retired results; the wake lets Work free them instead of the
    // calling thread.
    if (retired) worker_.Wake();
    return found;
}

void midi_file_loader::Retire(midi_load* load) {
    if (handoff_.Retire(load)) worker_.Wake();
}

void midi_file_loader::Work() {
    // Old results go before a new file is read, so their memory is available to it.
    handoff_.FreeRetired();
    std::u16string name;
    uint32_t serial = 0;
    // Takes requests until none is left, so several made before the worker runs need only one
    // pass.
    while (handoff_.NextRequest(name, serial)) {
        std::unique_ptr<midi_load> load;
        try {
            load = LoadNow(name);
        } catch (const std::bad_alloc&) {
            // Memory has just run out, so this must not throw again out of the handler. If even
            // this small object cannot be made, nothing is published, yet the request is still
            // marked done below.
            load.reset(new (std::nothrow) midi_load());
            if (load) load->state = midi_load::status::no_memory;
        }
        if (load) {
            // Set before Publish, because the handoff owns the load from then on and it may be
            // taken at once.
            load->serial = serial;
            handoff_.Publish(load.release());
        }
        handoff_.Done(serial);
        handoff_.FreeRetired();
    }
}
