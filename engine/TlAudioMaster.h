#pragma once
// The engine of the DSP side: the absolute sample clock and its sub-block grid, the run
// list of awake modules, the handle map and the GUI-to-DSP queue.
//
// Threads (each entry point says which):
//   [gui]   construction, ChooseSubBlockSize, Start, PostUiNotify, SetRunning, destruction
//   [audio] ProcessBlock and everything it reaches (run list, events, queue service)
// The audio thread never allocates, locks or waits here: events come from a pool made at
// construction, and the handle map is only changed while audio is stopped.

#include <memory>
#include <string_view>

#include "platform/File.h"
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/EventProcessor.h"
#include "engine/LookupTableRegistry.h"
#include "engine/interThreadQue.h"
#include "platform/flat_hash_map.h"

class ug_base;
class USampBlock;
class vst_parameter;
class CTessaLoomAppBase;

// What the master needs from the application that owns it (the application implements it).
class audio_master_host {
public:
    virtual ~audio_master_host() = default;
    // [gui] Sample rate in Hz.
    virtual float GetSampleRate() = 0;
    // The DSP-to-GUI queue (audio thread writes). May be null in tests.
    virtual interThreadQue* GetDspToGuiQueue() = 0;
    // [audio] The host's time information for the filter flags (the host callback's get-time
    // opcode), as a pointer to its 88-byte record; null when the host gives none.
    virtual const void* GetHostTimeInfo(int32_t filter) = 0;
    // The host callback with the plug-in's effect record.
    virtual intptr_t CallHost(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) = 0;
    // The plug-in instance's registry of shared lookup tables; null when the host keeps none
    // (tests), in which case the master keeps one of its own.
    virtual LookupTableRegistry* GetLookupTableRegistry() { return nullptr; }
    // Opens a data file a module names (a WAV, MIDI or SoundFont file): the application looks
    // on disk first and then among the project's embedded files; this default, for hosts
    // without a project (tests), opens the completed name on disk alone. Null when neither
    // exists. Not for the audio thread.
    virtual std::unique_ptr<platform::File> OpenModuleDataFile(std::u16string_view name,
                                                               std::u16string_view default_extension);
    // [any thread] The project's first owner text (the vendor text the project carries), which
    // module plug-ins may ask for while they process. The text stays in place, unchanged,
    // while any master of this host exists; empty for hosts without a project.
    virtual std::u16string_view GetProjectOwnerText() { return {}; }
};

// The host's time record as the master keeps it (88 bytes, the host's layout on x86-64).
struct master_time_info {
    double samplePos, sampleRate, nanoSeconds, ppqPos, tempo, barStartPos, cycleStartPos, cycleEndPos;
    int32_t timeSigNumerator, timeSigDenominator, smpteOffset, smpteFrameRate, samplesToNextClock, flags;
};
static_assert(sizeof(master_time_info) == 88, "host time record is 88 bytes");

class TlAudioMaster : public EventProcessor, public interThreadQueUser {
public:
    static constexpr int32_t kHandle = -4;
    static constexpr int32_t kFirstHandle = -20;
    static constexpr int32_t kGuiToDspQueueBytes = 32768;
    static constexpr std::size_t kDefaultEventPoolSize = 16384;

    // [gui] `host` may be null (tests): sample rate 44100, no DSP-to-GUI queue, no time info.
    explicit TlAudioMaster(audio_master_host* host, std::size_t event_pool_size = kDefaultEventPoolSize);
    ~TlAudioMaster() override;

