#include "engine/TlAudioMaster.h"

#include "platform/PluginFolders.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/UPlug.h"
#include "engine/USampBlock.h"
#include "engine/my_output_stream.h"
#include "engine/ug_base.h"
#include "engine/ug_container.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"

namespace {

constexpr int32_t fourcc(const char (&id)[5]) {
    return static_cast<int32_t>((uint32_t(uint8_t(id[0])) << 24) | (uint32_t(uint8_t(id[1])) << 16) |
                                (uint32_t(uint8_t(id[2])) << 8) | uint32_t(uint8_t(id[3])));
}

// "noti" payload: ms (4), the writer queue's address (8), the module's address (8), type (4),
// argument (4). The two addresses are pointer-wide on this platform.
constexpr int32_t kNotiPayloadBytes = 4 + 8 + 8 + 4 + 4;

constexpr int32_t kPpqPosValid = 0x200;
constexpr int32_t kBarsValid = 0x800;
constexpr int32_t kTransportPlaying = 0x2;

}  // namespace

TlAudioMaster::TlAudioMaster(audio_master_host* host, std::size_t event_pool_size)
    : EventProcessor(nullptr),
      host_(host),
      gui_to_dsp_(kGuiToDspQueueBytes, que_realtime_side::reader),
      pool_(event_pool_size),
      first_pool_size_(event_pool_size) {
    master = this;
    handle = kHandle;
    time_info_.tempo = 120.0;
    gui_text_scratch_.reserve(kGuiTextReserve);
    if (host_ != nullptr) {
        sample_rate_ = host_->GetSampleRate();
        if (LookupTableRegistry* tables = host_->GetLookupTableRegistry()) lookup_tables_ = tables;
    }
    handles_.Assign(kHandle, this);
}

TlAudioMaster::~TlAudioMaster() {
    running_.store(false, std::memory_order_release);
    handles_.Clear();
    // The master's own events come from its pool, which goes away with the members.
    DeleteAllEvents();
    for (USampBlock* b : shared_blocks_) delete b;
}

int32_t TlAudioMaster::SubBlockSizeFor(int32_t a) {
    if (a < 1) return 1;  // a block size of 0 would never advance the block loop
    if (a < 96) return a;
    const int32_t k = a / 96;
    int32_t d = a;
    for (int32_t c = k; c >= 1; --c) {
        if (a % c == 0) {
            d = a / c;
            break;
        }
    }
    int32_t m = 192 - d;
    if (m <= 30) m = 30;
    const int32_t limit = a / m;
    for (int32_t c = k + 1; c < limit; ++c) {
        if (a % c == 0) {
            d = a / c;
            break;
        }
    }
    return d;
}

void TlAudioMaster::ChooseSubBlockSize(int32_t host_block_size) {
    sub_block_size_ = SubBlockSizeFor(host_block_size);
}

void TlAudioMaster::Start(ug_base* root) {
    clock_ = grid_start_ = sub_block_end_ = block_start_ = 0;
    clock = 0;
    faulted_.store(false, std::memory_order_release);
    start_failures_ = 0;
    run_head_ = nullptr;
    run_orders_.clear();
    run_order_tails_.clear();
    run_order_bits_.clear();
    awaiting_blocks_.clear();  // a graph opened before and never shared is gone
    // Messages queued before the start (a table a document object published, a value set on
    // the panel) wait until the whole graph is open: a module opened early must not hand them
    // to one that has not opened yet.
    opening_ = true;
    service_after_open_ = false;
    if (root != nullptr) {
        root->master = this;
        // Every module queues its first values as it opens: the pool takes them all, however
        // large the graph, and a guess short of them grows it here, never on the audio thread.
        ReserveEventsForOpening(root);
        {
            // Every module's place in the run list is found through the index from now on.
            std::vector<ug_base*> modules;
            if (ug_container* c = root->AsContainer()) c->CollectModules(modules);
            modules.push_back(root);
            std::vector<int32_t> orders;
            orders.reserve(modules.size());
            for (const ug_base* m : modules) orders.push_back(m->sort_order);
            IndexRunOrders(std::move(orders));
        }
        pool_.SetGrowsWhenEmpty(true);
        try {
            root->Open();
        } catch (...) {
            pool_.SetGrowsWhenEmpty(false);
            awaiting_blocks_.clear();  // the graph that failed to open goes away
            opening_ = false;
            service_after_open_ = false;
            throw;
        }
        pool_.SetGrowsWhenEmpty(false);
        ReserveEventsForMidi(root);
    }
    // Every event the audio thread may take is in memory now, not at its first block.
    pool_.TouchUnused();
    ShareOutputBlocks();
    opening_ = false;
    if (service_after_open_) {
        service_after_open_ = false;
        ServiceQueues();
    }
}

