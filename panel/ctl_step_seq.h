#pragma once
// ctl_step_seq: the panel group of a pattern sequencer (its document object is a CPattSeq;
// the group needs only what every document object offers). Nothing is ever added to
// it: it only holds the sequencer's panel rectangle, answering that size when measured and
// storing where it is placed back in the sequencer. It answers the sequencer as its owner.

#include <list>

#include "panel/CPaintObject.h"

class ctl_step_seq : public CPaintObject {
public:
    ctl_step_seq(CDocOb* sequencer, bool drum_mode);
    ~ctl_step_seq() override;

    CDocOb* GetOwner() override;
    void OnNotify(Notifier* sender, int32_t code, int32_t argument) override;
    it_visual_ob* NewChildIterator() override { return new it_visual_ob_list(children_); }
    // Only joins the sequencer's clients (the group has nothing to attach).
    void Attach() override;
    void SetRect(const RECT& rect) override;
    SIZE CalcLayout(int max_width, int max_height) override;

    bool DrumMode() const { return drum_mode_; }

private:
    CDocOb* sequencer_;
    bool drum_mode_;
    bool joined_ = false;
    std::list<CVisualOb*> children_;
};