    // [gui] Fixes the sub-block size from the host's block size (at least 1).
    void ChooseSubBlockSize(int32_t host_block_size);
    static int32_t SubBlockSizeFor(int32_t host_block_size);
    // [gui] Starts the graph whose root module is `root`: clock 0, empty run list, root opened.
    void Start(ug_base* root);
    // [gui] Gives audio outputs a block from a small pool that they share with outputs whose
    // use never overlaps theirs: while its owner streams, such an output is written and read
    // within one pass, in the order of the run list, so one block serves many outputs and a
    // pass over a large graph stays in the cache. An output qualifies when its module and all
    // of its readers are marked for it (ug_base::kSharesOutputBlocks, kReadsInputsInRun), none
    // is per voice, and every reader comes strictly later in the list; a block is taken again
    // only by an output whose module runs after the last reader of the block's previous
    // output. Owners that asked for their shared blocks move into them now. Called by Start
    // after the graph opens; again after more modules open, it shares only new outputs.
    //
    // The outputs of modules marked kSharesOutputBlocks make no block while the graph is built
    // (UPlug::kAwaitsBlock): each module that opens with such outputs is noted
    // (AwaitOutputBlocks), and this pass settles them, an output given a shared block keeping
    // no block of its own (its module holds a static value in the shared block for its readers'
    // state change, see ug_base::kReadsInputsInRun), the others making theirs now.
    void ShareOutputBlocks();
    // [gui] Whether ShareOutputBlocks shares anything (on by default): off keeps every output
    // in its own block. Set before the graph is built.
    void SetSharesOutputBlocks(bool on) { shares_output_blocks_ = on; }
    bool SharesOutputBlocks() const { return shares_output_blocks_; }
    // [gui] m opened with outputs awaiting their blocks: the next ShareOutputBlocks settles them.
    void AwaitOutputBlocks(ug_base* m) { awaiting_blocks_.push_back(m); }
    // [audio] p's own_block changed: the hint of the processor that prefetches it follows.
    void NoteOwnBlock(EventProcessor* p);
    // [gui] Running flag, written by the application's resume and suspend paths. Turning it
    // on flags any parameter entries that were queued while stopped.
    void SetRunning(bool on);
    bool IsRunning() const { return running_.load(std::memory_order_acquire); }

    // [audio] One host block of `frames` samples.
    void ProcessBlock(int32_t frames);

    // [audio] Reads the GUI-to-DSP queue, then lets the DSP-to-GUI queue's writers write.
    // Asked while the graph opens (Start), it waits until every module has opened: no module
    // sees a message before its own Open.
    void ServiceQueues();
    // A message for a module that is not open is dropped (it reads its document's state when it
    // opens); a module whose handling of a message throws is silenced (ug_base::StopAfterError),
    // and the queue goes on with the next message.
    void DispatchQueMessage(int32_t handle, int32_t id, my_input_stream* stream);
    void OnQueMessage(int32_t handle, int32_t id, my_input_stream* stream) override {
        DispatchQueMessage(handle, id, stream);
    }

    // Handle map. Registration happens during the build ([gui], audio stopped).
    EventProcessor* FindObject(int32_t handle) const;
    void RegisterObjectAs(EventProcessor* object, int32_t handle);
    void RegisterObject(EventProcessor* object);
    // Removes every handle entry that names `object`.
    void UnregisterObject(EventProcessor* object);
    // Makes room for `more` handles beyond those held, so that a build registering a large
    // container's modules one by one never regrows the map.
    void ReserveObjects(std::size_t more) { handles_.Reserve(handles_.Size() + more); }

    // [audio] (and [gui] during Start) Run list. The list is sorted by descending sort order,
    // processors of one order in the order they joined. A processor whose order the run-order
    // index knows finds its place in constant time plus a search of the index's orders; any
    // other is placed by a scan from the nearest indexed processor before it.
    void InsertInRunList(EventProcessor* p);
    void RemoveFromRunList(EventProcessor* p);
    EventProcessor* RunListHead() const { return run_head_; }
    // [gui, audio stopped] Adds sort orders to the run-order index (Start adds those of every
    // module of its graph before the graph opens, and an order a module takes as it opens;
    // a graph built without a root adds its own).
    void IndexRunOrders(std::vector<int32_t> orders);
    std::size_t IndexedRunOrders() const { return run_orders_.size(); }
    // Processors InsertInRunList has stepped over since the master was made (the scan past
    // the index's place, over processors of orders it does not know).
    uint64_t RunListScanSteps() const { return run_list_scan_steps_; }

    // [gui] Writes a "noti" message for the module into the GUI-to-DSP queue.
    void PostUiNotify(ug_base* module, int32_t type, int32_t argument);
    // [audio] Reads a "noti" payload addressed to `module`.
    void HandleUiNotifyMessage(ug_base* module, my_input_stream* stream);
    // [gui] Writes an arbitrary message for `handle` into the GUI-to-DSP queue. The callback
    // writes the payload; the frame length is filled in here.
    interThreadQue& GuiToDspQueue() { return gui_to_dsp_; }

