#pragma once
// plug_line_list: the lines a document plug lists, and the bookkeeping both plug classes
// (CPlug4 and the older CPlug2) share: every line learns which plugs list it, so that
// whichever of plug and line goes first, the other keeps no pointer to it. The lines are not
// owned. GUI thread only.
//
// A plug has one or two lines almost always, so up to two are kept in the list itself and a
// heap block is made only for a third.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/InlineList.h"

class CArchive;
class CLine2;
class CObject;
class IPlug;

// Storing: the count, then each line of `lines` that is stored with the project.
void WriteStoredLines(CArchive& ar, std::span<CLine2* const> lines);

class plug_line_list {
public:
    std::span<CLine2* const> Get() const { return lines_.View(); }
    // A copy of the list, for walks that may change it.
    std::vector<CLine2*> Snapshot() const { return {Get().begin(), Get().end()}; }
    std::size_t size() const { return lines_.size(); }
    bool empty() const { return lines_.empty(); }

    // Appends `line` (also when listed already: a line whose two ends are this plug is listed
    // once per end) and tells the line that `owner` lists it.
    void Append(CLine2* line, IPlug* owner);
    // Appends `line` unless it is listed already.
    void List(CLine2* line, IPlug* owner);
    // Takes `line` out of the list without any other reaction.
    void Drop(CLine2* line, IPlug* owner);
    // After a plug's record was read: lists the record's lines (those that are lines), and
    // puts them first in the record's order. A line read elsewhere before the plug's record
    // listed itself at that moment; the record's order is the plug's own, so a stored project
    // reads back with every plug's lines in the order they had when it was stored. Lines
    // listed that the record does not name stay after them.
    void ListInRecordOrder(std::span<CObject* const> record, IPlug* owner);
    // The other end of the first line, or null without lines.
    IPlug* FirstOtherEnd(const IPlug* owner) const;
    // `owner` itself when it has `direction`; else what the other end of its first line
    // answers (null without lines, or past the walk guard's depth on a loop).
    IPlug* EndByDirection(IPlug* owner, int32_t direction) const;
    // Every line forgets `owner` and leaves the list; a line held by a container is deleted
    // (one outside any container belongs to whoever read or made it).
    void DisconnectAll(IPlug* owner);

private:
    // Up to this many lines (listed and in the record together), ListInRecordOrder searches.
    static constexpr std::size_t kFewLines = 8;
    void ListFewInRecordOrder(std::span<CObject* const> record, IPlug* owner);

    InlineList<CLine2*, 2> lines_;
};
