#pragma once
// Ctl_Env_Edit: the document object of "Multistage Env". It keeps the envelope's shape as a
// text per program, turns it into breakpoints (time in seconds, level -1..1) and hands the
// module's voices a segment table built from them (a level, a rate per second and a type per
// breakpoint) through its env_table_holder.
//
// Shape text: one "(time,level)" pair per breakpoint in time order, the sustain point's pair
// preceded by "S", nothing between pairs; "(0.1,1.0)S(0.4,0.8)(1.0,0.0)" is the default. A
// program whose text is empty takes the default shape.
//
// The project record is the self-drawing control record: the module record, then (from file
// version 111000) the panel rectangle. The panel that draws and edits the shape is not part of
// this class.
//
// Threads: GUI thread only; the voices read the published tables on the audio thread (see
// env_table_holder).

#include <cstdint>
#include <string>
#include <vector>

#include "document/CControl.h"
#include "modules/signal/env_table_holder.h"

struct env_breakpoint {
    float time = 0.0f;   // seconds from the envelope's start
    float level = 0.0f;  // 1.0 = 10 V
};

class Ctl_Env_Edit : public CControl {
    TL_DECLARE_SERIAL(Ctl_Env_Edit)

public:
    static constexpr int32_t kDatatypeText = 1;
    static constexpr const char16_t* kDefaultShape = u"(0.1,1.0)S(0.4,0.8)(1.0,0.0)";
    // Breakpoints kept from one text at most; the rest of a longer text is ignored.
    static constexpr std::size_t kMaxBreakpoints = 4096;

    Ctl_Env_Edit();
    explicit Ctl_Env_Edit(Module_Info* type);
    static CDocOb* Factory(Module_Info* type) { return new Ctl_Env_Edit(type); }

    // ---- CDocOb / CUG ----
    void Serialize(CArchive& ar) override;
    ug_base* CreateDspObject() override;

    // ---- CControl values: the shape text of the current program ----
    void SetValueFromText(int32_t voice, const std::u16string& text) override;
    void GetValueText(std::u16string& out, int32_t voice) override;
    void NotifyValueChanged(bool flag) override;
    using CControl::GetValueText;
    using CControl::SetValueFromText;

    // Parses a shape text: the breakpoints and the index of the sustain point (-1: none).
    static std::vector<env_breakpoint> ParseShape(std::u16string_view text, int32_t* sustain_index);
    // The segment records of breakpoints (without the closing record the holder adds).
    static std::vector<env_segment> BuildSegments(const std::vector<env_breakpoint>& points,
                                                  int32_t sustain_index);

    const std::vector<env_breakpoint>& Breakpoints() const { return points_; }
    int32_t SustainIndex() const { return sustain_index_; }
    env_table_holder& TableHolder() { return holder_; }

    // Publishes the table of the current breakpoints and tells the module's voices.
    void SendSegmentTable();

private:
    void RebuildFromText(const std::u16string& text);
    std::u16string& ProgramText();

    std::vector<std::u16string> shapes_;  // per program
    std::vector<env_breakpoint> points_;
    int32_t sustain_index_ = -1;
    env_table_holder holder_;
};
