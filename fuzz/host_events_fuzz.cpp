// Reads arbitrary bytes as a host's block of events the way the plug-in enters one: the block
// is put in time order (room for 32 events: a block of more than HostEventOrder::kOrderedRooms
// room-fulls goes in pieces of that many room-fulls of slots), then each
// MIDI message passes the plug-in's check of its bytes and goes to a MIDI output feeding two
// modules, which queue it; a system-exclusive dump goes as it is. The input is a list of
// records: 2 bytes of delta (signed, little-endian), a kind byte (even: a MIDI message of the 3
// bytes that follow; 1 mod 4: a dump of as many following bytes as the next byte says, cut at
// the input's end; else an empty slot). A crash, an out-of-bounds read, an event handed on
// twice or not at all, a block of up to kOrderedRooms room-fulls handed on out of time order,
// or a larger one whose pieces come out of their order or out of time order within is a
// fault.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/TlAudioMaster.h"
#include "engine/UPlug.h"
#include "engine/midi_output.h"
#include "engine/ug_base.h"
#include "platform/vst2/HostEventOrder.h"
#include "platform/vst2/VstEvents.h"

namespace {

constexpr std::size_t kRoom = 32;

class midi_in_module : public ug_base {
public:
    explicit midi_in_module(int32_t direction) {
        AddPlug(UPlug::ConstructDynamic(this, direction, UPlug::DT_MIDI));
        SetProcessRoutine(&ug_base::SleepWhenIdle);
    }
};

struct rig {
    TlAudioMaster master{nullptr};
    midi_in_module source{UPlug::DR_OUT};
    std::unique_ptr<midi_in_module> sinks[2];
    midi_output out;

    rig() {
        master.ChooseSubBlockSize(64);
        master.Start(nullptr);
        source.master = &master;
        for (auto& sink : sinks) {
            sink = std::make_unique<midi_in_module>(UPlug::DR_IN);
            sink->master = &master;
            sink->sort_order = 1;
            UPlug::Connect(source.plugs[0], sink->plugs[0]);
            sink->Open();
        }
        master.SetRunning(true);
        out.plug = source.plugs[0];
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The events, each in a record as large as a dump's (the kinds share their first fields).
    std::vector<VstMidiSysexEvent> records;
    std::vector<std::vector<char>> dumps;
    std::vector<bool> empty;
    std::size_t at = 0;
    while (at + 3 <= size && records.size() < 4096) {
        VstMidiSysexEvent r{};
        int16_t delta;
        std::memcpy(&delta, data + at, 2);
        const std::uint8_t kind = data[at + 2];
        at += 3;
        r.deltaFrames = delta;
        if (kind % 2 == 0) {
            auto* m = reinterpret_cast<VstMidiEvent*>(&r);
            m->type = kVstMidiType;
            m->byteSize = sizeof(VstMidiEvent);
            for (int i = 0; i < 3 && at < size; ++i) m->midiData[i] = static_cast<char>(data[at++]);
            dumps.emplace_back();
            empty.push_back(false);
        } else if (kind % 4 == 1) {
            r.type = kVstSysExType;
            r.byteSize = sizeof(VstMidiSysexEvent);
            const std::size_t length = at < size ? data[at++] : 0;
            const std::size_t taken = std::min(length, size - at);
            dumps.emplace_back(data + at, data + at + taken);
            at += taken;
            empty.push_back(false);
        } else {
            dumps.emplace_back();
            empty.push_back(true);
        }
        records.push_back(r);
    }
    std::vector<unsigned char> block_bytes(sizeof(VstEvents) + records.size() * sizeof(VstEvent*));
    auto* block = reinterpret_cast<VstEvents*>(block_bytes.data());
    block->numEvents = static_cast<int32_t>(records.size());
    VstEvent** slots = block->events;  // as many as the count: past the two declared
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (records[i].type == kVstSysExType) {
            records[i].dumpBytes = static_cast<int32_t>(dumps[i].size());
            records[i].sysexDump = dumps[i].empty() ? nullptr : dumps[i].data();
        }
        slots[i] = empty[i] ? nullptr : reinterpret_cast<VstEvent*>(&records[i]);
    }

    // One master and its modules for every input (making the pool is most of a run's cost).
    static rig* const r = new rig();
    TlAudioMaster& master = r->master;
    midi_output& out = r->out;

    HostEventOrder order(kRoom);
    std::vector<int> delivered(records.size(), 0);
    int32_t last = 0;
    std::size_t piece = 0;
    bool in_order = true;
    for (std::size_t i = 0, at_last = 0; i < records.size(); ++i) {
        if (empty[i]) continue;
        const int32_t d = std::max<int32_t>(records[i].deltaFrames, 0);
        if (d < static_cast<int32_t>(at_last)) in_order = false;
        at_last = static_cast<std::size_t>(d);
    }
    order.Deliver(block, [&](const VstEvent* e, int32_t delta) {
        const std::size_t i = static_cast<std::size_t>(reinterpret_cast<const VstMidiSysexEvent*>(e) - records.data());
        if (i >= records.size() || empty[i] || delta < 0 || delta != std::max<int32_t>(e->deltaFrames, 0)) std::abort();
        ++delivered[i];
        if (!in_order) {
            // Pieces of kOrderedRooms room-fulls of slots one after the other, each in time order.
            constexpr std::size_t kPiece = HostEventOrder::kOrderedRooms * kRoom;
            if (i / kPiece < piece) std::abort();
            if (i / kPiece > piece) {
                piece = i / kPiece;
                last = 0;
            }
            if (delta < last) std::abort();
        } else if (delta < last) {
            std::abort();
        }
        last = delta;
        const int64_t time = master.clock + delta;
        if (e->type == kVstMidiType) {
            const auto* m = reinterpret_cast<const VstMidiEvent*>(e);
            if (!midi_output::IsWellFormedChannelMessage(reinterpret_cast<const uint8_t*>(m->midiData), 3)) return;
            out.SendShortMessage(time, static_cast<uint8_t>(m->midiData[0]) |
                                           static_cast<uint32_t>(static_cast<uint8_t>(m->midiData[1])) << 8 |
                                           static_cast<uint32_t>(static_cast<uint8_t>(m->midiData[2])) << 16);
        } else if (e->type == kVstSysExType) {
            const auto* s = reinterpret_cast<const VstMidiSysexEvent*>(e);
            if (s->sysexDump != nullptr && s->dumpBytes > 0) out.SendLongMessage(time, s->sysexDump, s->dumpBytes);
        }
    });
    for (std::size_t i = 0; i < records.size(); ++i)
        if (delivered[i] != (empty[i] ? 0 : 1)) std::abort();
    master.ProcessBlock(64);
    for (auto& sink : r->sinks) sink->DeleteAllEvents();
    return 0;
}
