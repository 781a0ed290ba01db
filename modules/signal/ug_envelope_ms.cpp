#include "modules/signal/ug_envelope_ms.h"

#include <cmath>
#include <new>

#include "engine/UPlug.h"
#include "registry/pin_list_helpers.h"

ug_envelope_ms::ug_envelope_ms() {
    SetSegmentRoutine(&ug_envelope_base::SegmentHold);
}

ug_envelope_ms::~ug_envelope_ms() {
    ReleaseTable();
}

ug_base* ug_envelope_ms::CreateInstance() {
    return new (std::nothrow) ug_envelope_ms();
}

void ug_envelope_ms::ListInterface(std::vector<InterfaceObject*>& d) {
    using module_pins::audio;
    audio(d, &gate, u"Gate", DR_IN, u"1", u"", 0x1, u"Triggers the Attack phase when greater then 0 V ");
    audio(d, &overall, u"Overall Level", DR_IN, u"10", u"", 0x1,
          u"Controls the overall output level.  Handy for adding Velocity sensitivity");
    audio(d, &out, u"Signal Out", DR_OUT, u"0", u"", 0x0);
    module_pins::value(d, &ignore_program_change, u"Ignore Program Change", DR_IN, DT_BOOL, u"0", u"",
                       0x40000,
                       u"Prevents this control responding to patch changes from 'Patch Select' module");
}

void ug_envelope_ms::ReleaseTable() {
    env_table_holder::Release(table);
    table = nullptr;
}

void ug_envelope_ms::LoadSegments() {
    env_segment_table* next = table_holder != nullptr ? table_holder->Acquire() : nullptr;
    ReleaseTable();
    table = next;
    if (table == nullptr || table->size() == 0) {
        end_segment = 0;
        sustain_segment = 0;
        segment_count = 1;
        return;
    }
    const env_segment* records = table->data();
    const int32_t n = table->size();
    int32_t sustain = -1;
    int32_t end = n - 1;  // a published table always has an end record; this keeps reads inside it regardless
    for (int32_t i = 0; i < n; ++i) {
        if (records[i].type == env_segment_table::kEnd) {
            end = i;
            break;
        }
        if (records[i].type == env_segment_table::kSustain) sustain = i;
    }
    // Segment indices are 16-bit; a longer table is cut at the last index they hold.
    if (end > 32766) end = 32766;
    end_segment = static_cast<int16_t>(end);
    sustain_segment = static_cast<int16_t>(sustain >= 0 && sustain < end ? sustain : end);
    segment_count = static_cast<int16_t>(end + 1);
}

void ug_envelope_ms::Open() {
    if (clone_master != this) table_holder = static_cast<ug_envelope_ms*>(clone_master)->table_holder;
    gate_plug = PN_GATE;
    overall_plug = PN_OVERALL;
    out_plug = PN_OUT;
    ug_envelope_base::Open();
    current_segment = -1;
    slope = 0.0f;
    LoadSegments();
    current_segment = static_cast<int16_t>(end_segment + 1);  // finished; the level stays 0
    SetupSegment();
}

void ug_envelope_ms::Close() {
    ReleaseTable();
    ug_envelope_base::Close();
}

void ug_envelope_ms::NextSegment() {
    slope = 0.0f;
    // The engine's rule, except that the table's own end record is reached too. Past the end
    // (finished) there is nothing to advance to.
    if (current_segment < end_segment) {
        if (current_segment != sustain_segment || !(GateSample() > 0.0f)) {
            ++current_segment;
            slope = 1.0f;
        }
    }
    if (!GateStreams()) SetProcessRoutine(&ug_envelope_base::RunSegments);
    SetupSegment();
}

void ug_envelope_ms::SetupSegment() {
    // The module may be asleep (after a hold): whatever this sets up must run.
    if (GateStreams())
        SetProcessRoutine(&ug_envelope_base::ProcessGate);
    else
        SetProcessRoutine(&ug_envelope_base::RunSegments);
    if (slope == 0.0f || !SegmentValid(current_segment)) {
        slope = 0.0f;
        if (OverallStreams()) {
            SetSegmentRoutine(&ug_envelope_base::SegmentSustainModulatedLevel);
            Announce(ST_RUN);
        } else {
            // A new static "Overall Level" reaches the held output too.
            static_overall = OverallSample();
            SetSegmentRoutine(&ug_envelope_base::SegmentHold);
            ResetSleepCountdown();
            Announce(ST_STATIC);
        }
        return;
    }
    if (OverallStreams()) {
        SetSegmentRoutine(&ug_envelope_base::SegmentRampModulatedLevel);
    } else {
        SetSegmentRoutine(&ug_envelope_base::SegmentRamp);
        static_overall = OverallSample();
        output_value = static_overall * level;
    }
    const env_segment& record = table->data()[current_segment];
    const float step = std::fabs(record.rate / GetSampleRate());
    target = record.level;
    slope = target - level >= 0.0f ? step : -step;
    // A rate of 0 (or one too small for a float step) ramps in one sample: the whole distance
    // is the step, which also keeps the slope from reading as "not moving".
    if (slope == 0.0f || !std::isfinite(slope)) slope = target - level;
    samples_left = RampLength(target - level, slope);
    output_slope = slope * static_overall;
    Announce(ST_RUN);
}

void ug_envelope_ms::OnPlugStateChange(int64_t, UPlug* plug, int32_t state) {
    if (plug->index == gate_plug) {
        if (state == ST_RUN) {
            SetProcessRoutine(&ug_envelope_base::ProcessGate);
        } else {
            SetProcessRoutine(&ug_envelope_base::RunSegments);
            OnGate(GateSample());
        }
    }
    SetupSegment();
}

void ug_envelope_ms::OnUiNotify(int32_t type, int32_t argument) {
    if (type == kTableChanged)
        RefreshSegments();
    else
        ug_base::OnUiNotify(type, argument);
}

void ug_envelope_ms::RefreshSegments() {
    // Past the end (as after Open): finished, and a new table leaves it so.
    const bool finished = current_segment > end_segment;
    LoadSegments();
    if (finished)
        current_segment = static_cast<int16_t>(end_segment + 1);
    else if (end_segment < current_segment)
        current_segment = end_segment;
    // Only a gate that is up holds the envelope at its sustain segment. Without a sustain
    // record that segment is the end segment, where a released envelope rests: it stays where
    // it is until the next gate.
    if (table != nullptr && !released && current_segment == sustain_segment &&
        target != table->data()[sustain_segment].level) {
        // Glide to the new sustain level at that record's rate.
        slope = 1.0f;
        if (GateStreams())
            SetProcessRoutine(&ug_envelope_base::ProcessGate);
        else
            SetProcessRoutine(&ug_envelope_base::RunSegments);
    }
    if (current_segment >= end_segment && level == 0.0f) return;
    SetupSegment();
}
