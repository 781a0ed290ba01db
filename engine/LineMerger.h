#pragma once
// A module that merges the lines meeting at one input (the adders). The graph builder puts one
// in front of an input that gets a second line and hands it every further line. It makes the
// module by id through the registry, so it knows the adders only through this interface.
//
// GUI thread, graph build only.

#include <cstdint>

class UPlug;

class LineMerger {
public:
    // Plug numbers of the merged output and of the first input.
    static constexpr int32_t kOutPlug = 0;
    static constexpr int32_t kFirstInPlug = 1;

    // Joins `source` to a free input of the merger. Returns false when no connecting routine
    // is installed.
    virtual bool AddInputFrom(UPlug* source) = 0;

protected:
    ~LineMerger() = default;
};
