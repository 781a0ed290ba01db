/*
 * Holds the longer moves of the child iterators over a list and over a single slot. Being past the
 * end doubles as "no current element", which decides where inserts go. Removal only unlinks: the
 * node is handed to the caller and not deleted.
 */
#include "panel/it_visual_ob.h"

#include <algorithm>

CVisualOb* it_visual_ob_list::RemoveCurrent() {
    if (pos_ == list_.end()) return nullptr;
    CVisualOb* old = *pos_;
    // erase answers the following position, so a loop that removes must not call Next as well.
    pos_ = list_.erase(pos_);
    return old;
}

bool it_visual_ob_list::Find(CVisualOb* node) {
    pos_ = std::find(list_.begin(), list_.end(), node);
    return pos_ != list_.end();
}

void it_visual_ob_list::InsertBefore(CVisualOb* node) {
    if (pos_ == list_.end())
        list_.push_front(node);
    else
        list_.insert(pos_, node);
}

void it_visual_ob_list::InsertAfter(CVisualOb* node) {
    if (pos_ == list_.end())
        list_.push_back(node);
    else
        list_.insert(std::next(pos_), node);
}

void it_visual_ob_list::Last() { pos_ = list_.empty() ? list_.end() : std::prev(list_.end()); }

void it_visual_ob_list::Previous() {
    if (pos_ == list_.end()) return;
    pos_ = pos_ == list_.begin() ? list_.end() : std::prev(pos_);
}

CVisualOb* it_visual_ob_single::RemoveCurrent() {
    if (IsDone()) return nullptr;
    CVisualOb* old = slot_;
    slot_ = nullptr;
    done_ = true;
    return old;
}

bool it_visual_ob_single::Find(CVisualOb* node) {
    // A failed search ends the walk, even if the slot holds another node.
    done_ = slot_ == nullptr || slot_ != node;
    return !done_;
}