    // [audio] Writes an "mbox" message into the DSP-to-GUI queue under handle -4.
    void PostMessageBox(std::u16string_view text, uint32_t message_box_flags);
    // [gui] True the first time it is asked: a second voice controller in a container is
    // reported once per graph.
    bool FirstReportOfSeveralControllers() { return !std::exchange(several_controllers_reported_, true); }
    // [audio] A MIDI message was refused for want of room in the event pool: tells the user
    // once per master that notes were left out.
    void ReportMidiOverflow();
    // [any thread but the audio thread: the idle timer] Events lost because the event pool
    // was empty (the audio thread only counts them): the first time there are any, a message
    // tells the user, with their number and what follows. True when it did.
    bool ReportLostEvents();
    // MIDI messages that every MIDI connection of a graph may carry at once (one host block,
    // a chord of a MIDI file) before any is refused: far above the hundred or so a MIDI cable
    // carries in a long host block. Start reserves the events for them.
    static constexpr std::size_t kMidiBurstMessages = 1024;
    // The most MIDI events (messages times the connections they reach) the pool is sized to
    // hold at once beyond its first size: 128 connections at a full burst, 20,000 at six
    // messages each. Delivering them takes the audio thread more than a block of a few
    // milliseconds already; the pool then stays a few tens of megabytes however large the
    // graph, all of it in memory before the graph runs.
    static constexpr std::size_t kMaxMidiEvents = 128 * kMidiBurstMessages;
    void SetFaulted() {
        faulted_.store(true, std::memory_order_release);
    }
    bool IsFaulted() const { return faulted_.load(std::memory_order_acquire); }
    // [gui] A module of this graph could not start and stays silent (ug_base::OpenOrSilence):
    // the plug-in builds the graph again at its next start.
    // [any] Also when a module stops after an error while running.
    void NoteStartFailure() { start_failures_.fetch_add(1, std::memory_order_acq_rel); }
    int32_t StartFailures() const { return start_failures_.load(std::memory_order_acquire); }

    // [gui, audio stopped] The plug-in itself sends `message` (a short message, first byte
    // lowest) at sample `time` into its graph (the All Notes Off of a resume): it is not the
    // host's MIDI, and recorders leave it out of their takes.
    void MarkOwnMidi(int64_t time, uint32_t message) {
        own_midi_message_.store(message, std::memory_order_relaxed);
        own_midi_time_.store(time, std::memory_order_release);
    }
    // [audio] Whether `bytes` at `time` are that message (a module passing MIDI on sends it at
    // the time it got it).
    bool IsOwnMidi(int64_t time, const uint8_t* bytes, int32_t size) const {
        if (time != own_midi_time_.load(std::memory_order_acquire) || size < 1) return false;
        const uint32_t m = own_midi_message_.load(std::memory_order_relaxed);
        for (int32_t i = 0; i < size && i < 4; ++i)
            if (bytes[i] != static_cast<uint8_t>(m >> (8 * i))) return false;
        return size > 3 || (m >> (8 * size)) == 0;
    }

    // [audio] The host's time info adjusted to the current grid cell, or null.
    master_time_info* GetTimeInfo(int32_t filter);
    intptr_t CallHost(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);

