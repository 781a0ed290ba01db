#pragma once
// it_doc_ob: walks the direct children of one container, in child-list order.
//   for (it.First(); !it.IsDone(); it.Next()) use(it.CurrentItem());
// The container's child list must not change during the walk, except that the current
// child may be left alone by calls made on it. GUI thread only.

#include "document/CDocOb.h"
#include "engine/Iterator.h"

class CContainer;

class it_doc_ob : public GenericIterator<CDocOb> {
public:
    // A null container has no children.
    explicit it_doc_ob(CContainer* container);

    void First() override;
    void Next() override;
    bool IsDone() override;
    CDocOb* CurrentItem() override;

    CContainer* GetContainer() const { return container_; }

private:
    CContainer* container_;  // not owned
    child_list::const_iterator position_;
    bool started_ = false;
};