void TlAudioMaster::ReserveEventsForOpening(ug_base* root) {
    std::vector<ug_base*> modules;
    if (ug_container* c = root->AsContainer()) c->CollectModules(modules);
    modules.push_back(root);
    // A module queues one event to keep itself awake through its first pass and at most one
    // value for each of its pins; the pool's first size stays for what the graph does next.
    std::size_t opening = 0;
    for (const ug_base* m : modules) opening += 1 + m->plugs.size();
    pool_.Reserve(kDefaultEventPoolSize + opening);
}

bool TlAudioMaster::ReportLostEvents() {
    const uint64_t lost = pool_.LostCount();
    if (lost == 0 || lost_events_reported_) return false;
    lost_events_reported_ = true;
    platform::message_box(u"The sound engine ran out of room for its events: " +
                              platform::utf8_to_utf16(std::to_string(lost)) +
                              (lost == 1 ? u" was lost" : u" were lost") +
                              u", so some values or notes did not reach their modules "
                              u"and the sound may be wrong or silent.",
                          platform::MB_ICONWARNING);
    return true;
}

void TlAudioMaster::ReserveEventsForMidi(ug_base* root) {
    std::vector<ug_base*> modules;
    if (ug_container* c = root->AsContainer()) c->CollectModules(modules);
    modules.push_back(root);
    std::size_t links = 0;
    // The values an IO module sends for its hidden sources in the first pass (one event on
    // every connection of each output holding one): thousands of them when a container input
    // feeds thousands of modules whose other inputs are set, all taken while that first pass
    // runs, so while the first block's notes pass on from module to module.
    std::size_t first_pass = 0;
    for (ug_base* m : modules) {
        if (m->flags & ug_base::kIoModule) {
            for (const UPlug* p : m->plugs)
                if (p != nullptr && p->direction == UPlug::DR_OUT && (p->flags & UPlug::kChanged))
                    first_pass += p->connections.size();
        }
        for (UPlug* p : m->plugs) {
            if (p == nullptr || p->direction != UPlug::DR_OUT || p->datatype != UPlug::DT_MIDI) continue;
            for (UConnection* c : p->connections) {
                ug_base* to = c->to != nullptr ? c->to->owner : nullptr;
                if (to == nullptr) continue;
                if ((to->flags & ug_base::kMidiInCloneMasterOnly) != 0 && to->clone_master != to) continue;
                ++links;
            }
        }
    }
    // New MIDI may fill half the pool (EventPool::HasRoomForNewMidi); the other half stays for
    // the messages that end notes. The events the notes start (voice values, note events) come
    // from the same pool: the pool's first size stays for them. The events the opening graph
    // has queued (each module's first values, thousands in a large polyphonic project) are
    // still waiting when the first block's MIDI arrives: the pool grows by as many, or notes
    // at the very start would be refused where the same notes a moment later are not.
    // A burst on every connection is more than the audio thread delivers in one block once
    // the connections number in the hundreds (thousands of modules fed by one MIDI input):
    // the events for it are held at kMaxMidiEvents, past which new MIDI is refused as when the
    // pool is half used.
    // The opening's events, those queued and those its first pass will queue, are left out of
    // the half new MIDI may fill (the pool's half rule would otherwise count half of them
    // against the first block's notes: with thousands of modules, the first chord was refused
    // where the same chord a moment later played).
    // What the opening's first guess reserved beyond that is given up: no event will use it,
    // and writing every page of it beforehand cost hundreds of megabytes in a graph of
    // thousands of voice clones.
    const std::size_t held = pool_.Capacity() - pool_.Available() + first_pass;
    const std::size_t midi = std::min(kMidiBurstMessages * links, kMaxMidiEvents);
    const std::size_t needed = std::max(kDefaultEventPoolSize + 2 * midi + held, first_pool_size_);
    pool_.Reserve(needed);
    pool_.LimitTo(needed);
    pool_.SetHeldByOpening(held);
}

