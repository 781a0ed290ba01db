#include "engine/EventProcessor.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "engine/TlAudioMaster.h"
#include "engine/TouchPages.h"

// ---- TessaLoomEvent ----

bool TessaLoomEvent::SetValue(const void* data1, int32_t size1, const void* data2, int32_t size2) {
    if (size1 < 0) size1 = 0;
    if (size2 < 0 || data2 == nullptr) size2 = 0;
    if (data1 == nullptr) size1 = 0;
    const int64_t total = int64_t{size1} + size2;
    if (total > INT32_MAX) return false;

    if (total <= 4) {
        // Through a local word: a source that is this event's own storage stays readable.
        unsigned char word[sizeof parm3] = {};
        if (size1 > 0) std::memcpy(word, data1, static_cast<std::size_t>(size1));
        if (size2 > 0) std::memcpy(word + size1, data2, static_cast<std::size_t>(size2));
        ClearPayload();
        std::memcpy(&parm3, word, sizeof parm3);
        parm2 = static_cast<int32_t>(total);
        return true;
    }

    unsigned char* dest;
    int8_t dest_class = -1;
    bool dest_owned = false;
    if (total <= static_cast<int64_t>(kInlineBytes)) {
        dest = inline_data;
    } else if (pool != nullptr) {
        // Only long texts, blobs and system-exclusive messages get here. A pooled event may be
        // on the audio thread: its block comes from the pool, never from the heap.
        dest = static_cast<unsigned char*>(pool->TakePayload(static_cast<std::size_t>(total), &dest_class));
        if (dest == nullptr) return false;
        dest_owned = true;
    } else {
        dest = new (std::nothrow) unsigned char[static_cast<std::size_t>(total)];
        if (dest == nullptr) return false;
        dest_owned = true;
    }
    // memmove: a value re-stored from this event's own inline bytes overlaps them.
    if (size1 > 0) std::memmove(dest, data1, static_cast<std::size_t>(size1));
    if (size2 > 0) std::memmove(dest + size1, data2, static_cast<std::size_t>(size2));
    ClearPayload();
    extra = dest;
    owns_extra = dest_owned;
    extra_class = dest_class;
    parm2 = static_cast<int32_t>(total);
    return true;
}

void TessaLoomEvent::ClearPayload() {
    if (owns_extra && extra != nullptr) {
        if (extra_class >= 0) {
            if (pool != nullptr) pool->GivePayload(extra, extra_class);
        } else {
            delete[] static_cast<unsigned char*>(extra);
        }
    }
    extra = nullptr;
    owns_extra = false;
    extra_class = -1;
}

TessaLoomEvent* TessaLoomEvent::Create(EventPool* pool, int64_t time, int32_t type, int32_t parm1,
                                       int32_t parm2, int64_t parm3, int32_t parm4) {
    TessaLoomEvent* e;
    if (pool != nullptr) {
        e = pool->Take();
        if (e == nullptr) return nullptr;
    } else {
        e = new (std::nothrow) TessaLoomEvent;
        if (e == nullptr) return nullptr;
    }
    e->ClearPayload();  // nothing left for a fresh or returned event; keeps the fields coherent
    e->time = time;
    e->type = type;
    e->parm1 = parm1;
    e->parm2 = parm2;
    e->parm3 = parm3;
    e->parm4 = parm4;
    e->reserved = 0;
    e->prev = e->next = nullptr;
    return e;
}

void TessaLoomEvent::Destroy(TessaLoomEvent* e) {
    if (e == nullptr) return;
    e->ClearPayload();
    if (e->pool != nullptr) {
        e->pool->Give(e);
    } else {
        delete e;
    }
}

// ---- EventPool ----

EventPool::EventPool(std::size_t capacity) : EventPool(capacity, kDefaultPayloadClasses) {}

