#include "document/plug_line_list.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>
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
    // The line knows the few plugs that list it: no search of a list that may be long.
    if (!line->IsListedBy(owner)) Append(line, owner);
}

void plug_line_list::Drop(CLine2* line, IPlug* owner) {
    // From the back: a container takes its lines down in the reverse order of their reading,
    // so a plug feeding 100,000 modules loses each line in a step, not a search of the list.
    lines_.EraseLast(line);
    line->NoteUnlisted(owner);
}

void plug_line_list::ListInRecordOrder(std::span<CObject* const> record, IPlug* owner) {
    if (record.size() + size() <= kFewLines) {
        ListFewInRecordOrder(record, owner);
        return;
    }
    // Linear in the lines (a container plug feeding 100,000 modules lists as many): how often
    // each line is listed, and which the record named, are looked up rather than searched.
    std::unordered_map<const CLine2*, uint32_t> listed;
    listed.reserve(size() + record.size());
    for (CLine2* line : Get()) ++listed[line];
    std::vector<CLine2*> ordered;
    ordered.reserve(record.size() + size());
    std::unordered_set<const CLine2*> named;
    named.reserve(record.size());
    for (CObject* object : record) {
        auto* line = dynamic_cast<CLine2*>(object);
        if (line == nullptr) continue;
        uint32_t& times = listed[line];
        if (times == 0) {
            Append(line, owner);
            times = 1;
        }
        if (named.insert(line).second) ordered.push_back(line);
    }
    // A line listed twice (both its ends are this plug) keeps the order it has.
    for (const auto& [line, times] : listed)
        if (times > 1) return;
    const std::span<CLine2* const> now = Get();
    for (CLine2* line : now)
        if (!named.contains(line)) ordered.push_back(line);
    if (std::equal(ordered.begin(), ordered.end(), now.begin(), now.end())) return;
    // The same lines in another order: each line stays listed by this plug throughout (only
    // the list changes, not what the lines know).
    decltype(lines_) reordered;
    for (CLine2* line : ordered) reordered.PushBack(line);
    lines_ = std::move(reordered);
}

void plug_line_list::ListFewInRecordOrder(std::span<CObject* const> record, IPlug* owner) {
    // The same steps by search, which for a handful of lines costs less than the tables.
    CLine2* ordered[kFewLines];
    std::size_t count = 0;
    for (CObject* object : record) {
        auto* line = dynamic_cast<CLine2*>(object);
        if (line == nullptr) continue;
        List(line, owner);
        if (std::find(ordered, ordered + count, line) == ordered + count) ordered[count++] = line;
    }
    const std::span<CLine2* const> now = Get();
    for (std::size_t i = 0; i < now.size(); ++i)
        if (std::find(now.begin() + static_cast<std::ptrdiff_t>(i) + 1, now.end(), now[i]) != now.end()) return;
    for (CLine2* line : now)
        if (std::find(ordered, ordered + count, line) == ordered + count) ordered[count++] = line;
    if (std::equal(ordered, ordered + count, now.begin(), now.end())) return;
    decltype(lines_) reordered;
    for (std::size_t i = 0; i < count; ++i) reordered.PushBack(ordered[i]);
    lines_ = std::move(reordered);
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
