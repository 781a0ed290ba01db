#pragma once
// it_plug_destinations: the plugs that a plug's signal reaches through its lines, looking
// through container boundaries. The far end of each line comes in line order; a far end that
// is a container IO plug with a twin is not an item itself: the walk goes on through the
// twin's lines (depth first) and then returns to the next line. An IO plug without a twin is
// passed over.
//
// Each plug is walked through at most once (the start plug included), so twins joined to
// each other in a damaged project cannot make the walk run forever. Lines whose far end is
// missing are passed over. Plugs and lines must not change during the walk. GUI thread only.

#include <cstddef>
#include <vector>

#include "engine/Iterator.h"

class IPlug;

class it_plug_destinations : public GenericIterator<IPlug> {
public:
    explicit it_plug_destinations(IPlug* start) : start_(start) {}

    void First() override;
    void Next() override;
    bool IsDone() override { return stack_.empty(); }
    IPlug* CurrentItem() override { return stack_.empty() ? nullptr : stack_.back().far_end; }

private:
    struct record {
        IPlug* plug;           // whose lines are walked
        std::size_t position;  // index of the current line in the plug's line list
        IPlug* far_end;        // the current line's other end; null when the lines ran out
    };

    void Push(IPlug* plug);
    // Moves `r` to its first line at or after `position` that has a far end.
    static void MoveTo(record& r, std::size_t position);
    // Makes the innermost record's far end an item, or walks on until one is, or ends.
    void Settle();

    IPlug* start_;  // not owned
    std::vector<record> stack_;
    std::vector<IPlug*> walked_;  // plugs that had a record during this walk
};
