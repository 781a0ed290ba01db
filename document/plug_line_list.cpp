#include "document/plug_line_list.h"

#include "document/CLine2.h"
#include "document/IPlug.h"
#include "platform/archive/CArchive.h"

void WriteStoredLines(CArchive& ar, std::span<CLine2* const> lines) {
    uint32_t count = 0;
    for (CLine2* line : lines) count += line->IsStoredWithProject() ? 1 : 0;
    ar.WriteCount(count);
    for (CLine2* line : lines)
        if (line->IsStoredWithProject()) ar.WriteObject(line);
}

void plug_line_list::Append(CLine2* line, IPlug* owner) {
    lines_.PushBack(line);
    line->NoteListed(owner);
}

void plug_line_list::List(CLine2* line, IPlug* owner) {
    if (!lines_.Contains(line)) Append(line, owner);
}

void plug_line_list::Drop(CLine2* line, IPlug* owner) {
    lines_.EraseFirst(line);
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