EventPool::EventPool(std::size_t capacity, std::span<const PayloadClass> classes) : capacity_(capacity) {
    // Keep the classes in ascending block size: TakePayload walks up from the smallest.
    for (const PayloadClass& pc : classes) {
        if (class_count_ == kMaxPayloadClasses) break;
        if (pc.count == 0 || pc.block_bytes == 0) continue;
        // Rounded to 16 bytes: every block stays aligned for any value type, and holds the
        // free-list link.
        const std::size_t bytes = (pc.block_bytes + 15) / 16 * 16;
        std::size_t at = class_count_;
        while (at > 0 && classes_[at - 1].block_bytes > bytes) {
            classes_[at] = classes_[at - 1];
            --at;
        }
        classes_[at] = payload_class{bytes, pc.count, 0, nullptr, nullptr};
        ++class_count_;
    }

    // One block holds each class's blocks, then the events (all multiples of 16 bytes). Its
    // pages are touched only as events and blocks are first handed out: a graph that queues a
    // few events costs a few pages, not the whole pool.
    static_assert(alignof(TessaLoomEvent) <= 16 && sizeof(TessaLoomEvent) % 16 == 0);
    std::size_t total = capacity_ * sizeof(TessaLoomEvent);
    for (std::size_t c = 0; c < class_count_; ++c) total += classes_[c].block_bytes * classes_[c].count;
    memory_ = platform::LargeBlock(total, platform::LargeBlock::Pages::kSmall);
    unsigned char* at = memory_.data();
    for (std::size_t c = 0; c < class_count_; ++c) {
        payload_class& pc = classes_[c];
        pc.storage = at;
        pc.fresh = at;
        at += pc.block_bytes * pc.count;
        pc.available = pc.count;
    }
    if (capacity_ > 0) {
        storage_ = reinterpret_cast<TessaLoomEvent*>(at);
        fresh_ = storage_;
        fresh_end_ = storage_ + capacity_;
        available_ = capacity_;
    }
}

EventPool::~EventPool() {
    // Events hold nothing to release (a payload is given back by its owner): the block goes
    // with the pool.
    static_assert(std::is_trivially_destructible_v<TessaLoomEvent>);
}

void EventPool::Reserve(std::size_t capacity) {
    if (capacity <= capacity_) return;
    const std::size_t count = capacity - capacity_;
    // Touched whole before the graph runs (TouchUnused): huge pages where the system has them.
    extra_.emplace_back(count * sizeof(TessaLoomEvent), platform::LargeBlock::Pages::kHugeWhereLarge);
    extra_counts_.push_back(count);
    capacity_ += count;
    available_ += count;
}

void EventPool::LimitTo(std::size_t capacity) {
    std::size_t excess = capacity_ > capacity ? capacity_ - capacity : 0;
    const auto give_up = [&](std::size_t count) {
        capacity_ -= count;
        available_ -= count;
        excess -= count;
    };
    // The blocks no event was taken from, the last first.
    while (excess > 0 && extra_.size() > next_extra_) {
        const std::size_t count = extra_counts_.back();
        if (count <= excess) {
            give_up(count);
            extra_.pop_back();
            extra_counts_.pop_back();
            continue;
        }
        const std::size_t kept = count - excess;
        extra_.back() = platform::LargeBlock(kept * sizeof(TessaLoomEvent), platform::LargeBlock::Pages::kHugeWhereLarge);
        extra_counts_.back() = kept;
        give_up(count - kept);
    }
    // Then the end of the block events are being taken from.
    const std::size_t fresh = static_cast<std::size_t>(fresh_end_ - fresh_);
    const std::size_t cut = std::min(excess, fresh);
    fresh_end_ -= cut;
    give_up(cut);
}

void EventPool::TouchUnused() {
    if (fresh_ != fresh_end_)
        TouchPages(fresh_, static_cast<std::size_t>(fresh_end_ - fresh_) * sizeof(TessaLoomEvent));
    for (std::size_t i = next_extra_; i < extra_.size(); ++i)
        TouchPages(extra_[i].data(), extra_counts_[i] * sizeof(TessaLoomEvent));
    for (std::size_t c = 0; c < class_count_; ++c) {
        payload_class& pc = classes_[c];
        unsigned char* end = pc.storage + pc.block_bytes * pc.count;
        if (pc.fresh != end) TouchPages(pc.fresh, static_cast<std::size_t>(end - pc.fresh));
    }
}

