// Every registered module type rendered through the real plug-in with hostile values on its
// inputs (0, negative, huge, NaN, infinite): every render must end in bounded time with finite
// output.
//
// For each value, projects hold one module of every registered type (but the few left out
// below), each audio output going to the plug-in's output. Per value:
// - judged: every audio input listens to the plug-in's input, which carries the value for its
//   first stretch and then a plain signal (between 2 and 4 V, never 0); the other inputs keep
//   their defaults. The plug-in's output must be finite throughout: it sends silence in place
//   of a NaN or infinite sample. (Whether a module itself recovers is tested module by module.)
// - timed: two modules of every type. One as above, but with every other number input
//   (float, int, list, bool) holding the value as its text for the whole render; the other
//   with every input, audio ones too, holding the value. Only the time is judged (a module
//   that sends a value input on, such as "Comparator"'s "Hi Out Val", sends a NaN on).
// The host runs at 8 kHz with blocks of 64, where periods derived from the sample rate are
// shortest. When a project fails, each of its types is rendered alone to name the culprits.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "hosting/HostedVstPlugin.h"
#include "platform/Text.h"
#include "registry/InterfaceObject.h"
#include "registry/ModuleFactory.h"
#include "registry/Module_Info.h"
#include "support/HangGuard.h"
#include "support/QuietHost.h"
#include "support/TempDir.h"
#include "support/ToolRunner.h"
#include "support/WavFiles.h"

#if defined(TL_RUNTIME_SO) && defined(TL_BUNDLE_TOOL) && defined(TL_HOST_TOOL) && defined(TL_PROJECT_TOOL)

namespace {

namespace fs = std::filesystem;

// Types left out of the projects.
const std::set<std::string> kLeftOut = {
    "Container",     // described as a container, not as a module
    "VoiceMonitor",  // the voice allocator inserts it into a voice; outside one its lines loop
};

constexpr int kRate = 8000;
constexpr int kHostileSamples = 2000;  // the streaming input's hostile stretch
constexpr int kSettleSamples = 2000;   // then the plain signal this long before the output is judged
constexpr int kJudgedSamples = 2000;
constexpr int kTimeLimitSeconds = 30;  // per render; a normal one takes well under a second

struct hostile_value {
    const char* name;
    const char* text;       // as a pin value text (volts on audio pins)
    const char* list_text;  // on list (16-bit) and integer pins
    const char* int_text;
    float sample;  // on the plug-in's input (10 V = 1.0)
};

// A huge list index is the largest 16-bit one: a rate list of a meter then asks for 32767
// ticks a second, above the 8 kHz the host runs at.
const hostile_value kValues[] = {
    {"zero", "0", "0", "0", 0.0f},
    {"negative", "-7", "-7", "-7", -0.7f},
    {"huge", "1e30", "32767", "2147483647", 1e30f},
    {"nan", "nan", "nan", "nan", std::nanf("")},
    {"inf", "inf", "inf", "inf", HUGE_VALF},
};

void PrintTo(const hostile_value& v, std::ostream* os) { *os << v.name; }

std::string Escaped(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

enum class run { judged, streaming, all_static, timed };

// One module of `type` with id `id`: its pin values and the lines from and to the IO module.
void DescribeModule(const std::string& id, const std::u16string& type, const hostile_value& v, run mode,
                    std::string& modules, std::string& lines) {
    const Module_Info* info = ModuleFactory::Instance().FindModule(type);
    std::string pins;
    // Every value is the same hostile text: a plain pin name, given once, sets every pin of
    // that name (a description may not give a key twice).
    std::set<std::string> named;
    for (const auto& [pin_id, pin] : info->DspPins()) {
        if (!pin || (pin->GetFlags() & (pin_flags::private_ | pin_flags::guiPin)) != 0) continue;
        const std::string name = Escaped(platform::utf16_to_utf8(pin->GetName()));
        const int32_t dt = pin->GetDatatype();
        const std::string end = "\"" + id + ":" + name + "\"";
        if (pin->GetDirection() == DR_OUT) {
            if (dt == DT_AUDIO)
                lines += (lines.empty() ? "" : ",\n") + ("{\"from\": " + end + ", \"to\": \"io:Out\"}");
            continue;
        }
        const bool number =
            dt == DT_FLOAT || dt == DT_DOUBLE || dt == DT_INT || dt == DT_ENUM || dt == DT_BOOL;
        if (dt == DT_AUDIO && mode != run::all_static) {
            lines += (lines.empty() ? "" : ",\n") + ("{\"from\": \"io:In\", \"to\": " + end + "}");
        } else if (dt == DT_AUDIO || (number && mode != run::judged)) {
            const char* text = dt == DT_ENUM ? v.list_text : dt == DT_INT ? v.int_text : v.text;
            if (!named.insert(name).second) continue;
            pins += (pins.empty() ? "" : ", ") + ("\"" + name + "\": \"" + text + "\"");
        }
    }
    modules += (modules.empty() ? "" : ",\n") +
               ("{\"id\": \"" + id + "\", \"type\": \"" + Escaped(platform::utf16_to_utf8(type)) +
                "\", \"pins\": {" + pins + "}}");
}

std::string Describe(const std::vector<std::u16string>& types, const hostile_value& v, run mode) {
    std::string modules, lines;
    for (size_t i = 0; i < types.size(); ++i) {
        if (mode == run::timed) {
            DescribeModule("s" + std::to_string(i), types[i], v, run::streaming, modules, lines);
            DescribeModule("t" + std::to_string(i), types[i], v, run::all_static, modules, lines);
        } else {
            DescribeModule("m" + std::to_string(i), types[i], v, mode, modules, lines);
        }
    }
    // Beside the modules under test: a pass-through, so that the plug-in always has an input
    // and an output, and a tone on a second output, which shows that the project plays.
    modules +=
        (modules.empty() ? "" : ",\n") +
        std::string(
            "{\"id\": \"pass\", \"type\": \"Level Adj\"}, {\"id\": \"probe\", \"type\": \"1 KHz Tone\"}");
    lines += (lines.empty() ? "" : ",\n") + std::string(
                                                "{\"from\": \"io:In\", \"to\": \"pass:Input 1\"}, {\"from\": "
                                                "\"pass:Output\", \"to\": \"io:Out\"},\n"
                                                "{\"from\": \"probe:Signal Out\", \"to\": \"io:Probe\"}");
    // List and number inputs hold the hostile text: their values are not checked.
    return "{\"settings\": {\"unique_id\": \"TLhr\", \"unchecked_list_values\": true,\n"
           "\"unchecked_number_values\": true},\n\"main\": {\"name\": \"Hostile\", \"inputs\": "
           "[\"In\"], "
           "\"outputs\": [\"Out\", \"Probe\"],\n\"modules\": [\n" +
           modules + "],\n\"lines\": [\n" + lines + "]}}";
}

// The module types of the plug-in's own registry, as the project tool lists them (this test
// process may have registered types of its own); their pins come from the same built-in
// registration in this process.
std::vector<std::u16string> TypesUnderTest(const fs::path& dir) {
    const fs::path list = dir / "types.txt";
    EXPECT_EQ(tl_test::RunCommand(std::string(TL_PROJECT_TOOL) + " types", list), 0);
    std::vector<std::u16string> types;
    std::ifstream in(list);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == ' ' || kLeftOut.count(line) != 0) continue;
        const std::u16string id = platform::utf8_to_utf16(line);
        if (ModuleFactory::Instance().FindModule(id) != nullptr) types.push_back(id);
    }
    return types;
}

