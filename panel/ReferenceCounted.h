#pragma once
// A plain reference count for objects with several holders (skin images). The holder that
// brings the count to 0 deletes the object. GUI side only: the count is not atomic.

class ReferenceCounted {
public:
    virtual ~ReferenceCounted() = default;

    void AddRef() { ++reference_count_; }
    // Answers the count left; the object is gone when it answers 0.
    int Release();
    int ReferenceCount() const { return reference_count_; }

private:
    int reference_count_ = 0;
};