namespace {

// Whether m takes part in block sharing in the role the flag names: per-voice modules and
// their clones are left out (voices join and leave the run list on their own).
bool SharesIn(const ug_base* m, uint32_t role) {
    constexpr uint32_t kVoiceFlags =
        ug_base::kPerVoice | ug_base::kPolyDownstream | ug_base::kPolyUpstream | ug_base::kSuspended;
    return (m->flags & role) && !(m->flags & kVoiceFlags) && m->clone_master == m && m->next_clone == nullptr;
}

}  // namespace

void TlAudioMaster::ShareOutputBlocks() {
    if (shares_output_blocks_) GiveSharedBlocks();
    // Every output that awaited the pass has its block now, shared or its own.
    for (ug_base* m : awaiting_blocks_) m->SettleOutputBlocks();
    awaiting_blocks_.clear();
}

void TlAudioMaster::GiveSharedBlocks() {
    // A block of the pool with the sort order of its last reader: free for an output whose
    // module is ordered below that (the list runs from high orders to low).
    struct taken {
        int32_t free_below;
        USampBlock* block;
        bool operator<(const taken& o) const { return free_below < o.free_below; }
    };
    std::vector<taken> busy;  // a heap, the block freed first on top
    std::vector<USampBlock*> free_blocks;
    for (EventProcessor* p = run_head_; p != nullptr; p = p->run_next) {
        if (!p->RunsProcessRoutine()) continue;
        auto* m = static_cast<ug_base*>(p);
        if (!SharesIn(m, ug_base::kSharesOutputBlocks)) continue;
        bool given = false;
        for (UPlug* out : m->plugs) {
            // (A block made for another sub-block size is left alone: the pool's are this size.)
            // (An output awaiting its block makes it at this size.)
            const bool awaits = (out->flags & UPlug::kAwaitsBlock) != 0;
            if (out->direction != UPlug::DR_OUT || out->datatype != UPlug::DT_AUDIO || out->shared_block != nullptr ||
                out->connections.empty() ||
                (!awaits && (!(out->flags & UPlug::kOwnsStorage) || out->value == nullptr ||
                             static_cast<USampBlock*>(out->value)->GetSize() != sub_block_size_)))
                continue;
            int32_t last_reader = std::numeric_limits<int32_t>::max();
            bool qualifies = true;
            for (UConnection* c : out->connections) {
                const UPlug* in = c->to;
                const ug_base* r = in->owner;
                if (in->direction != UPlug::DR_IN || in->datatype != UPlug::DT_AUDIO || in->connections.size() != 1 ||
                    r->master != this || !SharesIn(r, ug_base::kReadsInputsInRun) ||
                    r->sort_order >= m->sort_order) {
                    qualifies = false;
                    break;
                }
                last_reader = std::min(last_reader, r->sort_order);
            }
            if (!qualifies) continue;
            while (!busy.empty() && busy.front().free_below > m->sort_order) {
                free_blocks.push_back(busy.front().block);
                std::pop_heap(busy.begin(), busy.end());
                busy.pop_back();
            }
            USampBlock* block = nullptr;
            if (!free_blocks.empty()) {
                block = free_blocks.back();  // the one freed last, the likeliest still cached
                free_blocks.pop_back();
            } else {
                block = new USampBlock(sub_block_size_);
                shared_blocks_.push_back(block);
            }
            out->shared_block = block;
            busy.push_back({last_reader, block});
            std::push_heap(busy.begin(), busy.end());
            given = true;
        }
        if (given && (m->flags & ug_base::kStreamsShared)) m->UseSharedOutputBlocks(true);
    }
}

