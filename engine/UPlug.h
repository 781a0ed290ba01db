#pragma once
// One pin of one DSP module instance, and the connection records between pins.
//
// Threads: plugs are made and connected on the GUI thread during the build (audio stopped)
// and then touched on the audio thread only. SetValueFromText is the exception: on a running
// graph it sends the text to the audio thread as a message and touches nothing itself.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/connection_list.h"
#include "platform/ArenaAllocated.h"

class ug_base;
class USampBlock;
class UPlug;

// Plug stream states.
enum state_type : int32_t { ST_STOP = 0, ST_STATIC = 1, ST_RUN = 2 };
const char* GetStatString(int32_t state);

// A connection: both plugs list the same record.
struct UConnection {
    UPlug* from = nullptr;  // output
    UPlug* to = nullptr;    // input
    // Where the record is in from's and in to's connection list (kept by the lists).
    uint32_t from_slot = 0;
    uint32_t to_slot = 0;

    // Made during a graph build, from the build's arena (see ObjectArena), like the plugs.
    static void* operator new(std::size_t bytes);
    static void operator delete(void* p) noexcept;
};

// The parts of a pin description a plug is made from (filled from the module type's
// description by the plug-making code).
struct plug_description {
    void* bound_value = nullptr;      // module member receiving the value, or null
    float** buffer_member = nullptr;  // module member receiving the sample pointer (audio)
    int32_t direction = 0;            // 0 input, 1 output (already flipped for pin flag 0x8000)
    int32_t datatype = 0;
    int32_t pin_id = -1;
    uint32_t pin_flags = 0;  // description flags; mapped to plug flags by UPlug
};

// Plugs made during a graph build are carved from the build's arena (see ObjectArena), beside
// their modules, so a large graph costs no heap allocation per plug and a pass over the graph
// walks dense memory; others come from the heap through the same calls.
// Eight-byte aligned (no member needs more), so a plug takes no padding in the arena.
class UPlug : public ArenaAllocated<ObjectArena::Use::graph, alignof(int64_t)> {
public:
    // Datatype codes shared with pins and parameters.
    static constexpr int32_t DT_ENUM = 0, DT_TEXT = 1, DT_MIDI = 2, DT_DOUBLE = 3, DT_BOOL = 4, DT_AUDIO = 5,
                             DT_FLOAT = 6, DT_INT = 8, DT_BLOB = 10;
    static constexpr int32_t DR_IN = 0, DR_OUT = 1;
    // Characters a text plug holds without growing (a path of the usual maximum length).
    static constexpr std::size_t kReservedTextChars = 260;

    // Plug flags.
    static constexpr uint32_t kPolyCounts = 0x2;
    static constexpr uint32_t kPolyArrives = 0x4;
    static constexpr uint32_t kMultiInput = 0x10;
    static constexpr uint32_t kChanged = 0x20;
    static constexpr uint32_t kOwnsStorage = 0x40;
    static constexpr uint32_t kParameter = 0x80;
    static constexpr uint32_t kHostConnect = 0x100;
    static constexpr uint32_t kCodePage1252 = 0x200;
    // An audio output whose samples are in its shared block at present (see shared_block).
    static constexpr uint32_t kInSharedBlock = 0x400;
    // A hidden value source of audio inputs that other inputs given the same value may share
    // (see SetValueFromText): its block holds one value for all its readers.
    static constexpr uint32_t kSharedValueSource = 0x800;
    // An audio output of a module that may stream through a shared block, read only by
    // modules that find their inputs' samples in their run (ReadsBlockLate), whose block waits
    // for the master's sharing pass (TlAudioMaster::ShareOutputBlocks): an output given a
    // shared block there never makes one of its own, the others make theirs then
    // (SettleOutputBlock). Until then the output has no samples.
    static constexpr uint32_t kAwaitsBlock = 0x1000;
    // How many of a holder's latest plugs a new audio value looks through for a source to
    // share: a typed value usually repeats on the modules made just before, and the search
    // stays bounded however many sources the holder has.
    static constexpr int32_t kSharedSourceSearch = 8;
    // The most inputs one shared source feeds: taking a line out searches the source's list,
    // so a graph torn down line by line stays linear in its size.
    static constexpr std::size_t kSharedSourceReaders = 64;

    UPlug(ug_base* owner, const plug_description& description);
    ~UPlug();
    UPlug(const UPlug&) = delete;
    UPlug& operator=(const UPlug&) = delete;

    static UPlug* ConstructDynamic(ug_base* owner, int32_t direction, int32_t datatype);
    static UPlug* ConstructCopy(ug_base* owner, const UPlug& other);

