#include "modules/signal/ug_wave_shaper.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "engine/LookupTable.h"
#include "engine/TlAudioMaster.h"
#include "engine/UPlug.h"
#include "modules/signal/Evaluator.h"
#include "platform/Text.h"
#include "platform/vst2/AEffect.h"
#include "registry/pin_list_helpers.h"

namespace {

constexpr int32_t kLast = 512;  // entry of the input +5 V

// A number of a point text: the leading decimal part after blanks and one sign, 0 when there
// is none or it is not finite. Runs on the audio thread: no allocation, no locale.
float PointNumber(std::u16string_view text) {
    while (!text.empty() && (text.front() == u' ' || text.front() == u'\t')) text.remove_prefix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == u'+' || text.front() == u'-')) {
        negative = text.front() == u'-';
        text.remove_prefix(1);
    }
    char narrow[32] = {};
    std::size_t n = 0;
    for (; n < text.size() && n < sizeof narrow; ++n) {
        const char16_t u = text[n];
        if (!((u >= u'0' && u <= u'9') || u == u'.' || u == u'e' || u == u'E' || u == u'+' || u == u'-')) break;
        narrow[n] = static_cast<char>(u);
    }
    double v = 0.0;
    if (std::from_chars(narrow, narrow + n, v).ec != std::errc()) return 0.0f;
    const float f = static_cast<float>(negative ? -v : v);
    return std::isfinite(f) ? f : 0.0f;
}

}  // namespace

ug_wave_shaper::ug_wave_shaper() = default;
ug_wave_shaper::~ug_wave_shaper() = default;

ug_base* ug_wave_shaper::CreateInstance() {
    return new ug_wave_shaper();
}

void ug_wave_shaper::ListPins(std::vector<InterfaceObject*>& d, const char16_t* default_shape) {
    module_pins::audio(d, &input, u"Signal In", DR_IN, u"0", u"", 0x1);
    module_pins::audio(d, &output, u"Signal Out", DR_OUT, u"", u"", 0x0);
    module_pins::value(d, &ignore_program_change, u"Ignore Program Change", DR_IN, DT_BOOL, u"0", u"", 0x40100,
                       u"Prevents this control responding to patch changes from 'Patch Select' module");
    // Flag 0x8000: an output of the panel's document, an input here.
    module_pins::value(d, &curve_text, kShapePin, DR_OUT, DT_TEXT, default_shape, u"", 0x8500);
}

void ug_wave_shaper::ListInterface(std::vector<InterfaceObject*>& d) {
    ListPins(d, kDefaultPoints);
}

void ug_wave_shaper::FetchCurveTable() {
    // One table per module of the project: named after the document object of the clone
    // master (or, for a module built without a document, after the clone master itself).
    const ug_base* master_module = GetCloneMaster();
    const void* identity = master_module->document_object != nullptr
                               ? static_cast<const void*>(master_module->document_object)
                               : static_cast<const void*>(master_module);
    char name[64];
    std::snprintf(name, sizeof name, "ug_wave_shaper Curve %llx",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(identity)));
    GetSharedFloatTable(platform::ansi_to_utf16(name), curve_table, -1);
    if (!curve_table->built) {
        curve_table->SetSize(kTableSize);
        // Zeroed, so that nothing reads an undefined value before the first curve arrives.
        std::fill_n(curve_table->values.get(), kTableSize, 0.0f);
        curve_table->built = true;
    }
    curve_values = curve_table->values.get();
}