void TlAudioMaster::NoteOwnBlock(EventProcessor* p) {
    EventProcessor* q = p;
    for (uint32_t j = 0; j <= kRunAhead && q != nullptr; ++j, q = q->run_prev) {
        if (q->run_ahead == p) q->block_ahead = p->own_block;
    }
}

void TlAudioMaster::SetRunning(bool on) {
    // A graph opened without a sharing pass still needs its outputs' blocks before it runs.
    if (on && !awaiting_blocks_.empty()) {
        for (ug_base* m : awaiting_blocks_) m->SettleOutputBlocks();
        awaiting_blocks_.clear();
    }
    running_.store(on, std::memory_order_release);
}

void TlAudioMaster::ProcessBlock(int32_t frames) {
    block_start_ = clock_;
    const int64_t S = sub_block_size_;
    int64_t next_boundary = grid_start_ + S;
    int64_t n = frames;
    while (n > 0) {
        int64_t len = next_boundary - clock_;
        if (len == 0) {
            grid_start_ = next_boundary;
            next_boundary += S;
            len = S;
        }
        len = std::min(len, n);
        sub_block_end_ = clock_ + len;
        const int32_t start = static_cast<int32_t>(clock_ - grid_start_);
        const int32_t count = static_cast<int32_t>(len);
        // The successor is read after the run: a processor that leaves the list while it runs
        // keeps its next link, and one inserted behind it joins this pass.
        //
        // A module with no event due before the end of its stretch is run here with one call
        // of its process routine; that is ug_base::RunBlock's common case, done inline so the
        // pass costs one indirect call per module instead of two. Everything else (events due,
        // processors that are not modules) goes through RunBlock. The stretch runs from the
        // processor's own clock, as in RunBlock.
        //
        // In a large graph each processor's object is a cache miss, and following the chain
        // makes them wait one after the other. So each processor carries hints to the one
        // kRunAhead places further down the list, to the lines of it that its run reads and to
        // the block it writes (kept by every change of the list, see RefreshRunAhead), and they
        // are fetched while this one runs, so the misses overlap. A hint is only ever
        // prefetched, which cannot fault, so one naming a processor that is gone does no harm.
        for (EventProcessor* p = run_head_; p != nullptr;) {
            // The run loop's line of a module and the two its routine reads (hot_lines): only
            // what the run uses, since a large pass is held by memory bandwidth.
            const char* a = static_cast<const char*>(p->run_ahead);
            __builtin_prefetch(a + 64);
            __builtin_prefetch(a + (p->lines_ahead & 0xFFFFu));
            __builtin_prefetch(a + (p->lines_ahead >> 16));
            const char* b = static_cast<const char*>(p->block_ahead);
            __builtin_prefetch(b, 1);
            __builtin_prefetch(b + 64, 1);
            __builtin_prefetch(b + 128, 1);
            __builtin_prefetch(b + 192, 1);
            // One comparison: no event is due before `end`, and p is a module (see
            // direct_run_limit).
            const int64_t end = p->clock + count;
            if (end <= p->direct_run_limit) [[likely]] {
                ug_base* m = static_cast<ug_base*>(p);
                m->process_function.Run(m, start, count);
                p->clock = end;
            } else {
                p->RunBlock(start, count);
            }
            p = p->run_next;
        }
        clock_ += len;
        clock = clock_;
        n -= len;
    }
}

