#pragma once
// it_visual_ob: the child iterator of a visual object. Every tree walk reaches children
// through one, so containers that keep a list and containers that keep a single slot behave
// alike. Three kinds: over a list, over a single slot, and an empty one. The caller owns the
// iterator.

#include <list>

class CVisualOb;

class it_visual_ob {
public:
    virtual ~it_visual_ob() = default;
    virtual void First() = 0;
    virtual void Next() = 0;
    virtual bool IsDone() = 0;
    virtual CVisualOb* Current() = 0;
    // Answers the current element, moves to the next and unlinks the old one.
    virtual CVisualOb* RemoveCurrent() = 0;
    // Makes `node` current; false when absent.
    virtual bool Find(CVisualOb* node) = 0;
    virtual void AddHead(CVisualOb* node) = 0;
    virtual void AddTail(CVisualOb* node) = 0;
    // Before the current element; at the head when there is none.
    virtual void InsertBefore(CVisualOb* node) = 0;
    // After the current element; at the tail when there is none.
    virtual void InsertAfter(CVisualOb* node) = 0;
    virtual void Last() = 0;
    virtual void Previous() = 0;
};

class it_visual_ob_list : public it_visual_ob {
public:
    explicit it_visual_ob_list(std::list<CVisualOb*>& list) : list_(list), pos_(list.begin()) {}
    void First() override { pos_ = list_.begin(); }
    void Next() override {
        if (pos_ != list_.end()) ++pos_;
    }
    bool IsDone() override { return pos_ == list_.end(); }
    CVisualOb* Current() override { return pos_ == list_.end() ? nullptr : *pos_; }
    CVisualOb* RemoveCurrent() override;
    bool Find(CVisualOb* node) override;
    void AddHead(CVisualOb* node) override { list_.push_front(node); }
    void AddTail(CVisualOb* node) override { list_.push_back(node); }
    void InsertBefore(CVisualOb* node) override;
    void InsertAfter(CVisualOb* node) override;
    void Last() override;
    // Moving before the first element ends the walk.
    void Previous() override;

private:
    std::list<CVisualOb*>& list_;
    std::list<CVisualOb*>::iterator pos_;
};

class it_visual_ob_single : public it_visual_ob {
public:
    explicit it_visual_ob_single(CVisualOb*& slot) : slot_(slot), done_(slot == nullptr) {}
    void First() override { done_ = slot_ == nullptr; }
    void Next() override { done_ = true; }
    bool IsDone() override { return done_ || slot_ == nullptr; }
    CVisualOb* Current() override { return IsDone() ? nullptr : slot_; }
    CVisualOb* RemoveCurrent() override;
    bool Find(CVisualOb* node) override;
    void AddHead(CVisualOb* node) override { slot_ = node; }
    void AddTail(CVisualOb* node) override { slot_ = node; }
    void InsertBefore(CVisualOb* node) override { slot_ = node; }
    void InsertAfter(CVisualOb* node) override { slot_ = node; }
    void Last() override { First(); }
    void Previous() override { done_ = true; }

private:
    CVisualOb*& slot_;
    bool done_;
};

class it_visual_ob_list_empty : public it_visual_ob {
public:
    void First() override {}
    void Next() override {}
    bool IsDone() override { return true; }
    CVisualOb* Current() override { return nullptr; }
    CVisualOb* RemoveCurrent() override { return nullptr; }
    bool Find(CVisualOb*) override { return false; }
    void AddHead(CVisualOb*) override {}
    void AddTail(CVisualOb*) override {}
    void InsertBefore(CVisualOb*) override {}
    void InsertAfter(CVisualOb*) override {}
    void Last() override {}
    void Previous() override {}
};
