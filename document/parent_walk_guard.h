#pragma once
// parent_walk_guard: bounds the walks up a document object's parent chain (document, patch
// manager, skip flag, program-change flag, module path). The loader refuses a project whose
// containers hold themselves, but a chain that loops for any other reason must still end:
// each step of a recursive walk holds a guard, and past kMaxDepth nested steps the walk gives
// up there (answering as if the chain ended). Loops count their steps against kMaxDepth.
//
// Containers nest far less deeply than the bound in any real project (the archive alone
// refuses objects nested deeper than CArchive::kMaxObjectDepth). The depth is per thread.

class parent_walk_guard {
public:
    static constexpr int kMaxDepth = 1024;
    parent_walk_guard() { ++depth_; }
    ~parent_walk_guard() { --depth_; }
    parent_walk_guard(const parent_walk_guard&) = delete;
    parent_walk_guard& operator=(const parent_walk_guard&) = delete;
    explicit operator bool() const { return depth_ <= kMaxDepth; }

private:
    static thread_local int depth_;
};