void TlAudioMaster::ServiceQueues() {
    if (opening_) {
        service_after_open_ = true;
        return;
    }
    gui_to_dsp_.ReadMessages(this);
    if (host_ != nullptr) {
        if (interThreadQue* q = host_->GetDspToGuiQueue()) q->ServiceWriters();
    }
}

void TlAudioMaster::DispatchQueMessage(int32_t h, int32_t id, my_input_stream* stream) {
    EventProcessor* target = FindObject(h);
    if (target == nullptr) return;
    // Every processor that runs a process routine is a module.
    ug_base* module = target->RunsProcessRoutine() ? static_cast<ug_base*>(target) : nullptr;
    if (module != nullptr && (module->flags & (ug_base::kOpen | ug_base::kStartFailed)) != ug_base::kOpen) return;
    try {
        target->OnMessage(id, stream);
    } catch (const std::exception&) {
        // The module's own failure: it alone goes quiet, the queue and the graph go on.
        if (module != nullptr) module->StopAfterError(std::current_exception());
    }
    // Whatever the receiver leaves unread is skipped by the queue.
}

EventProcessor* TlAudioMaster::FindObject(int32_t h) const {
    EventProcessor* const* found = handles_.Find(h);
    return found != nullptr ? *found : nullptr;
}

void TlAudioMaster::NoteHandle(EventProcessor* object, int32_t h) {
    // A processor already under another handle keeps that entry too.
    if (object->handle != h) {
        EventProcessor* const* current = handles_.Find(object->handle);
        if (current != nullptr && *current == object) object->flags |= EventProcessor::kFlagMoreHandles;
    }
    object->handle = h;
}

void TlAudioMaster::RegisterObjectAs(EventProcessor* object, int32_t h) {
    handles_.Insert(h, object);  // an existing entry stays
    NoteHandle(object, h);
}

void TlAudioMaster::RegisterObject(EventProcessor* object) {
    const int32_t h = next_handle_--;
    handles_.Assign(h, object);
    NoteHandle(object, h);
}

void TlAudioMaster::UnregisterObject(EventProcessor* object) {
    DropRunOrderTail(object);
    // Parameters, the processors that leave while the master stays, almost always sit under the
    // one handle they hold: tearing down a graph of many of them must not walk the whole map
    // once for each.
    if (!(object->flags & EventProcessor::kFlagMoreHandles)) {
        EventProcessor* const* found = handles_.Find(object->handle);
        if (found != nullptr && *found == object && object->handle != kHandle) handles_.Erase(object->handle);
        return;
    }
    std::vector<int32_t> more;
    handles_.ForEach([&](int32_t h, EventProcessor* o) {
        if (o == object && h != kHandle) more.push_back(h);
    });
    for (int32_t h : more) handles_.Erase(h);
}

// ---- Run list ----

void TlAudioMaster::IndexRunOrders(std::vector<int32_t> orders) {
    orders.insert(orders.end(), run_orders_.begin(), run_orders_.end());
    std::sort(orders.begin(), orders.end());
    orders.erase(std::unique(orders.begin(), orders.end()), orders.end());
    run_orders_ = std::move(orders);
    run_order_tails_.assign(run_orders_.size(), nullptr);
    MakeRunOrderBits();
    RebuildRunOrderTails();
}

std::vector<int32_t>::iterator TlAudioMaster::AddRunOrder(std::vector<int32_t>::iterator at, int32_t order) {
    // No processor of a new order is in the list (every one that joined while the graph
    // opened was indexed): the tails shift with the orders, and the bits are made again.
    const std::size_t rank = static_cast<std::size_t>(at - run_orders_.begin());
    run_orders_.insert(at, order);
    run_order_tails_.insert(run_order_tails_.begin() + static_cast<std::ptrdiff_t>(rank), nullptr);
    MakeRunOrderBits();
    for (std::size_t r = 0; r < run_order_tails_.size(); ++r)
        if (run_order_tails_[r] != nullptr) SetRunOrderBit(r);
    return run_orders_.begin() + static_cast<std::ptrdiff_t>(rank);
}