    // Clock and grid.
    int64_t Clock() const { return clock_; }
    int64_t GridStart() const { return grid_start_; }
    int64_t SubBlockEnd() const { return sub_block_end_; }
    int64_t BlockStart() const { return block_start_; }
    int32_t SubBlockSize() const { return sub_block_size_; }
    float SampleRate() const { return sample_rate_; }
    EventPool& Events() { return pool_; }
    // A text buffer for GUI messages read on the audio thread (one message at a time), made
    // with room for a long text so that reading one there does not allocate.
    std::u16string& GuiTextScratch() { return gui_text_scratch_; }
    audio_master_host* Host() const { return host_; }
    // The shared lookup tables of this instance: the host's registry, or the master's own
    // when the host has none. Used while modules open (GUI thread, audio stopped).
    LookupTableRegistry& LookupTables() { return *lookup_tables_; }

private:
    // Sets object's handle to h, marking it when it stays under its former one as well.
    void NoteHandle(EventProcessor* object, int32_t h);
    static constexpr std::size_t kGuiTextReserve = 1024;  // characters
    static constexpr uint32_t kRunAhead = 8;
    // Points the run-ahead hints of `q` and of the processors up to kRunAhead places before it
    // at their kRunAhead-th successors (after a change of the list at q).
    void RefreshRunAhead(EventProcessor* q);
    // The sharing itself (ShareOutputBlocks).
    void GiveSharedBlocks();
    audio_master_host* host_ = nullptr;
    int64_t clock_ = 0;
    int64_t grid_start_ = 0;
    int64_t sub_block_end_ = 0;
    int64_t block_start_ = 0;
    std::atomic<bool> faulted_{false};
    std::atomic<int64_t> own_midi_time_{-1};
    std::atomic<uint32_t> own_midi_message_{0};
    std::atomic<int32_t> start_failures_{0};
    // Start is opening the graph; a queue service asked meanwhile runs when it is open.
    bool opening_ = false;
    bool service_after_open_ = false;
    std::atomic<bool> running_{false};
    interThreadQue gui_to_dsp_;
    EventProcessor* run_head_ = nullptr;
    master_time_info time_info_{};
    int32_t sub_block_size_ = 1;
    float sample_rate_ = 44100.0f;
    // Handle to object; one block, so a graph of thousands of modules registers them without
    // a node each. The smallest int32_t marks free slots (handles count down from -20 and up
    // from 0, and never reach it).
    flat_hash_map<int32_t, EventProcessor*> handles_{std::numeric_limits<int32_t>::min()};
    int32_t next_handle_ = kFirstHandle;
    // The run-order index: every sort order a processor of the graph may have (ascending), and
    // for each the last processor of that order in the run list (null when none runs), with a
    // bit set for each order that has one. The bits form a tree of 64-bit words (level 0 a bit
    // per order, each level above a bit per word below that is not zero), so the nearest
    // order at or above another that has a running processor is found in a few word steps.
    // Made on the GUI thread; the audio thread only writes its slots and bits.
    std::vector<int32_t> run_orders_;
    uint64_t run_list_scan_steps_ = 0;
    std::vector<EventProcessor*> run_order_tails_;
    std::vector<std::vector<uint64_t>> run_order_bits_;
    // The index of `order` in run_orders_, or -1.
    std::ptrdiff_t RunOrderRank(int32_t order) const;
    void SetRunOrderBit(std::size_t rank);
    void ClearRunOrderBit(std::size_t rank);
    // The lowest rank >= `rank` with a processor in the list, or -1.
    std::ptrdiff_t NextRunningRank(std::size_t rank) const;
    // p, the last of its order in the list, leaves it (or goes away).
    void DropRunOrderTail(EventProcessor* p);
    // Makes the tails and bits again from the list as it is.
    void RebuildRunOrderTails();
    // Bit words for run_orders_, all clear.
    void MakeRunOrderBits();
    // [gui, while the graph opens] Enters `order` (not indexed) before `at`; its place.
    std::vector<int32_t>::iterator AddRunOrder(std::vector<int32_t>::iterator at, int32_t order);
    EventPool pool_;
    std::size_t first_pool_size_ = kDefaultEventPoolSize;  // the pool never gets smaller
    std::u16string gui_text_scratch_;
    LookupTableRegistry own_lookup_tables_;
    LookupTableRegistry* lookup_tables_ = &own_lookup_tables_;
    // The pool of ShareOutputBlocks (owned), and whether it is used.
    std::vector<USampBlock*> shared_blocks_;
    bool shares_output_blocks_ = true;
    bool midi_overflow_reported_ = false;
    bool several_controllers_reported_ = false;
    bool lost_events_reported_ = false;

    // [gui] Grows the event pool for the values every module of the graph under `root` queues
    // as it opens, before the first of them is queued.
    void ReserveEventsForOpening(ug_base* root);
    // [gui] Sizes the event pool, once the graph under `root` is open, for a burst of
    // kMidiBurstMessages on every MIDI connection (up to kMaxMidiEvents) beside the events the
    // opening holds and those its first pass will send; the rest of the opening's guess goes.
    void ReserveEventsForMidi(ug_base* root);
    // Modules opened since the last ShareOutputBlocks with outputs awaiting their blocks.
    std::vector<ug_base*> awaiting_blocks_;
};
