#pragma once
// Walks a DSP module and its voice clones: the module itself first, then each clone in the
// order of the clone chain (ug_base::next_clone). Audio-stopped or audio-thread use only, as
// the chain is changed only while the graph is built.

#include "engine/Iterator.h"
#include "engine/ug_base.h"

class it_ug_clones : public GenericIterator<ug_base> {
public:
    explicit it_ug_clones(ug_base* first) : first_(first) {}

    void First() override { current_ = first_; }
    void Next() override {
        if (current_) current_ = current_->next_clone;
    }
    bool IsDone() override { return current_ == nullptr; }
    ug_base* CurrentItem() override { return current_; }

private:
    ug_base* first_;
    ug_base* current_ = nullptr;
};
