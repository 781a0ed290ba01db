#pragma once
// The documents of the pattern sequencers: CPattSeq (the base: song, tempo, current pattern),
// CDrumSeq ("Drum Sequencer": one step word of drum rows per step), CStepSeq2 ("Step
// Sequencer": a note, velocity, modulation and tie per step), and the older CStepSeq, which
// projects may still hold (played by no module; written back as it was read).
//
// A document holds 32 patterns of up to 32 steps, a song of up to 100 pattern numbers (a
// negative entry ends it), a tempo and the current pattern. Its audio side is a
// ug_step_sequencer: the document turns every pattern into its bar of timed MIDI events
// (BuildMidiEvents, 6 ticks per step) and publishes them with the song and current pattern as
// one immutable pattern_snapshot, swapped in atomically. The sequencer copies the bar it needs
// at each bar change and never sees a half-changed pattern; replaced snapshots are freed here.
//
// Records: counts from the project (pattern lengths, song and pattern counts) larger than the
// arrays or negative are refused with the archive's error; nothing is written past them. The
// storing half of Serialize writes the edited song, tempo, current pattern and patterns (each
// pattern's steps up to its length) through the record writers below, which the project tool
// uses too.
//
// Threads: GUI thread only (the sequencer reads the published snapshots on the audio thread).

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "document/CControl.h"
#include "modules/control/MidiBar.h"
#include "modules/control/pattern_snapshot.h"

class ug_step_sequencer;

// One step of a step-sequencer pattern.
struct seq_step {
    int32_t note = 48;  // -1: rest
    int32_t velocity = 100;
    int32_t reserved = 1;
    int32_t modulation = 0;
    bool tie = false;
};

// What a pattern sequencer's record holds after the module record.
struct patt_seq_record_fields {
    float tempo = 120.0f;
    bool song_mode = false;
    std::span<const int32_t> song;  // every entry is written
    int32_t current_pattern = 0;
    DocRect panel_rect;
};

class CPattSeq : public CControl {
    TL_DECLARE_DYNAMIC(CPattSeq)

public:
    static constexpr int32_t kPatterns = 32;
    static constexpr int32_t kSteps = 32;
    static constexpr int32_t kSongLength = 100;
    static constexpr int32_t kTicksPerStep = 6;

    // ---- CDocOb / CUG ----
    void Serialize(CArchive& ar) override;
    ug_base* CreateDspObject() override;
    void ClearDspObject() override;
    // In song mode, follows the song position the audio side has reached.
    void Refresh() override;

    // ---- Pattern operations (virtual, in this order) ----
    virtual void OnPatternSelected(bool full_refresh);
    virtual void CopyPattern(int32_t source, int32_t first, int32_t last);
    virtual void SendPatternToDsp(int32_t pattern);
    // Appends the events of `pattern` to the empty `bar` and sets its length.
    virtual void BuildMidiEvents(int32_t pattern, MidiBar& bar) const;
    virtual void SetEditRow(int32_t row);
    virtual void Reserved() {}
    virtual void SetPatternLength(int32_t steps);
    virtual void ResetPattern(bool redraw);

    void SetCurrentPattern(int32_t pattern);
    void SetSongPosition(int32_t position);
    void SetTempo(float bpm);
    void SetSongMode(bool on) { song_mode_ = on; }

    int32_t GetCurrentPattern() const { return current_pattern_; }
    int32_t GetSongPosition() const { return song_position_; }
    bool GetSongMode() const { return song_mode_; }
    float GetTempo() const { return tempo_; }
    bool GetDrumMode() const { return drum_mode_; }
    int32_t GetPatternLength(int32_t pattern) const;
    const std::array<int32_t, kSongLength>& Song() const { return song_; }
    void SetSongEntry(int32_t position, int32_t pattern);

    // The snapshot of every pattern as the audio side will read it.
    std::unique_ptr<pattern_snapshot> MakeSnapshot() const;
    pattern_snapshot_holder& Snapshots() { return snapshots_; }
    ug_step_sequencer* Sequencer() const { return sequencer_; }

    // The record writers of the sequencers, in the layout of file version `version`: the
    // fields after the module record, one drum pattern (its length, then a step word per step)
    // and one step-sequencer pattern (its length, then its steps; `with_tie` false for the
    // older CStepSeq, whose steps have no tie field).
    static void WriteRecordFields(CArchive& ar, int32_t version, const patt_seq_record_fields& fields);
    static void WriteDrumPattern(CArchive& ar, std::span<const uint32_t> words);
    static void WriteStepPattern(CArchive& ar, int32_t version, std::span<const seq_step> steps, bool with_tie);

protected:
    CPattSeq();
    CPattSeq(Module_Info* type, bool drum_mode);
    bool HasCurrentPattern() const { return current_pattern_ >= 0 && current_pattern_ < kPatterns; }
    // Publishes a new snapshot and tells the sequencer (reload and tempo), when there is one.
    void PublishToDsp();
    // Reads a count of the record and refuses one outside 0..limit.
    static int32_t ReadCount(CArchive& ar, int32_t limit);

