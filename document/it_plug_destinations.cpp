/*
 * Follows lines from plug to plug with a stack of records, each a plug and a position in its line
 * list; the innermost far end is the current item. First and Next only place that record on a
 * line, and Settle then looks through twins and drops finished plugs until an item or the end is
 * reached.
 */
#include "document/it_plug_destinations.h"

#include <algorithm>

#include "document/CLine2.h"
#include "document/CPlugIO4.h"
#include "document/IPlug.h"

void it_plug_destinations::First() {
    stack_.clear();
    walked_.clear();
    if (start_ == nullptr) return;
    Push(start_);
    Settle();
}

void it_plug_destinations::Next() {
    if (stack_.empty()) return;
    MoveTo(stack_.back(), stack_.back().position + 1);
    Settle();
}

void it_plug_destinations::Push(IPlug* plug) {
    // Stays noted after its record is popped, so a twin reached again by another line does not
    // give its destinations twice.
    walked_.push_back(plug);
    stack_.push_back(record{plug, 0, nullptr});
    MoveTo(stack_.back(), 0);
}

void it_plug_destinations::MoveTo(record& r, std::size_t position) {
    const std::span<CLine2* const> lines = r.plug->GetLines();
    r.far_end = nullptr;
    for (r.position = position; r.position < lines.size(); ++r.position) {
        CLine2* line = lines[r.position];
        if (line == nullptr) continue;
        if ((r.far_end = line->GetOtherEnd(r.plug)) != nullptr) return;
    }
}

void it_plug_destinations::Settle() {
    while (!stack_.empty()) {
        record& r = stack_.back();
        if (r.far_end == nullptr) {
            stack_.pop_back();
            // The plug below still stands on the line that led here, so it moves on.
            if (!stack_.empty()) MoveTo(stack_.back(), stack_.back().position + 1);
            continue;
        }
        auto* io = dynamic_cast<CPlugIO4*>(r.far_end);
        if (io == nullptr) return;  // a module's plug: the current item
        CPlugIO4* twin = io->GetTwin();
        if (twin != nullptr && std::find(walked_.begin(), walked_.end(), twin) == walked_.end())
            Push(twin);  // `r` may move with the stack: not used after this
        else
            MoveTo(r, r.position + 1);
    }
}