void TlAudioMaster::MakeRunOrderBits() {
    run_order_bits_.clear();
    std::size_t bits = run_orders_.size();
    do {
        const std::size_t words = (bits + 63) / 64;
        run_order_bits_.emplace_back(words, 0);
        bits = words;
    } while (bits > 1);
}

void TlAudioMaster::RebuildRunOrderTails() {
    std::fill(run_order_tails_.begin(), run_order_tails_.end(), nullptr);
    for (std::vector<uint64_t>& level : run_order_bits_) std::fill(level.begin(), level.end(), 0);
    for (EventProcessor* p = run_head_; p != nullptr; p = p->run_next) {
        const std::ptrdiff_t rank = RunOrderRank(p->sort_order);
        if (rank < 0) continue;
        run_order_tails_[static_cast<std::size_t>(rank)] = p;  // the last of its order wins
        SetRunOrderBit(static_cast<std::size_t>(rank));
    }
}

std::ptrdiff_t TlAudioMaster::RunOrderRank(int32_t order) const {
    const auto at = std::lower_bound(run_orders_.begin(), run_orders_.end(), order);
    return at != run_orders_.end() && *at == order ? at - run_orders_.begin() : -1;
}

void TlAudioMaster::SetRunOrderBit(std::size_t rank) {
    for (std::vector<uint64_t>& level : run_order_bits_) {
        uint64_t& word = level[rank / 64];
        const bool was_zero = word == 0;
        word |= uint64_t{1} << (rank % 64);
        if (!was_zero) return;  // the levels above know this word already
        rank /= 64;
    }
}

void TlAudioMaster::ClearRunOrderBit(std::size_t rank) {
    for (std::vector<uint64_t>& level : run_order_bits_) {
        uint64_t& word = level[rank / 64];
        word &= ~(uint64_t{1} << (rank % 64));
        if (word != 0) return;  // the levels above still see a bit in it
        rank /= 64;
    }
}

std::ptrdiff_t TlAudioMaster::NextRunningRank(std::size_t rank) const {
    const std::size_t levels = run_order_bits_.size();
    if (rank >= run_orders_.size()) return -1;
    // Up: the first level whose word holds a set bit at or after the position.
    std::size_t level = 0;
    std::size_t at = rank;
    for (;;) {
        const std::vector<uint64_t>& bits = run_order_bits_[level];
        if (at / 64 < bits.size()) {
            const uint64_t word = bits[at / 64] & (~uint64_t{0} << (at % 64));
            if (word != 0) {
                at = (at / 64) * 64 + static_cast<std::size_t>(__builtin_ctzll(word));
                break;
            }
        }
        if (++level == levels) return -1;
        at = at / 64 + 1;  // the words after this one, one level up
    }
    // Down: the lowest set bit of each word below.
    while (level > 0) {
        --level;
        const uint64_t word = run_order_bits_[level][at];
        at = at * 64 + static_cast<std::size_t>(__builtin_ctzll(word));
    }
    return static_cast<std::ptrdiff_t>(at);
}

void TlAudioMaster::DropRunOrderTail(EventProcessor* p) {
    // Not the last of its order when the next one has the same order.
    if (p->run_next != nullptr && p->run_next->sort_order == p->sort_order) return;
    const std::ptrdiff_t rank = RunOrderRank(p->sort_order);
    if (rank < 0 || run_order_tails_[static_cast<std::size_t>(rank)] != p) return;
    EventProcessor* before = p->run_prev;
    if (before != nullptr && before->sort_order == p->sort_order) {
        run_order_tails_[static_cast<std::size_t>(rank)] = before;
    } else {
        run_order_tails_[static_cast<std::size_t>(rank)] = nullptr;
        ClearRunOrderBit(static_cast<std::size_t>(rank));
    }
}

