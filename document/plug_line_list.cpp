#include "document/plug_line_list.h"

#include <algorithm>

#include "document/CLine2.h"
#include "document/IPlug.h"

void plug_line_list::Append(CLine2* line, IPlug* owner) {
    if (more_.empty() && count_ < kInline) {
        inline_[count_++] = line;
    } else {
        if (more_.empty()) {
            more_.reserve(2 * kInline);
            more_.assign(inline_, inline_ + count_);
            count_ = 0;
        }
        more_.push_back(line);
    }
    line->NoteListed(owner);
}

void plug_line_list::List(CLine2* line, IPlug* owner) {
    const std::span<CLine2* const> lines = Get();
    if (std::find(lines.begin(), lines.end(), line) == lines.end()) Append(line, owner);
}

void plug_line_list::Drop(CLine2* line, IPlug* owner) {
    if (!more_.empty()) {
        auto it = std::find(more_.begin(), more_.end(), line);
        if (it != more_.end()) more_.erase(it);
    } else {
        CLine2** end = inline_ + count_;
        CLine2** it = std::find(inline_, end, line);
        if (it != end) {
            std::copy(it + 1, end, it);
            inline_[--count_] = nullptr;
        }
    }
    line->NoteUnlisted(owner);
}

IPlug* plug_line_list::FirstOtherEnd(const IPlug* owner) const {
    return empty() ? nullptr : Get().front()->GetOtherEnd(owner);
}

IPlug* plug_line_list::EndByDirection(IPlug* owner, int32_t direction) const {
    if (owner->GetDirection() == direction) return owner;
    plug_walk_guard guard;
    if (!guard) return nullptr;
    IPlug* other = owner->GetFirstLineOtherEnd();
    return other ? other->EndByDirection(direction) : nullptr;
}

void plug_line_list::DisconnectAll(IPlug* owner) {
    while (!empty()) {
        CLine2* line = Get().front();
        line->ForgetEnd(owner);
        Drop(line, owner);
        if (line->GetParent()) line->Delete();
    }
}
