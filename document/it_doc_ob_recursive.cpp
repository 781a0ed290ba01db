/*
 * Walks a tree depth first with a stack of child iterators; a container's own entry stays current
 * in its parent until its children are done, so a root holding A (with x) and B gives A, x, B.
 */
#include "document/it_doc_ob_recursive.h"

#include "document/CContainer.h"

void it_doc_ob_recursive::First() {
    stack_.clear();
    Push(root_);
    if (!stack_.empty() && stack_.back().IsDone()) stack_.pop_back();
}

void it_doc_ob_recursive::Next() {
    if (stack_.empty()) return;
    CDocOb* current = stack_.back().CurrentItem();
    auto* container = current != nullptr ? current->AsContainer() : nullptr;
    if (container != nullptr && !IsOpen(container))
        Push(container);
    else
        stack_.back().Next();
    PopFinished();
}

void it_doc_ob_recursive::Push(CContainer* container) {
    stack_.emplace_back(container);
    stack_.back().First();
}

bool it_doc_ob_recursive::IsOpen(const CContainer* container) const {
    for (const it_doc_ob& open : stack_)
        if (open.GetContainer() == container) return true;
    return false;
}

void it_doc_ob_recursive::PopFinished() {
    // An empty container pushed by Next is closed here at once, and the walk goes on to its next
    // sibling.
    while (!stack_.empty() && stack_.back().IsDone()) {
        stack_.pop_back();
        if (!stack_.empty()) stack_.back().Next();
    }
}