TessaLoomEvent* EventPool::TakeFresh() {
    // The pool's own block first, then the reserved blocks in turn.
    while (fresh_ == fresh_end_) {
        if (next_extra_ >= extra_.size()) return nullptr;
        fresh_ = reinterpret_cast<TessaLoomEvent*>(extra_[next_extra_].data());
        fresh_end_ = fresh_ + extra_counts_[next_extra_];
        ++next_extra_;
    }
    TessaLoomEvent* e = new (fresh_++) TessaLoomEvent();
    e->pool = this;
    return e;
}

TessaLoomEvent* EventPool::Take() {
    TessaLoomEvent* e = free_;
    if (e == nullptr) {
        e = TakeFresh();
        if (e == nullptr && grows_when_empty_) {
            Reserve(std::max<std::size_t>(2 * capacity_, 64));
            e = TakeFresh();
        }
        if (e == nullptr) {
            ++dropped_;
            // One writer: a plain add, no locked instruction on the audio thread.
            lost_.store(lost_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
            return nullptr;
        }
        --available_;
        return e;
    }
    free_ = e->next;
    e->next = nullptr;
    --available_;
    return e;
}

void EventPool::Give(TessaLoomEvent* e) {
    e->prev = nullptr;
    e->next = free_;
    free_ = e;
    ++available_;
}

void* EventPool::TakePayload(std::size_t bytes, int8_t* class_index) {
    for (std::size_t c = 0; c < class_count_; ++c) {
        payload_class& pc = classes_[c];
        if (pc.block_bytes < bytes || pc.available == 0) continue;
        unsigned char* block = pc.free;
        if (block != nullptr) {
            std::memcpy(&pc.free, block, sizeof pc.free);
        } else {
            block = pc.fresh;  // never handed out before
            pc.fresh += pc.block_bytes;
        }
        --pc.available;
        *class_index = static_cast<int8_t>(c);
        return block;
    }
    ++refused_payloads_;
    *class_index = -1;
    return nullptr;
}

void EventPool::GivePayload(void* block, int8_t class_index) {
    if (block == nullptr || class_index < 0 || static_cast<std::size_t>(class_index) >= class_count_) return;
    payload_class& pc = classes_[static_cast<std::size_t>(class_index)];
    auto* b = static_cast<unsigned char*>(block);
    std::memcpy(b, &pc.free, sizeof pc.free);
    pc.free = b;
    ++pc.available;
}

std::size_t EventPool::LargestPayload() const {
    return class_count_ > 0 ? classes_[class_count_ - 1].block_bytes : 0;
}

std::size_t EventPool::PayloadMemoryBytes() const {
    std::size_t n = 0;
    for (std::size_t c = 0; c < class_count_; ++c) n += classes_[c].block_bytes * classes_[c].count;
    return n;
}

// ---- dsp_msg_target ----

void dsp_msg_target::OnMessage(int32_t, my_input_stream*) {}

// ---- EventProcessor ----

EventProcessor::EventProcessor(TlAudioMaster* m) : master(m) {}

EventProcessor::~EventProcessor() {
    DeleteAllEvents();
}

void EventProcessor::ScheduleIfPending() {
    if (wake_pending && master != nullptr) master->InsertInRunList(this);
    wake_pending = false;
}

void EventProcessor::RunBlock(int32_t, int32_t) {}
void EventProcessor::OnUiNotify(int32_t, int32_t) {}
void EventProcessor::HandleEvent(TessaLoomEvent*) {}

EventPool* EventProcessor::PoolOf() const {
    return master != nullptr ? &master->Events() : nullptr;
}

int64_t EventProcessor::DueLine() const {
    return master != nullptr ? master->GridStart() : 0;
}

TessaLoomEvent* EventProcessor::NewEvent(int64_t time, int32_t type, int32_t parm1, int32_t parm2,
                                         int64_t parm3, int32_t parm4) {
    return TessaLoomEvent::Create(PoolOf(), time, type, parm1, parm2, parm3, parm4);
}

TessaLoomEvent* EventProcessor::AddEvent(int64_t time, int32_t type, int32_t parm1, int32_t parm2,
                                         int64_t parm3, int32_t parm4) {
    TessaLoomEvent* e = NewEvent(time, type, parm1, parm2, parm3, parm4);
    if (e != nullptr) AddEvent(e);
    return e;
}

void EventProcessor::Unlink(TessaLoomEvent* e) {
    TreeRemove(e);
    if (e->prev != nullptr) {
        e->prev->next = e->next;
    } else {
        events_head_ = e->next;
    }
    if (e->next != nullptr) {
        e->next->prev = e->prev;
    } else {
        events_tail_ = e->prev;
    }
    const bool was_head = e->prev == nullptr;
    e->prev = e->next = nullptr;
    if (was_head) UpdateDirectRunLimit();
}

void EventProcessor::InsertAfter(TessaLoomEvent* at, TessaLoomEvent* e) {
    if (at == nullptr) {
        e->prev = nullptr;
        e->next = events_head_;
        if (events_head_ != nullptr) {
            events_head_->prev = e;
        } else {
            events_tail_ = e;
        }
        events_head_ = e;
        TreeInsert(at, e);
        UpdateDirectRunLimit();
        return;
    }
    e->prev = at;
    e->next = at->next;
    if (at->next != nullptr) {
        at->next->prev = e;
    } else {
        events_tail_ = e;
    }
    at->next = e;
    TreeInsert(at, e);
}

// ---- The tree over the list ----
//
// Every queued event is a node; the in-order walk of the tree is the list, so the tree is
// ordered by time as the list is and finds a time's place in O(depth). The shape is a treap:
// random priorities, each node's at least its children's, give an expected depth of O(log n)
// whatever order the events come in. Nothing is allocated: the links are in the events.

void EventProcessor::TreeInsert(TessaLoomEvent* at, TessaLoomEvent* e) {
    e->tree_left = e->tree_right = nullptr;
    e->tree_priority = PriorityOf(e);
    // e is linked in the list already: its list successor follows it in the tree too. As a
    // leaf, e goes right of its predecessor when that has no right subtree, else left of its
    // successor (the leftmost node of that subtree, which has no left child).
    TessaLoomEvent* successor = e->next;
    if (at != nullptr && at->tree_right == nullptr) {
        at->tree_right = e;
        e->tree_parent = at;
    } else if (successor != nullptr) {
        successor->tree_left = e;
        e->tree_parent = successor;
    } else {
        e->tree_parent = nullptr;
        events_root_ = e;
        return;
    }
    while (e->tree_parent != nullptr && e->tree_parent->tree_priority < e->tree_priority) RotateUp(e);
}

void EventProcessor::RotateUp(TessaLoomEvent* e) {
    TessaLoomEvent* p = e->tree_parent;
    TessaLoomEvent* g = p->tree_parent;
    if (p->tree_left == e) {
        p->tree_left = e->tree_right;
        if (e->tree_right != nullptr) e->tree_right->tree_parent = p;
        e->tree_right = p;
    } else {
        p->tree_right = e->tree_left;
        if (e->tree_left != nullptr) e->tree_left->tree_parent = p;
        e->tree_left = p;
    }
    p->tree_parent = e;
    e->tree_parent = g;
    if (g == nullptr) {
        events_root_ = e;
    } else if (g->tree_left == p) {
        g->tree_left = e;
    } else {
        g->tree_right = e;
    }
}

void EventProcessor::TreeRemove(TessaLoomEvent* e) {
    // Down to at most one child (the head, the common case, has no left child already).
    while (e->tree_left != nullptr && e->tree_right != nullptr) {
        RotateUp(e->tree_left->tree_priority > e->tree_right->tree_priority ? e->tree_left : e->tree_right);
    }
    TessaLoomEvent* child = e->tree_left != nullptr ? e->tree_left : e->tree_right;
    TessaLoomEvent* p = e->tree_parent;
    if (child != nullptr) child->tree_parent = p;
    if (p == nullptr) {
        events_root_ = child;
    } else if (p->tree_left == e) {
        p->tree_left = child;
    } else {
        p->tree_right = child;
    }
    e->tree_left = e->tree_right = e->tree_parent = nullptr;
}

TessaLoomEvent* EventProcessor::LastAtOrBefore(int64_t t) const {
    // Almost every event is due at or after the latest few: a short walk from the tail.
    TessaLoomEvent* at = events_tail_;
    for (int steps = 0; at != nullptr && at->time > t; at = at->prev) {
        if (++steps > kTailWalkSteps) {
            TessaLoomEvent* found = nullptr;
            for (TessaLoomEvent* n = events_root_; n != nullptr;) {
                if (n->time <= t) {
                    found = n;
                    n = n->tree_right;
                } else {
                    n = n->tree_left;
                }
            }
            return found;
        }
    }
    return at;
}

void EventProcessor::AddEvent(TessaLoomEvent* e) {
    if (e == nullptr) return;
    if (wake_pending && (flags & kFlagSuspended) == 0) ScheduleIfPending();
    // Nothing can happen before the sample the processor has run up to; a sender that ran
    // earlier in the pass than a woken receiver's new clock is moved up to it.
    if (e->time < clock) e->time = clock;

    const int64_t t = e->time;
    TessaLoomEvent* at = LastAtOrBefore(t);
    if (!IsPinEventType(e->type)) {
        // After every event of its time: equal times keep the order they were added in.
        InsertAfter(at, e);
        return;
    }
    // Pin events: within one time, ascending plug order ahead of later same-time events; a
    // second pin event for the same plug and time replaces the first.
    const int32_t p = e->parm1;
    while (at != nullptr) {
        if (at->time < t) break;
        if (IsPinEventType(at->type) && at->parm1 <= p) {
            if (at->parm1 == p) {
                TessaLoomEvent* older = at;
                at = older->prev;
                Unlink(older);
                TessaLoomEvent::Destroy(older);
            }
            break;
        }
        at = at->prev;
    }
    InsertAfter(at, e);
}

void EventProcessor::SetClock(int64_t time) {
    // Times raised to `time` keep the list (and the tree) in time order.
    for (TessaLoomEvent* e = events_head_; e != nullptr && e->time < time; e = e->next) e->time = time;
    UpdateDirectRunLimit();
    clock = time;
}

void EventProcessor::PurgeOlderPinEvents(int32_t plug_index) {
    const int64_t due = DueLine();
    TessaLoomEvent* e = events_tail_;
    while (e != nullptr && !(IsPinEventType(e->type) && e->parm1 == plug_index && e->time <= due))
        e = e->prev;
    if (e == nullptr) return;
    e = e->prev;
    while (e != nullptr) {
        TessaLoomEvent* prev = e->prev;
        if (IsPinEventType(e->type) && e->parm1 == plug_index) {
            Unlink(e);
            TessaLoomEvent::Destroy(e);
        }
        e = prev;
    }
}

void EventProcessor::DiscardOlderDueEvents(int32_t type) {
    const int64_t due = DueLine();
    TessaLoomEvent* e = events_tail_;
    while (e != nullptr && e->time > due) e = e->prev;
    bool kept = false;
    while (e != nullptr) {
        TessaLoomEvent* prev = e->prev;
        if (e->type == type) {
            if (kept) {
                Unlink(e);
                TessaLoomEvent::Destroy(e);
            }
            kept = true;
        }
        e = prev;
    }
}

void EventProcessor::DeleteAllEvents() {
    TessaLoomEvent* e = events_head_;
    events_head_ = events_tail_ = events_root_ = nullptr;
    UpdateDirectRunLimit();
    while (e != nullptr) {
        TessaLoomEvent* next = e->next;
        TessaLoomEvent::Destroy(e);
        e = next;
    }
}

TessaLoomEvent* EventProcessor::PopFirstEvent() {
    TessaLoomEvent* e = FirstEvent();
    if (e != nullptr) Unlink(e);
    return e;
}

std::size_t EventProcessor::EventCount() const {
    std::size_t n = 0;
    for (TessaLoomEvent* e = events_head_; e != nullptr; e = e->next) ++n;
    return n;
}
