#include "modules/control/pattern_snapshot.h"

#include <algorithm>

void pattern_snapshot::FillBar(int32_t pattern, MidiBar& out) const {
    out.RemoveAll();
    if (pattern < 0 || pattern >= kPatterns) {
        out.length = kEmptyBarTicks;
        return;
    }
    const bar& b = bars[static_cast<std::size_t>(pattern)];
    for (const MidiEvent& e : b.events)
        if (!out.AddTail(e)) break;
    out.length = b.length;
}

pattern_snapshot_holder::~pattern_snapshot_holder() {
    delete newest_.load();
}

void pattern_snapshot_holder::Publish(std::unique_ptr<pattern_snapshot> snapshot) {
    if (snapshot == nullptr) return;
    snapshot->generation = ++generation_;
    pattern_snapshot* old = newest_.exchange(snapshot.release());
    if (old != nullptr) retired_.emplace_back(old);
    CollectReleased();
}

std::size_t pattern_snapshot_holder::CollectReleased() {
    // A reader between its pointer load and its +1 is counted in takers_: only at a moment
    // when none is can a retired snapshot with a use count of 0 no longer be reached.
    if (takers_.load() != 0) return retired_.size();
    std::erase_if(retired_, [](const std::unique_ptr<pattern_snapshot>& s) { return s->use_count.load() == 0; });
    return retired_.size();
}

const pattern_snapshot* pattern_snapshot_holder::Acquire() {
    takers_.fetch_add(1);
    pattern_snapshot* s = newest_.load();
    if (s != nullptr) s->use_count.fetch_add(1);
    takers_.fetch_sub(1);
    return s;
}

void pattern_snapshot_holder::Release(const pattern_snapshot* snapshot) {
    if (snapshot != nullptr) snapshot->use_count.fetch_sub(1);
}