void ug_wave_shaper::Open() {
    if (const formula_table_builder::build_fn build = OffThreadBuild()) {
        auto* master_shaper = static_cast<ug_wave_shaper*>(GetCloneMaster());
        if (master_shaper->builder_ == nullptr) master_shaper->builder_ = std::make_shared<formula_table_builder>(build);
        builder_ = master_shaper->builder_;
        ug_base::Open();
        // The text the plug holds when the graph is built makes the curve here, once for all
        // clones; later texts arrive as value events and are built off the audio thread.
        if (!curve_text.empty()) builder_->BuildNow(curve_text);
        awaiting_curve_ = false;
        SetProcessRoutine(&ug_base::SleepWhenIdle);
        return;
    }
    FetchCurveTable();
    ug_base::Open();
    auto* master_shaper = static_cast<ug_wave_shaper*>(GetCloneMaster());
    if (master_shaper != this && master_shaper->curve_table != nullptr) {
        curve_table = master_shaper->curve_table;
        curve_values = master_shaper->curve_values;
    }
    // A shape text the plug already holds when the graph is built (the document's value) makes
    // the curve at once; later texts arrive as value events.
    if (!curve_text.empty()) BuildCurveTable(curve_values);
    SetProcessRoutine(&ug_base::SleepWhenIdle);
}

std::array<ug_wave_shaper::curve_point, ug_wave_shaper::kCurvePoints> ug_wave_shaper::ParseCurvePoints(
    std::u16string_view text) {
    std::array<curve_point, kCurvePoints> points{};
    for (curve_point& p : points) {
        const std::size_t open = text.find(u'(');
        if (open == std::u16string_view::npos) break;
        const std::size_t close = text.find(u')', open);
        if (close == std::u16string_view::npos) break;
        const std::u16string_view pair = text.substr(open + 1, close - open - 1);
        const std::size_t comma = pair.find(u',');
        const float x = PointNumber(pair.substr(0, comma));
        const float y = comma == std::u16string_view::npos ? 0.0f : PointNumber(pair.substr(comma + 1));
        p.x = (x + 5.0f) * 10.0f;
        p.y = (5.0f - y) * 10.0f;
        text.remove_prefix(close + 1);
    }
    return points;
}

void ug_wave_shaper::BuildTableFromPoints(const std::array<curve_point, kCurvePoints>& points, float* table) {
    std::fill_n(table, kTableSize, 0.0f);
    const float c = 0.01f;
    float q = 0.0f;  // table position of the segment's first point
    int32_t i = 0;   // next entry to write
    for (int32_t k = 0; k + 1 < kCurvePoints; ++k) {
        const curve_point& from = points[static_cast<std::size_t>(k)];
        const curve_point& to = points[static_cast<std::size_t>(k + 1)];
        const float t = static_cast<float>(to.x * 512.0 * c);
        // Positions below 0 (or not numbers) write nothing; beyond the table stop at its end.
        const int32_t end = t > 0.0f ? static_cast<int32_t>(std::min(t, static_cast<float>(kLast))) : 0;
        if (i < end) {
            // The slope is measured from the segment's first index to t (not from q).
            const float slope = static_cast<float>((to.y - from.y) * c / static_cast<float>(i - t));
            const float offset = static_cast<float>(0.5 - from.y * c - slope * q);
            for (; i < end; ++i) table[i] = static_cast<float>(i * slope + offset);
        }
        q = t;
    }
    table[kLast] = static_cast<float>(2.0 * table[kLast - 1] - table[kLast - 2]);
    table[kLast + 1] = table[kLast];
}

void ug_wave_shaper::BuildCurveTable(float* table) const {
    BuildTableFromPoints(ParseCurvePoints(curve_text), table);
}

void ug_wave_shaper::ProcessShape(int32_t start, int32_t count) {
    const float* in = input + start;
    float* out = output + start;
    const float* table = CurveValues();
    for (int32_t s = 0; s < count; ++s) {
        const float p = (in[s] + 0.5f) * 512.0f;
        // Below the table (and NaN) reads entry 0, above it entry 512, without a fraction.
        const bool inside = p > 0.0f && p < static_cast<float>(kLast);
        const int32_t k = inside ? static_cast<int32_t>(p) : (p >= static_cast<float>(kLast) ? kLast : 0);
        const float f = inside ? p - static_cast<float>(k) : 0.0f;
        out[s] = table[k] + f * (table[k + 1] - table[k]);
    }
}

