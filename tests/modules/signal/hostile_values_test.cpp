// NaN, infinities and huge values on the inputs of the filters and of the modules that sit
// between a control value and the sound ("ADSR", "VCA", "Delay", "Phase Dist Osc"): the output
// stays finite throughout (a filter's signal input: but for the rest of a block that held a
// non-finite sample), and once the value is gone the module plays its normal signal again, at
// the level of a render that never saw it.
//
// Each input under test gets the hostile value three ways: as one sample of a stream, as a
// stream that holds it for a stretch, and as a static value for a stretch; each time the input
// then goes back to what it had in the plain render.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "modules/signal/ug_adsr.h"
#include "modules/signal/ug_delay.h"
#include "modules/signal/ug_filter_1pole.h"
#include "modules/signal/ug_filter_allpass.h"
#include "modules/signal/ug_filter_biquad.h"
#include "modules/signal/ug_filter_eq_parametric.h"
#include "modules/signal/ug_filter_sv.h"
#include "modules/signal/ug_oscillator_pd.h"
#include "modules/signal/ug_vca.h"
#include "support/TestGraph.h"

namespace {

constexpr int32_t kBlock = 64;
constexpr int64_t kHostileFrom = 1000;  // the hostile value arrives here
constexpr int64_t kHostileTo = 3000;    // and a stretch of it ends here
// The level is compared from here: late enough for a stable filter or a delay line with
// feedback to have let a single 1e30 sample die away (tens of orders of magnitude).
constexpr int64_t kJudgeFrom = 46000;
constexpr int64_t kLength = 782 * kBlock;

// What an input gets in the plain render: a stream (a function of time) or a static value.
struct input_plan {
    int32_t pin;
    bool streams;
    std::function<float(int64_t)> normal;
};

input_plan StaticInput(int32_t pin, float v) {
    return {pin, false, [v](int64_t) { return v; }};
}

input_plan SineInput(int32_t pin, float centre, float depth, float step) {
    return {pin, true, [=](int64_t t) { return centre + depth * std::sin(step * static_cast<float>(t)); }};
}

struct module_case {
    const char* what;
    std::function<ug_base*(TestGraph&)> make;  // adds the module and sets its value pins
    int32_t output;
    std::vector<input_plan> inputs;
    std::vector<int32_t> hostile;  // the inputs that get the hostile value, one at a time
    // A filter's signal input: a non-finite sample there may spoil the rest of its block (the
    // recursions carry it to the block's end, where the states are cleared). -1: none.
    int32_t spoils_block = -1;
};

enum class delivery { one_sample, streamed_stretch, static_stretch };

const char* Name(delivery d) {
    switch (d) {
        case delivery::one_sample:
            return "one sample";
        case delivery::streamed_stretch:
            return "streamed stretch";
        default:
            return "static stretch";
    }
}

// Renders the case; `bad_pin` (or -1 for the plain render) gets `bad` as `how` says.
std::vector<float> Render(const module_case& c, int32_t bad_pin, float bad, delivery how) {
    TestGraph g(kBlock);
    ug_base* m = c.make(g);
    for (const input_plan& in : c.inputs) {
        auto normal = in.normal;
        if (in.pin != bad_pin) {
            if (in.streams)
                g.Stream(m, in.pin, normal);
            else
                g.Static(m, in.pin, normal(0));
            continue;
        }
        switch (how) {
            case delivery::one_sample:
                g.Stream(m, in.pin, [=](int64_t t) { return t == kHostileFrom ? bad : normal(t); });
                break;
            case delivery::streamed_stretch:
                g.Stream(m, in.pin,
                         [=](int64_t t) { return t >= kHostileFrom && t < kHostileTo ? bad : normal(t); });
                break;
            case delivery::static_stretch: {
                test_source* s = g.Static(m, in.pin, bad);
                if (in.streams)
                    s->StreamAt(kHostileTo, normal);
                else
                    s->StaticAt(kHostileTo, normal(0));
                break;
            }
        }
    }
    test_sink* sink = g.Sink(m, c.output);
    g.Start();
    g.Run(static_cast<int32_t>(kLength / kBlock));
    return sink->samples;
}

double Rms(const std::vector<float>& v, int64_t from) {
    double sum = 0.0;
    for (size_t i = static_cast<size_t>(from); i < v.size(); ++i) sum += static_cast<double>(v[i]) * v[i];
    return std::sqrt(sum / static_cast<double>(v.size() - static_cast<size_t>(from)));
}

std::vector<module_case> Cases() {
    using lp = ug_filter_1pole;
    using ap = ug_filter_allpass;
    using moog = ug_filter_biquad;
    using eq = ug_filter_eq_parametric;
    using sv = ug_filter_sv;
    const auto signal = [](int32_t pin) { return SineInput(pin, 0.0f, 0.3f, 0.05f); };
    const auto add = [](auto make) { return [make](TestGraph& g) -> ug_base* { return g.Add(make()); }; };
    return {
        {"1 Pole LP", add([] { return new ug_filter_1pole(); }), lp::PN_OUT,
         {signal(lp::PN_SIGNAL), StaticInput(lp::PN_PITCH, 0.6f)},
         {lp::PN_SIGNAL, lp::PN_PITCH},
         lp::PN_SIGNAL},
        {"1 Pole HP", add([] { return new ug_filter_1pole_hp(); }), lp::PN_OUT,
         {signal(lp::PN_SIGNAL), SineInput(lp::PN_PITCH, 0.5f, 0.05f, 0.001f)},
         {lp::PN_SIGNAL, lp::PN_PITCH},
         lp::PN_SIGNAL},
        {"All Pass", add([] { return new ug_filter_allpass(); }), ap::PN_OUT,
         {signal(ap::PN_SIGNAL), StaticInput(ap::PN_PITCH, 0.5f), StaticInput(ap::PN_RESONANCE, 0.3f)},
         {ap::PN_SIGNAL, ap::PN_PITCH, ap::PN_RESONANCE}, ap::PN_SIGNAL},
        {"Moog Filter", add([] { return new ug_filter_biquad(); }), moog::PN_OUT,
         {signal(moog::PN_SIGNAL), StaticInput(moog::PN_PITCH, 0.6f), StaticInput(moog::PN_RESONANCE, 0.3f)},
         {moog::PN_SIGNAL, moog::PN_PITCH, moog::PN_RESONANCE}, moog::PN_SIGNAL},
        {"Moog Filter, streaming pitch", add([] { return new ug_filter_biquad(); }), moog::PN_OUT,
         {signal(moog::PN_SIGNAL), SineInput(moog::PN_PITCH, 0.6f, 0.05f, 0.001f),
          StaticInput(moog::PN_RESONANCE, 0.3f)},
         {moog::PN_SIGNAL, moog::PN_PITCH, moog::PN_RESONANCE}, moog::PN_SIGNAL},
        {"Parametric EQ", add([] { return new ug_filter_eq_parametric(); }), eq::PN_OUT,
         {signal(eq::PN_SIGNAL), StaticInput(eq::PN_PITCH, 0.5f), StaticInput(eq::PN_RESONANCE, 0.1f),
          StaticInput(eq::PN_BOOST, 0.3f)},
         {eq::PN_SIGNAL, eq::PN_PITCH, eq::PN_RESONANCE, eq::PN_BOOST}, eq::PN_SIGNAL},
        {"SV Filter, band pass", add([] { return new ug_filter_sv(); }), sv::PN_BAND,
         {signal(sv::PN_SIGNAL), StaticInput(sv::PN_PITCH, 0.5f), StaticInput(sv::PN_RESONANCE, 0.5f)},
         {sv::PN_SIGNAL, sv::PN_PITCH, sv::PN_RESONANCE}, sv::PN_SIGNAL},
        {"SV Filter, low pass alone", add([] { return new ug_filter_sv(); }), sv::PN_LOW,
         {signal(sv::PN_SIGNAL), SineInput(sv::PN_PITCH, 0.5f, 0.05f, 0.001f),
          StaticInput(sv::PN_RESONANCE, 0.5f)},
         {sv::PN_SIGNAL, sv::PN_PITCH, sv::PN_RESONANCE}, sv::PN_SIGNAL},
        {"ADSR", add([] { return new ug_adsr(); }), ug_adsr::PN_OUT,
         {StaticInput(ug_adsr::PN_GATE, 1.0f), StaticInput(ug_adsr::PN_ATTACK, 0.0f),
          StaticInput(ug_adsr::PN_DECAY, 0.0f), StaticInput(ug_adsr::PN_SUSTAIN, 0.7f),
          StaticInput(ug_adsr::PN_RELEASE, 0.4f), StaticInput(ug_adsr::PN_OVERALL, 0.8f)},
         {ug_adsr::PN_ATTACK, ug_adsr::PN_SUSTAIN, ug_adsr::PN_OVERALL}},
        {"ADSR, streaming level", add([] { return new ug_adsr(); }), ug_adsr::PN_OUT,
         {StaticInput(ug_adsr::PN_GATE, 1.0f), StaticInput(ug_adsr::PN_ATTACK, 0.0f),
          StaticInput(ug_adsr::PN_DECAY, 0.0f), SineInput(ug_adsr::PN_SUSTAIN, 0.6f, 0.1f, 0.01f),
          StaticInput(ug_adsr::PN_RELEASE, 0.4f), SineInput(ug_adsr::PN_OVERALL, 0.7f, 0.1f, 0.003f)},
         {ug_adsr::PN_SUSTAIN, ug_adsr::PN_OVERALL}},
        {"VCA, exponential", add([] { return new ug_vca(); }), ug_vca::PN_OUT,
         {signal(ug_vca::PN_SIGNAL), StaticInput(ug_vca::PN_VOLUME, 0.8f)}, {ug_vca::PN_VOLUME}},
        {"VCA, linear",
         [](TestGraph& g) -> ug_base* {
             auto* m = g.Add(new ug_vca());
             m->GetPlug(ug_vca::PN_CURVE)->EnumValue() = ug_vca::CURVE_LINEAR;
             return m;
         },
         ug_vca::PN_OUT, {signal(ug_vca::PN_SIGNAL), SineInput(ug_vca::PN_VOLUME, 0.7f, 0.1f, 0.003f)},
         {ug_vca::PN_VOLUME}},
        {"Delay",
         [](TestGraph& g) -> ug_base* {
             auto* m = g.Add(new ug_delay());
             g.SetPin(m, ug_delay::PN_TIME, 0, 0.01f);
             return m;
         },
         ug_delay::PN_OUT,
         {signal(ug_delay::PN_IN), StaticInput(ug_delay::PN_MOD, 0.5f),
          StaticInput(ug_delay::PN_FEEDBACK, 0.3f)},
         {ug_delay::PN_IN, ug_delay::PN_MOD, ug_delay::PN_FEEDBACK}},
        {"Phase Dist Osc", add([] { return new ug_oscillator_pd(); }), ug_oscillator_pd::PN_OUT,
         {StaticInput(ug_oscillator_pd::PN_PITCH, 0.5f), StaticInput(ug_oscillator_pd::PN_DEPTH, 0.5f)},
         {ug_oscillator_pd::PN_PITCH, ug_oscillator_pd::PN_DEPTH}},
        {"Phase Dist Osc, streaming pitch", add([] { return new ug_oscillator_pd(); }),
         ug_oscillator_pd::PN_OUT,
         {SineInput(ug_oscillator_pd::PN_PITCH, 0.5f, 0.01f, 0.001f),
          StaticInput(ug_oscillator_pd::PN_DEPTH, 0.5f)},
         {ug_oscillator_pd::PN_PITCH}},
    };
}

TEST(HostileValues, OutputStaysFiniteAndTheNormalSignalComesBack) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), kInf, -kInf, 1e30f};
    const delivery ways[] = {delivery::one_sample, delivery::streamed_stretch, delivery::static_stretch};
    for (const module_case& c : Cases()) {
        const double plain = Rms(Render(c, -1, 0.0f, delivery::one_sample), kJudgeFrom);
        ASSERT_GT(plain, 0.01) << c.what;  // the plain render plays
        for (const int32_t pin : c.hostile) {
            for (const float b : bad) {
                for (const delivery how : ways) {
                    const std::string label = std::string(c.what) + ", pin " + std::to_string(pin) + ", " +
                                              std::to_string(b) + ", " + Name(how);
                    const std::vector<float> out = Render(c, pin, b, how);
                    ASSERT_EQ(out.size(), static_cast<size_t>(kLength)) << label;
                    // The blocks that may be spoilt: from the first hostile sample to the end of
                    // the block of the last one.
                    int64_t spoilt_from = kLength, spoilt_to = kLength;
                    if (pin == c.spoils_block && !std::isfinite(b)) {
                        spoilt_from = how == delivery::static_stretch ? 0 : kHostileFrom;
                        const int64_t last = how == delivery::one_sample ? kHostileFrom : kHostileTo - 1;
                        spoilt_to = (last / kBlock + 1) * kBlock;
                    }
                    bool finite = true;
                    for (size_t i = 0; i < out.size() && finite; ++i) {
                        const auto t = static_cast<int64_t>(i);
                        if (t >= spoilt_from && t < spoilt_to) continue;
                        if (!std::isfinite(out[i])) {
                            ADD_FAILURE() << label << ": " << out[i] << " at " << i;
                            finite = false;
                        }
                    }
                    if (!finite) continue;
                    const double level = Rms(out, kJudgeFrom);
                    EXPECT_NEAR(level / plain, 1.0, 0.1) << label << ": " << level << " against " << plain;
                }
            }
        }
    }
}

}  // namespace
