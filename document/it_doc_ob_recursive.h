#pragma once
// it_doc_ob_recursive: walks every descendant of a root container in pre-order (a container
// comes right before its own children); the root itself is not an item. It keeps one
// it_doc_ob per open container, innermost last. The tree must not change during the walk.
// A container that is already open (a damaged project that holds a container inside
// itself) is an item but is not entered again, so the walk always ends. GUI thread only.

#include <vector>

#include "document/it_doc_ob.h"

class it_doc_ob_recursive : public GenericIterator<CDocOb> {
public:
    explicit it_doc_ob_recursive(CContainer* root) : root_(root) {}

    void First() override;
    void Next() override;
    bool IsDone() override { return stack_.empty(); }
    CDocOb* CurrentItem() override { return stack_.empty() ? nullptr : stack_.back().CurrentItem(); }

private:
    void Push(CContainer* container);
    bool IsOpen(const CContainer* container) const;
    // Closes every finished iterator from the innermost out, advancing the one it returns to.
    void PopFinished();

    CContainer* root_;  // not owned
    std::vector<it_doc_ob> stack_;
};
