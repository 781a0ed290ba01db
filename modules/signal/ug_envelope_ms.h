#pragma once
// "Multistage Env": an envelope whose segments are drawn on its panel. The document object
// publishes the drawing as a segment table (level, rate per second, type) in an
// env_table_holder; the module takes the newest table when it opens and whenever it is told
// that the table changed (UI notification 7), and runs it on the segment engine.
//
// The sustain segment is the last record of type sustain before the end record (the end
// segment when there is none); the end segment is the first record of type end, and it ramps
// to its own level. A table edit takes effect at once: a ramp is recomputed from the present
// level, and a new sustain level while the gate holds the envelope there is reached by a glide
// at that record's rate. An envelope at rest (finished, as after Open, or released at its end)
// stays at rest until the next gate, whatever the new table's levels.
//
// Without a table holder (a module made outside a document) the envelope never moves: it
// holds 0.
//
// Threads: construction, ListInterface and SetTableHolder on the GUI thread; the rest on the
// audio thread. Taking and letting go of tables never allocates, locks or waits.

#include <cstdint>
#include <vector>

#include "modules/signal/env_table_holder.h"
#include "modules/signal/ug_envelope_base.h"

class ug_envelope_ms : public ug_envelope_base {
public:
    enum pin : int32_t { PN_GATE = 0, PN_OVERALL = 1, PN_OUT = 2, PN_IGNORE_PROGRAM_CHANGE = 3 };
    // UI notification: the document object published a new table.
    static constexpr int32_t kTableChanged = 7;

    ug_envelope_ms();
    ~ug_envelope_ms() override;
    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    void ListInterface(std::vector<InterfaceObject*>& descriptions) override;
    void Open() override;
    void Close() override;
    void OnPlugStateChange(int64_t time, UPlug* plug, int32_t state) override;
    void OnUiNotify(int32_t type, int32_t argument) override;

    void SetupSegment() override;
    void NextSegment() override;

    // The document object's table holder (GUI thread, before Open). Voice clones use their
    // clone master's.
    void SetTableHolder(env_table_holder* holder) { table_holder = holder; }
    const env_segment_table* TableInUse() const { return table; }

    // Takes the newest table, lets go of the previous one, and reads the sustain and end
    // segments from it.
    void LoadSegments();
    void RefreshSegments();

private:
    void ReleaseTable();
    bool SegmentValid(int32_t i) const { return table != nullptr && i >= 0 && i <= end_segment; }

    env_table_holder* table_holder = nullptr;
    env_segment_table* table = nullptr;
};