void ug_wave_shaper::ProcessShapeStatic(int32_t start, int32_t count) {
    ProcessShape(start, count);
    sleep_countdown -= count;
    if (sleep_countdown <= 0) SetProcessRoutine(&ug_base::SleepWhenIdle);
}

void ug_wave_shaper::ProcessAwaitingCurve(int32_t start, int32_t count) {
    const bool ready = builder_->Has(wanted_generation_);
    ProcessShape(start, count);
    if (!ready) return;
    awaiting_curve_ = false;
    UseNewCurve(clock);
}

void ug_wave_shaper::UseNewCurve(int64_t time) {
    if (GetPlug(PN_IN)->state == ST_RUN) {
        SetProcessRoutine(&ug_wave_shaper::ProcessShape);
    } else {
        ResetSleepCountdown();
        SetProcessRoutine(&ug_wave_shaper::ProcessShapeStatic);
        // A static output is sent again through the new curve.
        GetPlug(PN_OUT)->SetState(time, ST_STATIC);
    }
}

void ug_wave_shaper::OnPlugStateChange(int64_t time, UPlug* plug, int32_t state) {
    if (curve_values == nullptr && builder_ == nullptr) return;  // not opened
    if (plug->index == PN_SHAPE) {
        if (builder_ != nullptr && HostRendersOffline()) {
            // Outside real time nobody waits for this block but the render: the curve is built
            // here, so a new formula (a state the host loaded, say) plays from this sample on
            // rather than after as many blocks as the builder's thread takes milliseconds.
            builder_->BuildNow(curve_text);
            awaiting_curve_ = false;
            UseNewCurve(clock);
            return;
        }
        if (builder_ != nullptr) {
            wanted_generation_ = builder_->Request(curve_text);
            if (!builder_->Has(wanted_generation_)) {
                // The old curve plays on until the builder's thread is done.
                awaiting_curve_ = true;
                SetProcessRoutine(&ug_wave_shaper::ProcessAwaitingCurve);
                return;
            }
            awaiting_curve_ = false;
        } else {
            BuildCurveTable(curve_values);
        }
        UseNewCurve(clock);
    } else if (plug->index == PN_IN) {
        if (awaiting_curve_) {
            GetPlug(PN_OUT)->SetState(time, state);
            return;
        }
        if (state == ST_RUN) {
            SetProcessRoutine(&ug_wave_shaper::ProcessShape);
        } else {
            ResetSleepCountdown();
            SetProcessRoutine(&ug_wave_shaper::ProcessShapeStatic);
        }
        GetPlug(PN_OUT)->SetState(time, state);
    }
}

// ---------------------------------------------------------------------------------------------

ug_base* ug_wave_shaper2::CreateInstance() {
    return new ug_wave_shaper2();
}

void ug_wave_shaper2::ListInterface(std::vector<InterfaceObject*>& d) {
    ListPins(d, kDefaultFormula);
}

void ug_wave_shaper2::BuildTableFromFormula(std::u16string_view formula, float* table) {
    constexpr float kLargest = 1e30f;
    for (int32_t i = 0; i <= kLast; ++i) {
        const float x = static_cast<float>((i * 0.001953125 - 0.5) * 10.0);
        const float y = static_cast<float>(EvaluateFormulaAt(formula, x) * 0.1);
        // A point where the formula is infinite ("log(0)", "0^-1", an overflow) is no
        // number either: 0, so the output never becomes infinite or NaN through the table.
        table[i] = std::isfinite(y) ? std::clamp(y, -kLargest, kLargest) : 0.0f;
    }
    table[kLast + 1] = table[kLast];
}

void ug_wave_shaper2::BuildCurveTable(float* table) const {
    BuildTableFromFormula(curve_text, table);
}
