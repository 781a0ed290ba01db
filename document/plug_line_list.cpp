#include "document/plug_line_list.h"

#include <algorithm>
#include <vector>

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

void plug_line_list::ListInRecordOrder(std::span<CObject* const> record, IPlug* owner) {
    std::vector<CLine2*> ordered;
    ordered.reserve(record.size() + size());
    for (CObject* object : record) {
        auto* line = dynamic_cast<CLine2*>(object);
        if (line == nullptr) continue;
        List(line, owner);
        if (std::find(ordered.begin(), ordered.end(), line) == ordered.end()) ordered.push_back(line);
    }
    const std::span<CLine2* const> now = Get();
    // A line listed twice (both its ends are this plug) keeps the order it has.
    for (std::size_t i = 0; i < now.size(); ++i)
        if (std::find(now.begin() + static_cast<std::ptrdiff_t>(i) + 1, now.end(), now[i]) != now.end()) return;
    for (CLine2* line : now)
        if (std::find(ordered.begin(), ordered.end(), line) == ordered.end()) ordered.push_back(line);
    if (std::equal(ordered.begin(), ordered.end(), now.begin(), now.end())) return;
    // The same lines in another order: each line stays listed by this plug throughout.
    for (CLine2* line : ordered) lines_.EraseFirst(line);
    for (CLine2* line : ordered) lines_.PushBack(line);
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
