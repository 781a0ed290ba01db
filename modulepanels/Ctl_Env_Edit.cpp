#include "modulepanels/Ctl_Env_Edit.h"

#include <algorithm>
#include <cmath>

#include "engine/ug_base.h"
#include "modules/signal/ug_envelope_ms.h"
#include "platform/Text.h"
#include "platform/archive/CArchive.h"

TL_IMPLEMENT_SERIAL(Ctl_Env_Edit, CControl, 1, false)

namespace {

constexpr int32_t kPrograms = 128;

float FiniteOrZero(double v) {
    const float f = static_cast<float>(v);
    return std::isfinite(f) ? f : 0.0f;
}

}  // namespace

Ctl_Env_Edit::Ctl_Env_Edit() : shapes_(kPrograms) {
    SetDatatype(kDatatypeText);
}

Ctl_Env_Edit::Ctl_Env_Edit(Module_Info* type) : CControl(type), shapes_(kPrograms) {
    SetDatatype(kDatatypeText);
    NotifyValueChanged(false);
}

void Ctl_Env_Edit::Serialize(CArchive& ar) {
    CUG::Serialize(ar);
    if (ar.GetFileVersion() >= 111000) {
        DocRect r;
        ar.ReadRect(r);
        SetViewRect(view_kind::panel, r);
    }
    std::u16string& text = ProgramText();
    if (text.empty()) text = kDefaultShape;
    RebuildFromText(text);
}

std::u16string& Ctl_Env_Edit::ProgramText() {
    const int32_t program = GetCurrentPatch();
    return shapes_[static_cast<std::size_t>(std::clamp(program, 0, kPrograms - 1))];
}

void Ctl_Env_Edit::SetValueFromText(int32_t, const std::u16string& text) {
    ProgramText() = text;
    NotifyValueChanged(false);
}

void Ctl_Env_Edit::GetValueText(std::u16string& out, int32_t) {
    out = ProgramText();
}

void Ctl_Env_Edit::NotifyValueChanged(bool flag) {
    std::u16string& text = ProgramText();
    // An empty program takes the default shape, and keeps it.
    if (text.empty()) text = kDefaultShape;
    RebuildFromText(text);
    CControl::NotifyValueChanged(flag);
    CDocOb::Notify(doc_notify::program_changed, 0);
}

void Ctl_Env_Edit::RebuildFromText(const std::u16string& text) {
    if (text.empty()) return;
    points_ = ParseShape(text, &sustain_index_);
    // A changed shape reaches a running module at once.
    if (GetDspObject() != nullptr) SendSegmentTable();
}

std::vector<env_breakpoint> Ctl_Env_Edit::ParseShape(std::u16string_view text, int32_t* sustain_index) {
    std::vector<env_breakpoint> points;
    int32_t sustain = -1;
    while (!text.empty() && points.size() < kMaxBreakpoints) {
        // "S" in front of a pair marks that point as the sustain point.
        const bool sustain_mark = text.front() == u'S';
        const std::size_t close = text.find(u')');
        if (close == std::u16string_view::npos || close == 0) break;
        // The pair is what lies between "(" and ")"; a missing "(" or "," leaves an empty
        // number, which reads as 0.
        const std::size_t open = text.find(u'(');
        const std::size_t from = open != std::u16string_view::npos && open < close ? open + 1 : 0;
        const std::u16string_view pair = text.substr(from, close - from);
        const std::size_t comma = pair.find(u',');
        const std::u16string_view time = comma != std::u16string_view::npos ? pair.substr(0, comma) : pair;
        const std::u16string_view level =
            comma != std::u16string_view::npos ? pair.substr(comma + 1) : std::u16string_view();
        points.push_back(
            {FiniteOrZero(platform::parse_double(time)), FiniteOrZero(platform::parse_double(level))});
        text.remove_prefix(close + 1);
        if (sustain_mark) sustain = static_cast<int32_t>(points.size()) - 1;
    }
    if (sustain_index != nullptr) *sustain_index = sustain;
    return points;
}

std::vector<env_segment> Ctl_Env_Edit::BuildSegments(const std::vector<env_breakpoint>& points,
                                                     int32_t sustain_index) {
    std::vector<env_segment> records;
    records.reserve(points.size());
    float previous_time = 0.0f;
    float previous_level = 0.0f;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const env_breakpoint& p = points[i];
        const float dt = std::max(std::fabs(p.time - previous_time), 0.0001f);
        env_segment s;
        s.level = p.level;
        s.rate = std::fabs(p.level - previous_level) / dt;
        if (i + 1 == points.size())
            s.type = env_segment_table::kEnd;
        else if (static_cast<int32_t>(i) == sustain_index)
            s.type = env_segment_table::kSustain;
        records.push_back(s);
        previous_time = p.time;
        previous_level = p.level;
    }
    return records;
}

void Ctl_Env_Edit::SendSegmentTable() {
    holder_.Publish(BuildSegments(points_, sustain_index_));
    // Only after the table is complete and published.
    PostToDspClones(ug_envelope_ms::kTableChanged, 0);
}

ug_base* Ctl_Env_Edit::CreateDspObject() {
    ug_base* dsp = CUG::CreateDspObject();
    if (auto* envelope = dynamic_cast<ug_envelope_ms*>(dsp)) {
        envelope->SetTableHolder(&holder_);
        SendSegmentTable();
    }
    return dsp;
}