    void AllocateStorage();
    // [gui] Gives an output that awaits its block (kAwaitsBlock) one: its shared block when
    // `shared` and it has one (for good: it then has no block of its own), else a block of its
    // own. The output's buffer member and its readers' inputs point at the block afterwards.
    // Returns the block's samples, or null when the output awaited nothing.
    float* SettleOutputBlock(bool shared);
    // Whether an input's module finds its samples through its buffer member or its plug, in
    // its run only (ug_base::kReadsInputsInRun): an output read by no other kind of input may
    // await its block (kAwaitsBlock) until the graph has opened; connecting another kind of
    // reader gives it its own block at once.
    static bool ReadsBlockLate(const UPlug* input);
    // An audio output awaiting its block (kAwaitsBlock), or an input fed by one.
    bool AwaitsBlock() const {
        if (direction == DR_OUT) return (flags & kAwaitsBlock) != 0;
        return !connections.empty() && (connections.front()->from->flags & kAwaitsBlock) != 0;
    }
    // An audio output whose samples live in its shared block only (see kAwaitsBlock): what it
    // writes lasts until the block's next owner writes, later in the same pass.
    bool HasNoOwnBlock() const { return direction == DR_OUT && (flags & kInSharedBlock) && value == nullptr; }
    // An audio input whose source keeps no block of its own (HasNoOwnBlock): a static value of
    // the source can be read from the block only in the pass of the state change announcing it.
    bool SourceHasNoOwnBlock() const {
        return !connections.empty() && connections.front()->from->HasNoOwnBlock();
    }
    USampBlock* GetSampleBlock() const;
    float* GetSamples() const;
    float GetCurrentSample() const;

    bool IsConnected() const { return !connections.empty(); }
    bool HasLiveConnection() const;

    void SetState(int64_t time, int32_t state);
    // Sets an input's value (through its source) or an output's. An unconnected input gets a
    // hidden value source from its holder (see hidden_source_owner) while the graph is not
    // running; a plain audio input (no twin, no redirect, not a parameter pin) shares the
    // source of an earlier input of the same holder with the same value, and leaves it for a
    // source of its own when it is given another value.
    void SetValueFromText(const std::u16string& text);
    void ParseValueText(const std::u16string& text);
    void BypassPin();
    void DisconnectAll();

    // Typed views of the value (valid only for the matching datatype with storage).
    float& FloatValue() { return *static_cast<float*>(value); }
    int32_t& IntValue() { return *static_cast<int32_t*>(value); }
    int16_t& EnumValue() { return *static_cast<int16_t*>(value); }
    bool& BoolValue() { return *static_cast<bool*>(value); }
    double& DoubleValue() { return *static_cast<double*>(value); }
    std::u16string& TextValue() { return *static_cast<std::u16string*>(value); }
    std::vector<unsigned char>& BlobValue() { return *static_cast<std::vector<unsigned char>*>(value); }

    // Connection primitives (the build's connecting code decides which connections to make).
    static UConnection* Connect(UPlug* from, UPlug* to);
    static void Disconnect(UConnection* c);

    ug_base* owner = nullptr;
    void* value = nullptr;
    float** buffer_member = nullptr;
    int32_t direction = DR_IN;
    int32_t datatype = DT_FLOAT;
    UPlug* twin = nullptr;
    uint32_t flags = 0;
    int32_t state = ST_STOP;  // beside flags: no padding between them
    UPlug* redirect = nullptr;
    connection_list connections;
    // Inline value, or the feeding output's USampBlock for an audio input.
    alignas(8) unsigned char storage[8] = {};
    int64_t last_static_time = -1;  // -1: no static report yet
    int32_t pin_id = -1;
    int32_t index = -1;
    // An audio output's block in the master's pool, which outputs whose readers all run before
    // the next owner's write share (TlAudioMaster::ShareOutputBlocks); null for an output that
    // has only its own block. The owner moves between the two (ug_base::UseSharedOutputBlocks).
    USampBlock* shared_block = nullptr;

    // Connects a freshly made hidden value source to an input. Defaults to UPlug::Connect;
    // the graph-building code installs its own connecting routine (adders, redirects).
    static void (*connect_routine)(UPlug* from, UPlug* to);
    // Finds the module that holds hidden value sources for `input`: the container's IO
    // module, or its parameter setter for parameter pins. Installed by the container code;
    // null means no hidden source can be made and the text is dropped.
    static ug_base* (*hidden_source_owner)(UPlug* input, bool parameter_pin);

private:
    UPlug() = default;
    void FreeStorage();
    void ReplaceAudioInputValue();
    void ApplyTextOnAudioThread(const std::u16string& text);
    friend class ug_base;
};
static_assert(sizeof(UPlug) == 112, "a plug's fields pack without holes");