void TlAudioMaster::InsertInRunList(EventProcessor* p) {
    if (p == nullptr || p == run_head_ || p->run_prev != nullptr) return;  // already in the list
    const int32_t o = p->sort_order;
    // The place is after the last processor whose order is >= o. The index gives the last
    // processor of the lowest indexed order >= o that has one; only processors of orders the
    // index does not know can follow it with an order still >= o.
    EventProcessor* prev = nullptr;
    EventProcessor* scan = run_head_;
    auto from = std::lower_bound(run_orders_.begin(), run_orders_.end(), o);
    if (opening_ && (from == run_orders_.end() || *from != o)) {
        // A module changed its order as it opened (a note source's clone runs after its
        // master): the index learns the order now, on the GUI thread.
        from = AddRunOrder(from, o);
    }
    const std::ptrdiff_t rank = from != run_orders_.end() && *from == o ? from - run_orders_.begin() : -1;
    const std::ptrdiff_t running = NextRunningRank(static_cast<std::size_t>(from - run_orders_.begin()));
    if (running >= 0) {
        prev = run_order_tails_[static_cast<std::size_t>(running)];
        scan = prev->run_next;
    }
    while (scan != nullptr && scan->sort_order >= o) {
        prev = scan;
        scan = scan->run_next;
        ++run_list_scan_steps_;
    }
    p->run_prev = prev;
    p->run_next = scan;
    if (prev != nullptr) {
        prev->run_next = p;
    } else {
        run_head_ = p;
    }
    if (scan != nullptr) scan->run_prev = p;
    if (rank >= 0) {
        // p follows every processor of its order: the last of them now.
        run_order_tails_[static_cast<std::size_t>(rank)] = p;
        SetRunOrderBit(static_cast<std::size_t>(rank));
    }
    RefreshRunAhead(p);
    // A processor placed ahead of the current position runs in this pass from the current
    // clock; one placed behind it starts with the next sub-block.
    if (prev != nullptr && prev->clock != sub_block_end_) {
        p->SetClock(clock_);
    } else {
        p->SetClock(sub_block_end_);
    }
}

void TlAudioMaster::RemoveFromRunList(EventProcessor* p) {
    if (p->run_prev == nullptr && p != run_head_) return;  // not in the list
    DropRunOrderTail(p);
    if (p->run_prev != nullptr) {
        p->run_prev->run_next = p->run_next;
    } else {
        run_head_ = p->run_next;
    }
    if (p->run_next != nullptr) p->run_next->run_prev = p->run_prev;
    if (p->run_prev != nullptr) RefreshRunAhead(p->run_prev);
    p->run_prev = nullptr;
    // The next link stays: the block loop may still step from p to its old successor.
}

void TlAudioMaster::RefreshRunAhead(EventProcessor* q) {
    // The processors whose kRunAhead-th successor changed: q and the kRunAhead before it.
    EventProcessor* start = q;
    for (uint32_t j = 0; j < kRunAhead && start->run_prev != nullptr; ++j) start = start->run_prev;
    EventProcessor* window[2 * kRunAhead + 1];
    uint32_t count = 0;
    uint32_t last = 0;  // q's place in the window
    for (EventProcessor* n = start; n != nullptr && count < 2 * kRunAhead + 1; n = n->run_next) {
        if (n == q) last = count;
        window[count++] = n;
    }
    for (uint32_t i = 0; i <= last; ++i) {
        // Near the end of the list a processor names itself: fetching it again costs nothing.
        const EventProcessor* ahead = i + kRunAhead < count ? window[i + kRunAhead] : window[i];
        window[i]->run_ahead = ahead;
        window[i]->block_ahead = ahead->own_block;
        window[i]->lines_ahead = ahead->hot_lines;
    }
}