    int32_t song_position_ = 0;
    bool song_mode_ = false;
    float tempo_ = 120.0f;
    std::array<int32_t, kSongLength> song_{};
    std::array<int32_t, kPatterns> pattern_lengths_{};
    int32_t current_pattern_ = 0;
    bool drum_mode_ = false;

private:
    pattern_snapshot_holder snapshots_;
    ug_step_sequencer* sequencer_ = nullptr;
};

class CDrumSeq : public CPattSeq {
    TL_DECLARE_SERIAL(CDrumSeq)

public:
    static constexpr int32_t kRows = 17;

    struct drum_row {
        int16_t note;
        const char16_t* name;
        const char16_t* abbreviation;
    };
    static const drum_row kDrumRows[kRows];
    // Steps 0..7 of the default pattern (8..15 repeat them, 16..31 are 0).
    static constexpr uint32_t kDefaultSteps[8] = {0x2, 0x0, 0x1000, 0x0, 0x6, 0x0, 0x1000, 0x0};

    CDrumSeq();
    explicit CDrumSeq(Module_Info* type);
    static CDocOb* Factory(Module_Info* type) { return new CDrumSeq(type); }

    void Serialize(CArchive& ar) override;
    void OnPatternSelected(bool full_refresh) override;
    void CopyPattern(int32_t source, int32_t first, int32_t last) override;
    void BuildMidiEvents(int32_t pattern, MidiBar& bar) const override;
    void SetEditRow(int32_t row) override;
    void ResetPattern(bool redraw) override;

    void SetStep(int32_t step, bool on);
    bool QueryStep(int32_t step) const;
    int32_t RowCount() const { return kRows; }
    std::u16string RowLabel(int32_t row) const;
    int32_t GetEditRow() const { return edit_row_; }
    uint32_t GetStepWord(int32_t pattern, int32_t step) const;
    void SetStepWord(int32_t pattern, int32_t step, uint32_t word);

private:
    void FillDefaults();

    int32_t edit_row_ = 1;
    std::array<std::array<uint32_t, kSteps>, kPatterns> steps_{};
    std::array<int16_t, 32> note_table_{};
};

class CStepSeq2 : public CPattSeq {
    TL_DECLARE_SERIAL(CStepSeq2)

public:
    CStepSeq2();
    explicit CStepSeq2(Module_Info* type);
    static CDocOb* Factory(Module_Info* type) { return new CStepSeq2(type); }

    void Serialize(CArchive& ar) override;
    void OnPatternSelected(bool full_refresh) override;
    void CopyPattern(int32_t source, int32_t first, int32_t last) override;
    void BuildMidiEvents(int32_t pattern, MidiBar& bar) const override;
    void SetPatternLength(int32_t steps) override;
    void ResetPattern(bool redraw) override;

    void SetEditStep(int32_t step);
    int32_t GetEditStep() const { return edit_step_; }
    const seq_step& GetStep(int32_t pattern, int32_t step) const;
    void SetStep(int32_t pattern, int32_t step, const seq_step& value);

private:
    void FillDefaults();

    std::array<std::array<seq_step, kSteps>, kPatterns> steps_{};
    int32_t edit_step_ = 0;
};

// The older step-sequencer document: loaded from projects, never played by itself.
class CStepSeq : public CUG {
    TL_DECLARE_SERIAL(CStepSeq)

public:
    CStepSeq();
    void Serialize(CArchive& ar) override;

    bool GetSongMode() const { return song_mode_; }
    float GetTempo() const { return tempo_; }
    int32_t GetPatternLength(int32_t pattern) const;
    const seq_step& GetStep(int32_t pattern, int32_t step) const;
    const std::array<int32_t, CPattSeq::kSongLength>& Song() const { return song_; }

private:
    bool song_mode_ = false;
    float tempo_ = 120.0f;
    std::array<std::array<seq_step, CPattSeq::kSteps>, CPattSeq::kPatterns> steps_{};
    std::array<int32_t, CPattSeq::kSongLength> song_{};
    std::array<int32_t, CPattSeq::kPatterns> pattern_lengths_{};
    int32_t current_pattern_ = 0;
    DocRect panel_rect_{10, 10, 100, 100};
};