struct render_result {
    bool finished = false;  // the host ended by itself within the limit, without a fault
    bool finite = false;    // the judged stretch of the output is finite
    std::string what;
};

render_result Render(const fs::path& dir, const std::string& name, const std::vector<std::u16string>& types,
                     const hostile_value& v, run mode) {
    render_result r;
    const fs::path json = dir / (name + ".json");
    const fs::path plugin = dir / (name + ".so");
    const fs::path out = dir / (name + ".wav");
    {
        std::ofstream f(json);
        f << Describe(types, v, mode);
    }
    if (tl_test::RunBundle(TL_BUNDLE_TOOL, json, plugin, TL_RUNTIME_SO) != 0) {
        r.what = "the bundle tool refused the project";
        return r;
    }
    const int status = tl_test::RunCommand("timeout -s KILL " + std::to_string(kTimeLimitSeconds) + " " +
                                           TL_HOST_TOOL + " render " + plugin.string() + " --in " +
                                           (dir / (std::string("in-") + v.name + ".wav")).string() +
                                           " --out " + out.string() + " --rate " + std::to_string(kRate) +
                                           " --block 64 2>" + (dir / (name + ".err")).string());
    // Each plug-in is a copy of the runtime: a failing run renders hundreds of them, one type at
    // a time, so none is kept once it has played.
    std::error_code ignored;
    fs::remove(plugin, ignored);
    if (status != 0) {
        r.what = "the render did not end by itself within " + std::to_string(kTimeLimitSeconds) +
                 " s or failed (status " + std::to_string(status) + ")";
        return r;
    }
    r.finished = true;
    const std::vector<float> got = tl_test::ReadFloatWavChannel(out, 0, 2);
    const std::vector<float> probe = tl_test::ReadFloatWavChannel(out, 1, 2);
    if (got.size() < static_cast<size_t>(kHostileSamples + kSettleSamples + kJudgedSamples)) {
        r.what = "the output is too short";
        return r;
    }
    // A project that did not load renders silence, which would pass for finite output.
    if (std::none_of(probe.end() - kJudgedSamples, probe.end(),
                     [](float x) { return std::fabs(x) > 0.1f; })) {
        r.finished = false;
        std::ifstream err(dir / (name + ".err"));
        r.what = "the project did not play: " + std::string(std::istreambuf_iterator<char>(err), {});
        return r;
    }
    // The plug-in hands the host no NaN or infinity at all, the hostile stretch included.
    r.finite = true;
    for (size_t i = 0; i < got.size(); ++i) {
        if (!std::isfinite(got[i])) {
            r.finite = false;
            r.what = "non-finite output at sample " + std::to_string(i);
            break;
        }
    }
    return r;
}

