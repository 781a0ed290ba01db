/*
 * Keeps the patterns and song list of step sequencers on the document side, saves and loads them
 * in several record versions, and renders them to MIDI for the audio side. An edit changes the
 * arrays and then usually calls SendPatternToDsp, which builds a snapshot of all patterns through
 * the virtual BuildMidiEvents and publishes it. Nothing is published until CreateDspObject has
 * found a sequencer, so that method also sends the state gathered before. The last class,
 * CStepSeq, stands apart: it derives from CUG and here just stores, loads and answers queries
 * about its data.
 */
#include "modulepanels/CPattSeq.h"

#include <algorithm>

#include "modules/control/ug_step_sequencer.h"
#include "platform/archive/CArchive.h"
#include "platform/archive/CArchiveException.h"

TL_IMPLEMENT_DYNAMIC(CPattSeq, CControl)
TL_IMPLEMENT_SERIAL(CDrumSeq, CPattSeq, 1, false)
TL_IMPLEMENT_SERIAL(CStepSeq2, CPattSeq, 1, false)
TL_IMPLEMENT_SERIAL(CStepSeq, CUG, 1, false)

namespace {

// MIDI status bytes with a channel nibble of 0, so the messages built here are on the first MIDI
// channel.
constexpr uint32_t kNoteOn = 0x90;
constexpr uint32_t kNoteOff = 0x80;
constexpr uint32_t kController = 0xB0;
constexpr uint32_t kModulationController = 1;

// Packs a short message with the status in the low byte, data1 from bit 8 and data2 from bit 16:
// 0x90, note 60 and velocity 110 give 0x6E3C90. The masks keep a data value above 127 out of its
// neighbour's bits; 200 becomes 72.
uint32_t ShortMessage(uint32_t status, int32_t data1, int32_t data2) {
    return status | (static_cast<uint32_t>(data1) & 0x7Fu) << 8 | (static_cast<uint32_t>(data2) & 0x7Fu) << 16;
}

bool ValidPattern(int32_t pattern) {
    return pattern >= 0 && pattern < CPattSeq::kPatterns;
}

// The steps of a pattern that its record keeps: those within its length.
template <class Step>
std::span<const Step> PattSeqStepsWithinLength(const std::array<Step, CPattSeq::kSteps>& steps, int32_t length) {
    // The clamp must come before the cast: a negative length would turn into a huge size_t, and
    // first() needs a count no larger than the array.
    return std::span<const Step>(steps).first(static_cast<std::size_t>(std::clamp(length, 0, CPattSeq::kSteps)));
}

// One step of a step-sequencer record: note, velocity, modulation, reserved, then the tie
// flag (from version 23) and an extra word (version 14 only).
void ReadStep(CArchive& ar, seq_step& step, bool with_tie) {
    ar >> step.note >> step.velocity >> step.modulation >> step.reserved;
    const int32_t v = ar.GetFileVersion();
    // Cleared first, so a record without the flag loads as untied whatever the step held before.
    step.tie = false;
    if (with_tie && v >= 23) {
        int32_t tie = 0;
        ar >> tie;
        step.tie = tie != 0;
    }
    // The word has no use but must be consumed, or the next step would be read four bytes too
    // early.
    if (v == 14) {
        int32_t ignored = 0;
        ar >> ignored;
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// CPattSeq

CPattSeq::CPattSeq() {
    // The default song plays pattern 1 and then meets -1, the end marker.
    song_.fill(-1);
    song_[0] = 1;
}

CPattSeq::CPattSeq(Module_Info* type, bool drum_mode) : CControl(type), drum_mode_(drum_mode) {
    song_.fill(-1);
    song_[0] = 1;
}

int32_t CPattSeq::ReadCount(CArchive& ar, int32_t limit) {
    int32_t n = 0;
    ar >> n;
    // A count the arrays cannot hold is a damaged record: refused, never clipped into them.
    if (n < 0 || n > limit) throw CArchiveException(CArchiveException::genericException);
    return n;
}

// Must write the same fields in the same order as the loading half of Serialize reads them.
// Version 20, for example, has neither the 16 leading bytes nor the current pattern nor the panel
// rectangle. Mode and count are converted to int32_t because the loader reads them at that width.
void CPattSeq::WriteRecordFields(CArchive& ar, int32_t v, const patt_seq_record_fields& f) {
    if (v < 18) {
        const uint8_t unused[16] = {};
        ar.Write(unused, sizeof unused);
    }
    ar << int32_t{0} << f.tempo << int32_t{f.song_mode ? 1 : 0} << static_cast<int32_t>(f.song.size());
    for (int32_t entry : f.song) ar << entry;
    if (v >= 25) ar << f.current_pattern;
    if (v >= 111000) ar.WriteRect(f.panel_rect);
}

void CPattSeq::WriteDrumPattern(CArchive& ar, std::span<const uint32_t> words) {
    ar << static_cast<int32_t>(words.size());
    for (uint32_t word : words) ar << word;
}

// The counterpart of ReadStep: with_tie must be the same for saving and loading a class, or the
// fields shift. CStepSeq2 passes true, CStepSeq false.
void CPattSeq::WriteStepPattern(CArchive& ar, int32_t v, std::span<const seq_step> steps, bool with_tie) {
    ar << static_cast<int32_t>(steps.size());
    for (const seq_step& step : steps) {
        ar << step.note << step.velocity << step.modulation << step.reserved;
        if (with_tie && v >= 23) ar << int32_t{step.tie ? 1 : 0};
        if (v == 14) ar << int32_t{0};
    }
}

void CPattSeq::Serialize(CArchive& ar) {
    CUG::Serialize(ar);
    const int32_t v = ar.GetFileVersion();
    if (ar.IsStoring()) {
        patt_seq_record_fields fields;
        fields.tempo = tempo_;
        fields.song_mode = song_mode_;
        fields.song = song_;
        fields.current_pattern = current_pattern_;
        GetViewRect(fields.panel_rect, view_kind::panel);
        WriteRecordFields(ar, v, fields);
        return;
    }
    if (v < 18) {
        uint8_t ignored[16];
        ar.ReadExact(ignored, sizeof ignored);
    }
    int32_t unused = 0;
    ar >> unused;
    ar >> tempo_;
    int32_t mode = 0;
    ar >> mode;
    song_mode_ = mode != 0;
    // Reset before reading, since a record may hold fewer entries than the array: with a count of
    // 4, entries 0 to 3 are read and the rest stay -1. With a count of 0 the default song remains.
    song_.fill(-1);
    song_[0] = 1;
    const int32_t n = ReadCount(ar, kSongLength);
    for (int32_t i = 0; i < n; ++i) ar >> song_[static_cast<std::size_t>(i)];
    if (v >= 25) {
        ar >> current_pattern_;
        // The value later serves as an array index, so it is held to the existing patterns, with
        // -1 for none. Records before version 25 leave current_pattern_ as it was.
        current_pattern_ = std::clamp(current_pattern_, -1, kPatterns - 1);
    }
    if (v >= 111000) {
        DocRect r;
        ar.ReadRect(r);
        SetViewRect(view_kind::panel, r);
    }
}

ug_base* CPattSeq::CreateDspObject() {
    ug_base* dsp = CUG::CreateDspObject();
    // Null when the created object is of another type; the publishing methods then do nothing and
    // the object is returned as it is.
    sequencer_ = dynamic_cast<ug_step_sequencer*>(dsp);
    if (sequencer_ == nullptr) return dsp;
    // The sequencer gets the address of the member snapshots_, and gets it before SendPatternToDsp
    // asks it to reload.
    sequencer_->SetPatternSource(&snapshots_);
    // The song starts again with the new graph. The current pattern (what plays once the song
    // is over) stays as the project has it, whether or not an editor followed the last song.
    if (song_mode_) song_position_ = 0;
    SendPatternToDsp(current_pattern_);
    return dsp;
}

void CPattSeq::ClearDspObject() {
    // Dropped before the base class runs, so edits from here on find no sequencer and stay in the
    // document.
    sequencer_ = nullptr;
    CUG::ClearDspObject();
}

// In song mode the document follows the song position the audio side plays, and nothing
// more: taking the song's entries into the current pattern would change what the sequencer
// plays once the song is over (its end marker, -1, would silence it), and so make a song sound
// different with an editor open (whose idle runs this) than in an offline render, and
// different again after each suspend and resume.
void CPattSeq::Refresh() {
    // Stands before the early return so that replaced snapshots are collected outside song mode
    // too.
    snapshots_.CollectReleased();
    if (!song_mode_ || sequencer_ == nullptr) return;
    // Assigned directly, because SetSongPosition would also select the entry's pattern. The clamp
    // keeps the position usable as an index into song_.
    song_position_ = std::clamp(sequencer_->ChainPosition(), 0, kSongLength - 1);
}

void CPattSeq::OnPatternSelected(bool) {}

// Copies the length alone; the derived classes call this and then copy their steps over the same
// range. The range is cut to existing patterns, so -2 to 3 fills 0 to 3. Nothing is published
// here: the copy reaches the audio side with the next snapshot, which covers all patterns.
void CPattSeq::CopyPattern(int32_t source, int32_t first, int32_t last) {
    if (!ValidPattern(source)) return;
    for (int32_t p = std::max(first, 0); p <= std::min(last, kPatterns - 1); ++p)
        pattern_lengths_[static_cast<std::size_t>(p)] = pattern_lengths_[static_cast<std::size_t>(source)];
}

// The pattern number is not needed, since each publish renders the whole set again.
void CPattSeq::SendPatternToDsp(int32_t) {
    PublishToDsp();
}

void CPattSeq::BuildMidiEvents(int32_t, MidiBar&) const {}

void CPattSeq::SetEditRow(int32_t) {}

void CPattSeq::SetPatternLength(int32_t steps) {
    if (!HasCurrentPattern()) return;
    // Shortening leaves the steps beyond the new length in memory, so lengthening again brings
    // them back. A saved record holds just the steps within the length, so they do not survive a
    // save and reload.
    pattern_lengths_[static_cast<std::size_t>(current_pattern_)] = std::clamp(steps, 0, kSteps);
    SendPatternToDsp(current_pattern_);
}

void CPattSeq::ResetPattern(bool) {
    // SetPatternLength is virtual, so CStepSeq2 also pulls its edit step inside the 16 steps here.
    if (HasCurrentPattern()) SetPatternLength(16);
}

void CPattSeq::SetCurrentPattern(int32_t pattern) {
    if (pattern == current_pattern_) return;
    pattern = std::min(pattern, kPatterns - 1);
    // True when the selection moves to or from no pattern at all, as opposed to between two
    // patterns.
    const bool full_refresh = pattern < 0 || current_pattern_ < 0;
    current_pattern_ = pattern;
    if (song_mode_) {
        // In song mode, choosing a pattern edits the song: at position 2, choosing pattern 5 makes
        // song_[2] 5. The snapshot is then published without the reload request and tempo that
        // SendPatternToDsp would add.
        song_[static_cast<std::size_t>(std::clamp(song_position_, 0, kSongLength - 1))] = pattern;
        if (sequencer_ != nullptr) snapshots_.Publish(MakeSnapshot());
    } else {
        SendPatternToDsp(pattern);
    }
    OnPatternSelected(full_refresh);
}

void CPattSeq::SetSongPosition(int32_t position) {
    if (position == song_position_) return;
    // The position must move before the pattern is selected: in song mode SetCurrentPattern writes
    // to the entry at song_position_, and with the old position it would overwrite the entry being
    // left.
    song_position_ = std::clamp(position, 0, kSongLength - 1);
    SetCurrentPattern(song_[static_cast<std::size_t>(song_position_)]);
}

void CPattSeq::SetTempo(float bpm) {
    tempo_ = bpm;
    // The tempo is not part of the snapshot; PublishToDsp hands it over separately. With no
    // sequencer yet, it waits in tempo_ until CreateDspObject sends it.
    SendPatternToDsp(current_pattern_);
}

void CPattSeq::SetSongEntry(int32_t position, int32_t pattern) {
    if (position < 0 || position >= kSongLength) return;
    song_[static_cast<std::size_t>(position)] = pattern;
    // Republished because the snapshot carries its own copy of the song; changing song_ alone
    // would not reach the sequencer.
    if (sequencer_ != nullptr) snapshots_.Publish(MakeSnapshot());
}

int32_t CPattSeq::GetPatternLength(int32_t pattern) const {
    return ValidPattern(pattern) ? pattern_lengths_[static_cast<std::size_t>(pattern)] : 0;
}

std::unique_ptr<pattern_snapshot> CPattSeq::MakeSnapshot() const {
    auto snapshot = std::make_unique<pattern_snapshot>();
    snapshot->song_mode = song_mode_;
    snapshot->current_pattern = current_pattern_;
    snapshot->song = song_;
    MidiBar bar;
    // All patterns are rendered, not just the current one, so the snapshot also covers whatever
    // pattern the song moves to. One MidiBar serves all passes and has to be emptied each time,
    // because the base BuildMidiEvents touches neither events nor length.
    for (int32_t p = 0; p < kPatterns; ++p) {
        bar.RemoveAll();
        bar.length = 0;
        BuildMidiEvents(p, bar);
        pattern_snapshot::bar& out = snapshot->bars[static_cast<std::size_t>(p)];
        out.events.assign(bar.begin(), bar.end());
        out.length = bar.length;
    }
    return snapshot;
}

void CPattSeq::PublishToDsp() {
    if (sequencer_ == nullptr) return;
    // The snapshot is complete before the sequencer is told to reload from it.
    snapshots_.Publish(MakeSnapshot());
    sequencer_->RequestReload();
    sequencer_->SetTempo(tempo_);
}

// ---------------------------------------------------------------------------------------------
// CDrumSeq

const CDrumSeq::drum_row CDrumSeq::kDrumRows[CDrumSeq::kRows] = {
    {0, u"Accent", u"AC"},      {35, u"Kick", u"BD"},        {38, u"Elec Snare", u"SD"},
    {45, u"Low tom", u"LT"},    {47, u"Mid tom", u"MT"},     {50, u"Hi tom", u"HT"},
    {37, u"Rim shot", u"RS"},   {39, u"Clap", u"CP"},        {56, u"Cow Bell", u"CB"},
    {49, u"Crash", u"CR"},      {51, u"Ride", u"RD"},        {42, u"Closed HH", u"CH"},
    {46, u"Open HH", u"OH"},    {62, u"High Conga", u"HC"},  {64, u"Low Conga", u"LC"},
    {54, u"Tamb", u"TB"},       {75, u"Claves", u"CL"},
};

CDrumSeq::CDrumSeq() {
    // The base default constructor takes no mode, so it is set here; the other constructor passes
    // it on.
    drum_mode_ = true;
    FillDefaults();
}

CDrumSeq::CDrumSeq(Module_Info* type) : CPattSeq(type, true) {
    FillDefaults();
}

void CDrumSeq::FillDefaults() {
    // Row 0 is the accent, which has no note of its own, so editing starts at row 1, the kick.
    edit_row_ = 1;
    for (int32_t r = 0; r < kRows; ++r) note_table_[static_cast<std::size_t>(r)] = kDrumRows[r].note;
    for (int32_t p = kPatterns - 1; p >= 0; --p) {
        pattern_lengths_[static_cast<std::size_t>(p)] = 16;
        auto& steps = steps_[static_cast<std::size_t>(p)];
        steps.fill(0);
        // The eight default words are laid down twice: step 8 repeats step 0 and step 15 repeats
        // step 7.
        for (int32_t s = 0; s < 16; ++s) steps[static_cast<std::size_t>(s)] = kDefaultSteps[s % 8];
    }
    // The same pattern that the default song starts with.
    current_pattern_ = 1;
}

void CDrumSeq::Serialize(CArchive& ar) {
    CPattSeq::Serialize(ar);
    if (ar.IsStoring()) {
        for (int32_t p = 0; p < kPatterns; ++p)
            WriteDrumPattern(ar, PattSeqStepsWithinLength(steps_[static_cast<std::size_t>(p)], GetPatternLength(p)));
        return;
    }
    for (int32_t p = 0; p < kPatterns; ++p) {
        const int32_t length = ReadCount(ar, kSteps);
        pattern_lengths_[static_cast<std::size_t>(p)] = length;
        // Reads just the steps that were saved. With a length of 8, steps 8 and up keep what they
        // held, which in a new object are the defaults.
        for (int32_t s = 0; s < length; ++s) ar >> steps_[static_cast<std::size_t>(p)][static_cast<std::size_t>(s)];
    }
}

void CDrumSeq::OnPatternSelected(bool) {
    // The row stays the same; the call is made for its effects, the modified flag and a publish.
    SetEditRow(edit_row_);
}

void CDrumSeq::CopyPattern(int32_t source, int32_t first, int32_t last) {
    CPattSeq::CopyPattern(source, first, last);
    if (!ValidPattern(source)) return;
    for (int32_t p = std::max(first, 0); p <= std::min(last, kPatterns - 1); ++p)
        steps_[static_cast<std::size_t>(p)] = steps_[static_cast<std::size_t>(source)];
}

// Each step is a word of row bits, with bit 0 the accent. The word 3 at step 2 sets accent and
// kick: with the default note table, note 35 at velocity 110 starts at 2 * kTicksPerStep and ends
// one tick later. Without bit 0 the velocity is 90.
void CDrumSeq::BuildMidiEvents(int32_t pattern, MidiBar& bar) const {
    if (!ValidPattern(pattern)) {
        bar.length = kTicksPerStep;
        return;
    }
    const int32_t length = pattern_lengths_[static_cast<std::size_t>(pattern)];
    const auto& steps = steps_[static_cast<std::size_t>(pattern)];
    for (int32_t s = 0; s < length; ++s) {
        const uint32_t word = steps[static_cast<std::size_t>(s)];
        const int32_t t = kTicksPerStep * s;
        const int32_t velocity = (word & 1u) != 0 ? 110 : 90;
        // Bits above the drum rows have no note and play nothing.
        for (int32_t r = 1; r < kRows; ++r)
            if ((word >> r) & 1u) bar.AddAt(t, ShortMessage(kNoteOn, note_table_[static_cast<std::size_t>(r)], velocity));
        // A second pass, so that all notes of the step are started before the first is ended and
        // the step's events are added in time order.
        for (int32_t r = 1; r < kRows; ++r)
            if ((word >> r) & 1u)
                bar.AddAt(t + 1, ShortMessage(kNoteOff, note_table_[static_cast<std::size_t>(r)], velocity));
    }
    // An empty pattern still lasts one silent step, unlike in CStepSeq2, where its length is 0.
    bar.length = length > 0 ? kTicksPerStep * length : kTicksPerStep;
}

void CDrumSeq::SetEditRow(int32_t row) {
    // Stored without a check; SetStep and QueryStep therefore test it for 0..31 before shifting by
    // it.
    edit_row_ = row;
    SetModifiedFlag();
    SendPatternToDsp(current_pattern_);
}

void CDrumSeq::ResetPattern(bool redraw) {
    CPattSeq::ResetPattern(redraw);
    if (!HasCurrentPattern()) return;
    // The result is 16 silent steps, not the default rhythm. The base call has already published
    // the old steps with the new length, so a second publish must follow the clearing.
    steps_[static_cast<std::size_t>(current_pattern_)].fill(0);
    SendPatternToDsp(current_pattern_);
}

void CDrumSeq::SetStep(int32_t step, bool on) {
    if (!HasCurrentPattern() || step < 0 || step >= kSteps || edit_row_ < 0 || edit_row_ >= 32) return;
    uint32_t& word = steps_[static_cast<std::size_t>(current_pattern_)][static_cast<std::size_t>(step)];
    // One bit per row: with edit row 1 the bit is 2, so switching it on turns a word of 1 into 3
    // and switching it off gives 1 again. The other rows of the step are untouched.
    const uint32_t bit = 1u << edit_row_;
    word = on ? (word | bit) : (word & ~bit);
    SendPatternToDsp(current_pattern_);
    SetModifiedFlag();
}

bool CDrumSeq::QueryStep(int32_t step) const {
    if (!HasCurrentPattern() || step < 0 || step >= kSteps || edit_row_ < 0 || edit_row_ >= 32) return false;
    return ((steps_[static_cast<std::size_t>(current_pattern_)][static_cast<std::size_t>(step)] >> edit_row_) & 1u) != 0;
}

std::u16string CDrumSeq::RowLabel(int32_t row) const {
    return row >= 0 && row < kRows ? kDrumRows[row].abbreviation : u"";
}

uint32_t CDrumSeq::GetStepWord(int32_t pattern, int32_t step) const {
    if (!ValidPattern(pattern) || step < 0 || step >= kSteps) return 0;
    return steps_[static_cast<std::size_t>(pattern)][static_cast<std::size_t>(step)];
}

void CDrumSeq::SetStepWord(int32_t pattern, int32_t step, uint32_t word) {
    if (!ValidPattern(pattern) || step < 0 || step >= kSteps) return;
    // Replaces all rows of the step at once, whatever the edit row is, and can reach a pattern
    // that is not the current one.
    steps_[static_cast<std::size_t>(pattern)][static_cast<std::size_t>(step)] = word;
    SendPatternToDsp(pattern);
}

// ---------------------------------------------------------------------------------------------
// CStepSeq2

CStepSeq2::CStepSeq2() {
    FillDefaults();
}

CStepSeq2::CStepSeq2(Module_Info* type) : CPattSeq(type, false) {
    FillDefaults();
}

void CStepSeq2::FillDefaults() {
    edit_step_ = 0;
    for (int32_t p = kPatterns - 1; p >= 0; --p) {
        // ResetPattern works on the current pattern, so each one is made current in turn before
        // pattern 1 is selected.
        current_pattern_ = p;
        ResetPattern(false);
    }
    current_pattern_ = 1;
}

void CStepSeq2::Serialize(CArchive& ar) {
    CPattSeq::Serialize(ar);
    if (ar.IsStoring()) {
        for (int32_t p = 0; p < kPatterns; ++p)
            WriteStepPattern(ar, ar.GetFileVersion(),
                             PattSeqStepsWithinLength(steps_[static_cast<std::size_t>(p)], GetPatternLength(p)), true);
        return;
    }
    for (int32_t p = 0; p < kPatterns; ++p) {
        const int32_t length = ReadCount(ar, kSteps);
        pattern_lengths_[static_cast<std::size_t>(p)] = length;
        for (int32_t s = 0; s < length; ++s)
            ReadStep(ar, steps_[static_cast<std::size_t>(p)][static_cast<std::size_t>(s)], true);
    }
}

void CStepSeq2::OnPatternSelected(bool) {
    edit_step_ = 0;
}

void CStepSeq2::CopyPattern(int32_t source, int32_t first, int32_t last) {
    CPattSeq::CopyPattern(source, first, last);
    if (!ValidPattern(source)) return;
    for (int32_t p = std::max(first, 0); p <= std::min(last, kPatterns - 1); ++p)
        steps_[static_cast<std::size_t>(p)] = steps_[static_cast<std::size_t>(source)];
}

// Renders one note line with ties and a modulation controller. If steps 0 and 1 both hold note 60
// tied and step 2 is a rest, there is one note-on at tick 0 and its note-off at 2 * kTicksPerStep.
void CStepSeq2::BuildMidiEvents(int32_t pattern, MidiBar& bar) const {
    if (!ValidPattern(pattern)) {
        bar.length = kTicksPerStep;
        return;
    }
    const int32_t length = pattern_lengths_[static_cast<std::size_t>(pattern)];
    if (length < 1) {
        bar.length = 0;
        return;
    }
    const auto& steps = steps_[static_cast<std::size_t>(pattern)];
    // Points to the latest tied step until a different note, a rest or the end of the pattern
    // sends its note-off.
    const seq_step* held = nullptr;
    bool have_modulation = false;
    int32_t last_modulation = 0;
    for (int32_t s = 0; s < length; ++s) {
        const seq_step& step = steps[static_cast<std::size_t>(s)];
        const int32_t t = kTicksPerStep * s;
        // The first step sends its modulation so that the pattern starts from a known value; after
        // that just changes are sent. The values 0, 0, 64, 64 give messages at steps 0 and 2.
        if (!have_modulation || step.modulation != last_modulation) {
            bar.AddAt(t, ShortMessage(kController, kModulationController, step.modulation));
            have_modulation = true;
            last_modulation = step.modulation;
        }
        if (step.note >= 0) {
            if (held == nullptr || held->note != step.note) {
                // When a tied note leads to another pitch, the new note-on is added before the old
                // note-off at the same tick: with 60 tied into 62, 62 starts and then 60 ends.
                bar.AddAt(t, ShortMessage(kNoteOn, step.note, step.velocity));
                if (held != nullptr) {
                    bar.AddAt(t, ShortMessage(kNoteOff, held->note, held->velocity));
                    held = nullptr;
                }
            }
            if (step.tie) {
                held = &step;
            } else {
                // An untied note ends five ticks after its step begins.
                bar.AddAt(t + 5, ShortMessage(kNoteOff, step.note, step.velocity));
            }
        } else if (held != nullptr) {
            bar.AddAt(t, ShortMessage(kNoteOff, held->note, held->velocity));
            held = nullptr;
        }
    }
    if (held != nullptr) {
        // A tie on the last step has no later step to end it, so the note-off falls seven ticks
        // into that step and the bar ends at the same tick. With 16 steps that is 15 *
        // kTicksPerStep + 7.
        const int32_t end = kTicksPerStep * (length - 1) + 7;
        bar.AddAt(end, ShortMessage(kNoteOff, held->note, held->velocity));
        bar.length = end;
    } else {
        bar.length = kTicksPerStep * length;
    }
}

void CStepSeq2::SetPatternLength(int32_t steps) {
    // Keeps the edit step inside the new length: at step 12, a length of 8 moves it to 7. The
    // outer max gives 0 for a length of 0.
    edit_step_ = std::max(0, std::min(edit_step_, steps - 1));
    CPattSeq::SetPatternLength(steps);
}

void CStepSeq2::ResetPattern(bool redraw) {
    CPattSeq::ResetPattern(redraw);
    if (!HasCurrentPattern()) return;
    steps_[static_cast<std::size_t>(current_pattern_)].fill(seq_step{});
    SendPatternToDsp(current_pattern_);
}

void CStepSeq2::SetEditStep(int32_t step) {
    edit_step_ = step;
    if (HasCurrentPattern())
        edit_step_ = std::clamp(edit_step_, 0, std::max(0, pattern_lengths_[static_cast<std::size_t>(current_pattern_)] - 1));
}

const seq_step& CStepSeq2::GetStep(int32_t pattern, int32_t step) const {
    // Static because a reference to it is returned and must stay valid after the call.
    static const seq_step none{};
    if (!ValidPattern(pattern) || step < 0 || step >= kSteps) return none;
    return steps_[static_cast<std::size_t>(pattern)][static_cast<std::size_t>(step)];
}

void CStepSeq2::SetStep(int32_t pattern, int32_t step, const seq_step& value) {
    // The limit is the size of the array, not the pattern's length, so steps past the end can be
    // prepared before the pattern is lengthened.
    if (!ValidPattern(pattern) || step < 0 || step >= kSteps) return;
    steps_[static_cast<std::size_t>(pattern)][static_cast<std::size_t>(step)] = value;
    SendPatternToDsp(pattern);
}

// ---------------------------------------------------------------------------------------------
// CStepSeq

CStepSeq::CStepSeq() {
    // Unlike in CPattSeq, the song starts out empty, with -1 in the first entry too.
    song_.fill(-1);
    pattern_lengths_[0] = 8;
}

void CStepSeq::Serialize(CArchive& ar) {
    CUG::Serialize(ar);
    if (ar.IsStoring()) {
        const int32_t v = ar.GetFileVersion();
        ar.WriteRect(panel_rect_);
        ar << CPattSeq::kPatterns << tempo_;
        for (int32_t p = 0; p < CPattSeq::kPatterns; ++p)
            CPattSeq::WriteStepPattern(
                ar, v, PattSeqStepsWithinLength(steps_[static_cast<std::size_t>(p)], GetPatternLength(p)), false);
        ar << int32_t{song_mode_ ? 1 : 0} << CPattSeq::kSongLength;
        for (int32_t entry : song_) ar << entry;
        return;
    }
    DocRect r;
    ar.ReadRect(r);
    panel_rect_ = r;
    int32_t patterns = 0;
    ar >> patterns;
    // Checked before the count drives the loop over fixed arrays. A smaller count is accepted, and
    // the patterns beyond it keep their present contents.
    if (patterns < 0 || patterns > CPattSeq::kPatterns) throw CArchiveException(CArchiveException::genericException);
    ar >> tempo_;
    for (int32_t p = 0; p < patterns; ++p) {
        int32_t length = 0;
        ar >> length;
        if (length < 0 || length > CPattSeq::kSteps) throw CArchiveException(CArchiveException::genericException);
        pattern_lengths_[static_cast<std::size_t>(p)] = length;
        for (int32_t s = 0; s < length; ++s)
            ReadStep(ar, steps_[static_cast<std::size_t>(p)][static_cast<std::size_t>(s)], false);
    }
    int32_t mode = 0;
    ar >> mode;
    song_mode_ = mode != 0;
    int32_t n = 0;
    ar >> n;
    if (n < 0 || n > CPattSeq::kSongLength) throw CArchiveException(CArchiveException::genericException);
    // Entries past the count are not reset here; in a new object they are still -1 from the
    // constructor.
    for (int32_t i = 0; i < n; ++i) ar >> song_[static_cast<std::size_t>(i)];
}

int32_t CStepSeq::GetPatternLength(int32_t pattern) const {
    return ValidPattern(pattern) ? pattern_lengths_[static_cast<std::size_t>(pattern)] : 0;
}

const seq_step& CStepSeq::GetStep(int32_t pattern, int32_t step) const {
    static const seq_step none{};
    if (!ValidPattern(pattern) || step < 0 || step >= CPattSeq::kSteps) return none;
    return steps_[static_cast<std::size_t>(pattern)][static_cast<std::size_t>(step)];
}
