/*
 * Walks one container's children by an iterator into its live child list; First must come first,
 * as until then IsDone is true and CurrentItem null.
 */
#include "document/it_doc_ob.h"

#include "document/CContainer.h"

it_doc_ob::it_doc_ob(CContainer* container) : container_(container) {}

void it_doc_ob::First() {
    started_ = container_ != nullptr;
    if (started_) position_ = container_->GetChildren().begin();
}

void it_doc_ob::Next() {
    if (!IsDone()) ++position_;
}

// Before First there is no current child.
bool it_doc_ob::IsDone() {
    return !started_ || position_ == container_->GetChildren().end();
}

CDocOb* it_doc_ob::CurrentItem() {
    return IsDone() ? nullptr : *position_;
}