class HostileRender : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = fs::path(tl_test::ProcessTempDir()) / "hostile";
        fs::create_directories(dir_);
        for (const auto& v : kValues) {
            std::vector<float> in(kHostileSamples + kSettleSamples + kJudgedSamples);
            for (size_t i = 0; i < in.size(); ++i)
                in[i] = static_cast<int>(i) < kHostileSamples
                            ? v.sample
                            : 0.3f + 0.1f * static_cast<float>(std::sin(2.0 * M_PI * 100.0 *
                                                                        static_cast<double>(i) / kRate));
            tl_test::WriteFloatWav(dir_ / (std::string("in-") + v.name + ".wav"), in, 1, kRate);
        }
        types_ = TypesUnderTest(dir_);
    }

    // Renders `types` together; on a fault, each alone, naming those that fail.
    static void Check(const std::vector<std::u16string>& types, const hostile_value& v, run mode,
                      const std::string& label) {
        const bool judge_output = mode == run::judged;
        const std::string name = label + "-" + v.name;
        const render_result all = Render(dir_, name, types, v, mode);
        if (all.finished && (all.finite || !judge_output)) return;
        std::string culprits;
        for (size_t i = 0; i < types.size(); ++i) {
            const render_result one = Render(dir_, name + "-" + std::to_string(i), {types[i]}, v, mode);
            if (one.finished && (one.finite || !judge_output)) continue;
            culprits += "\n  \"" + platform::utf16_to_utf8(types[i]) + "\": " + one.what;
        }
        ADD_FAILURE() << name << ": " << all.what << culprits;
    }

    static fs::path dir_;
    static std::vector<std::u16string> types_;
};
fs::path HostileRender::dir_;
std::vector<std::u16string> HostileRender::types_;

// One test per value and kind of render, so that a parallel test run spreads the renders
// (each of several hundred modules) over its cores.
class HostileRenderOfValue : public HostileRender,
                             public ::testing::WithParamInterface<std::tuple<hostile_value, run>> {};

TEST_P(HostileRenderOfValue, EveryModuleTypeEndsInBoundedTimeWithFiniteOutput) {
    ASSERT_GT(types_.size(), 100u);  // the registry is the built-in one
    const auto& [value, mode] = GetParam();
    Check(types_, value, mode, mode == run::judged ? "judged" : "timed");
}

INSTANTIATE_TEST_SUITE_P(EachValue, HostileRenderOfValue,
                         ::testing::Combine(::testing::ValuesIn(kValues), ::testing::Values(run::judged, run::timed)),
                         [](const ::testing::TestParamInfo<std::tuple<hostile_value, run>>& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == run::judged ? "_judged" : "_timed");
                         });

// A host that sends a sample rate that is no usable number (0, negative, NaN, infinite, or
// below one sample per second) gets the plug-in playing at the last usable rate (44.1 kHz
// before any): a rate of 0 made every period derived from it 0, and the timers re-queued
// themselves at their own instant for ever. Every module type is in the project.
TEST_F(HostileRender, AnUnusableHostSampleRateIsIgnored) {
    const std::string name = "rates";
    {
        std::ofstream f(dir_ / (name + ".json"));
        f << Describe(types_, kValues[0], run::judged);
    }
    ASSERT_EQ(
        tl_test::RunBundle(TL_BUNDLE_TOOL, dir_ / (name + ".json"), dir_ / (name + ".so"), TL_RUNTIME_SO), 0);
    constexpr int kBlock = 64;
    const float kRates[] = {0.0f, -44100.0f, std::nanf(""), HUGE_VALF, 0.5f, 1e30f};
    for (const float rate : kRates) {
        tl_test::QuietHost<44100, kBlock> host;
        HostedVstPlugin plugin{&host};
        ASSERT_EQ(plugin.Load(platform::utf8_to_utf16((dir_ / (name + ".so")).string())), 0);
        plugin.SetSampleRate(rate);
        plugin.SetBlockSize(kBlock);
        ASSERT_EQ(plugin.GetNumInputs(), 1);
        ASSERT_EQ(plugin.GetNumOutputs(), 2);
        std::vector<float> in(kBlock, 0.3f), out(kBlock), probe(kBlock);
        float* ins[] = {in.data()};
        float* outs[] = {out.data(), probe.data()};
        bool finite = true;
        float loudest_probe = 0.0f;
        {
            tl_test::HangGuard guard("blocks at a host sample rate of " + std::to_string(rate),
                                     std::chrono::seconds(30));
            plugin.Resume();
            for (int block = 0; block < 100; ++block) {
                plugin.ProcessReplacing(ins, outs, kBlock);
                for (int i = 0; i < kBlock; ++i) {
                    finite = finite && std::isfinite(out[static_cast<size_t>(i)]);
                    loudest_probe = std::max(loudest_probe, std::fabs(probe[static_cast<size_t>(i)]));
                }
            }
            plugin.Suspend();
        }
        EXPECT_TRUE(finite) << rate;
        EXPECT_GT(loudest_probe, 0.1f) << rate;  // the project plays
        plugin.Unload();
    }
}

}  // namespace

#endif