void TlAudioMaster::PostUiNotify(ug_base* module, int32_t type, int32_t argument) {
    my_msg_que_output_stream out(&gui_to_dsp_, module->handle, fourcc("noti"));
    const int32_t ms = static_cast<int32_t>(platform::monotonic_ms());
    const uint64_t queue_address = reinterpret_cast<uintptr_t>(&gui_to_dsp_);
    const uint64_t module_address = reinterpret_cast<uintptr_t>(module);
    out << kNotiPayloadBytes << ms;
    out.Write(&queue_address, 8);
    out.Write(&module_address, 8);
    out << type << argument;
    out.Send();
}

void TlAudioMaster::HandleUiNotifyMessage(ug_base* module, my_input_stream* stream) {
    int32_t ms = 0, type = 0, argument = 0;
    uint64_t queue_address = 0, module_address = 0;
    *stream >> ms;
    stream->Read(&queue_address, 8);
    stream->Read(&module_address, 8);
    *stream >> type >> argument;
    if (stream->failed()) return;
    // The address names one voice clone of the handle's module; it is trusted only when it is
    // in that module's clone chain.
    ug_base* target = module;
    for (ug_base* m = module; m != nullptr; m = m->next_clone) {
        if (reinterpret_cast<uintptr_t>(m) == module_address) {
            target = m;
            break;
        }
    }
    if (target == nullptr) return;
    if (!IsRunning()) {
        target->OnUiNotify(type, argument);
    } else {
        target->AddEvent(sub_block_end_, UET_UI_NOTIFY, type, argument);
    }
}

void TlAudioMaster::PostMessageBox(std::u16string_view text, uint32_t message_box_flags) {
    interThreadQue* q = host_ != nullptr ? host_->GetDspToGuiQueue() : nullptr;
    if (q == nullptr) return;
    my_msg_que_output_stream out(q, kHandle, fourcc("mbox"));
    const int32_t length = static_cast<int32_t>(text.size() * 2 + 8);
    out << length << text << static_cast<int32_t>(message_box_flags);
    out.Send();
}

void TlAudioMaster::ReportMidiOverflow() {
    if (midi_overflow_reported_) return;
    midi_overflow_reported_ = true;
    PostMessageBox(u"Too many MIDI messages arrived at once: some notes were left out.", platform::MB_ICONWARNING);
}

master_time_info* TlAudioMaster::GetTimeInfo(int32_t filter) {
    const void* raw = host_ != nullptr ? host_->GetHostTimeInfo(filter | kPpqPosValid | kBarsValid) : nullptr;
    if (raw == nullptr) return nullptr;
    std::memcpy(&time_info_, raw, sizeof time_info_);
    master_time_info& t = time_info_;
    // Negative when the host block began inside the current grid cell.
    const int64_t offset = grid_start_ - block_start_;
    t.samplePos += static_cast<double>(offset);
    const double rate = sample_rate_;
    if (!(filter & kPpqPosValid)) return &t;
    if (t.tempo > 0.0 && rate > 0.0) {
        const double f = t.tempo * 24.0 / (rate * 60.0);  // MIDI clocks per sample
        const double g = t.ppqPos * 24.0 + f * static_cast<double>(offset);
        if (t.flags & kTransportPlaying) {
            t.ppqPos = g / 24.0;
            if (filter & kBarsValid) t.barStartPos = std::floor(t.ppqPos);
            t.samplesToNextClock = static_cast<int32_t>((std::floor(g) - g) / f);
        }
        t.flags |= kPpqPosValid;
    }
    // Without a positive tempo the position cannot be moved: the host's values stand and the
    // flag says only what the host said.
    return &t;
}

intptr_t TlAudioMaster::CallHost(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    return host_ != nullptr ? host_->CallHost(opcode, index, value, ptr, opt) : 0;
}

std::unique_ptr<platform::File> audio_master_host::OpenModuleDataFile(std::u16string_view name,
                                                                      std::u16string_view default_extension) {
    return OpenDataFileOnDisk(name, default_extension);
}
