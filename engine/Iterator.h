#pragma once
// The iterator interface shared by the enum-list reader and the walks over the document
// tree, a plug's destinations and a module's voice clones:
//   for (it.First(); !it.IsDone(); it.Next()) use(it.CurrentItem());

class Iterator {
public:
    virtual void First() = 0;
    virtual void Next() = 0;
    virtual bool IsDone() = 0;
    virtual ~Iterator() = default;
};

template <typename Item>
class GenericIterator : public Iterator {
public:
    virtual Item* CurrentItem() = 0;
};
