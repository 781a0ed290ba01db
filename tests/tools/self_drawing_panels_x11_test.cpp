// The self-drawing panels in a real editor under Xvfb, played as in a host (the host tool's
// real-time audio thread, --out): keys of examples/keyboard-synth.json's keyboard panel,
// pressed and held or clicked in its latch mode, play their pitch; the envelope's first point
// dragged to the right moves the peak of the next note; the analyser's curve stands highest
// at a test tone's frequency in the captured picture; a SoundFont player on Debian's TimGM6mb
// bank shows a preset name, and a preset chosen from its program menu shows another; a file
// chosen through [LOAD] that is no bank is refused with one message, and the bank that played
// (one whose name holds a comma) stays shown, in the state and heard from it; a bank chosen
// through [LOAD] after a program was chosen plays, shows and keeps in the state that program;
// a bank chosen through [LOAD] that lacks the "Patch" pin's program starts at a playable one,
// and a bank chosen without an extension is taken as it is.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "panel/PngDecode.h"
#include "platform/gfx/GfxTypes.h"
#include "support/HostEditor.h"
#include "support/ScopedEnv.h"
#include "support/Spectrum.h"
#include "support/TempDir.h"
#include "support/TestProgramEnvironment.h"
#include "support/ToolRunner.h"
#include "support/WavFiles.h"
#include "support/Xvfb.h"
#include "tests/modules/signal/soundfont_image.h"

#if defined(TL_RUNTIME_SO) && defined(TL_BUNDLE_TOOL) && defined(TL_HOST_TOOL) && defined(TL_EXAMPLES_DIR)

namespace {

namespace fs = std::filesystem;
using platform::gfx::RECT;

constexpr double kRate = 48000.0;

std::vector<std::uint32_t> read_png(const fs::path& path, int& w, int& h) {
    DecodedPixels pixels;
    w = h = 0;
    DecodePngFile(path.string(), w, h, pixels, false);
    for (std::uint32_t& p : pixels.colour) p &= 0xFFFFFFu;
    return pixels.colour;
}

// A plug-in made from `project` in a folder of its own, and the editor command line for it.
struct EditorRig {
    tl_test::Xvfb x;
    fs::path dir;
    std::string editor;

    EditorRig(const std::string& name, const fs::path& project) {
        if (!x.Running()) return;
        dir = fs::path(tl_test::ProcessTempDir()) / name;
        fs::create_directories(dir);
        if (tl_test::RunBundle(TL_BUNDLE_TOOL, project, dir / "plugin.so", TL_RUNTIME_SO) != 0) return;
        editor = tl_test::HostEditorCommand(x, TL_HOST_TOOL, dir / "plugin.so", dir);
    }
    ~EditorRig() {
        if (!dir.empty()) fs::remove_all(dir);
    }
    int Run(const std::string& options) { return tl_test::RunCommand(editor + " " + options); }
};

// The left channel of the run's WAV.
std::vector<float> left_of(const fs::path& wav) { return tl_test::ReadFloatWavChannel(wav, 0, 2); }

double rms(const std::vector<float>& s, std::size_t from, std::size_t n) {
    double e = 0.0;
    for (std::size_t i = from; i < from + n && i < s.size(); ++i) e += static_cast<double>(s[i]) * s[i];
    return std::sqrt(e / static_cast<double>(n));
}

// The fundamentals heard in 0.1 s pieces of the sound, in order, one entry per sounding piece.
std::vector<double> fundamentals(const std::vector<float>& sound) {
    const std::size_t n = 4800;
    std::vector<double> out;
    for (std::size_t at = 0; at + n <= sound.size(); at += n / 2) {
        if (rms(sound, at, n) < 0.01) continue;
        const std::vector<float> piece(sound.begin() + static_cast<std::ptrdiff_t>(at),
                                       sound.begin() + static_cast<std::ptrdiff_t>(at + n));
        // The notes played here lie between 200 and 500 Hz, where no second harmonic falls.
        out.push_back(spectrum::PeakFrequency(piece, 200.0, 500.0, kRate, 0.5));
    }
    return out;
}

bool heard(const std::vector<double>& pitches, double hz) {
    for (double p : pitches)
        if (std::fabs(p / hz - 1.0) < 0.01) return true;
    return false;
}

// examples/keyboard-synth.json: the keyboard spans the panel's top below its title (x 10..410,
// y 24..74, white keys 12 pixels wide from note 36), the envelope's area sits at (10, 98)
// 240 x 170 below its title, the analyser's (no title) at (260, 84) 150 x 184.
constexpr int kKeyboardX = 10, kWhiteKey = 12;
int white_key_x(int index) { return kKeyboardX + index * kWhiteKey + kWhiteKey / 2; }

TEST(KeyboardSynthOnX, PressedKeysPlayTheirPitch) {
    EditorRig rig("keyboard-synth-keys-x11", fs::path(TL_EXAMPLES_DIR) / "keyboard-synth.json");
    if (!rig.x.Running()) GTEST_SKIP() << "no Xvfb";
    ASSERT_FALSE(rig.editor.empty());
    // Each key is pressed and held for a third of a second (a drag inside the key).
    struct Case {
        const char* gesture;
        int white_key;  // counted from note 36
        double hz;
    };
    const Case cases[] = {
        {"--drag", 14, 261.63},  // C4
        {"--drag", 19, 440.0},   // A4
    };
    std::string options = "--png " + (rig.dir / "keys.png").string() + " --seconds 1 --out " +
                          (rig.dir / "keys.wav").string();
    for (const Case& c : cases) {
        const int x = white_key_x(c.white_key);
        options += std::string(" ") + c.gesture + " " + std::to_string(x) + ",55";
        if (std::string(c.gesture) == "--drag") options += "," + std::to_string(x) + ",70";
    }
    ASSERT_EQ(rig.Run(options), 0);
    const std::vector<double> pitches = fundamentals(left_of(rig.dir / "keys.wav"));
    std::string seen;
    for (double p : pitches) seen += std::to_string(p) + " ";
    for (const Case& c : cases) EXPECT_TRUE(heard(pitches, c.hz)) << c.hz << " Hz not heard; heard " << seen;
    // Nothing but the keys pressed.
    for (double p : pitches) {
        bool known = false;
        for (const Case& c : cases) known = known || std::fabs(p / c.hz - 1.0) < 0.03;
        EXPECT_TRUE(known) << p << " Hz heard; heard " << seen;
    }
}

// In latch mode (the "T" in the keyboard's corner) a plain click holds its key: the clicked
// keys sound together to the end of the run, a key not clicked does not.
TEST(KeyboardSynthOnX, ClickedKeysInLatchModeSoundTogether) {
    EditorRig rig("keyboard-synth-latch-x11", fs::path(TL_EXAMPLES_DIR) / "keyboard-synth.json");
    if (!rig.x.Running()) GTEST_SKIP() << "no Xvfb";
    ASSERT_FALSE(rig.editor.empty());
    ASSERT_EQ(rig.Run("--png " + (rig.dir / "latch.png").string() + " --seconds 1 --out " +
                      (rig.dir / "latch.wav").string() + " --click 14,28 --click " + std::to_string(white_key_x(14)) +
                      ",69 --click " + std::to_string(white_key_x(19)) + ",69"),
              0);
    const std::vector<float> sound = left_of(rig.dir / "latch.wav");
    const std::size_t n = 8192;
    ASSERT_GT(sound.size(), n);
    // The run goes on half a second past the last click: its last 0.17 s come after it.
    const std::vector<float> tail(sound.end() - static_cast<std::ptrdiff_t>(n), sound.end());
    const std::vector<double> window = spectrum::BlackmanHarris(n);
    const struct {
        double hz;
        bool sounding;
    } cases[] = {{261.63, true}, {440.0, true}, {329.63, false}, {392.0, false}};
    for (const auto& c : cases) {
        const double level = spectrum::MagnitudeAt(tail, window, c.hz, kRate);
        if (c.sounding)
            EXPECT_GT(level, 0.02) << c.hz;
        else
            EXPECT_LT(level, 0.002) << c.hz;
    }
}

// The time, from `from`, of the loudest 5 ms in the `seconds` of sound after it.
double peak_time(const std::vector<float>& sound, double from, double seconds) {
    const std::size_t window = 240;
    const auto start = static_cast<std::size_t>(from * kRate);
    const auto end = std::min(sound.size(), static_cast<std::size_t>((from + seconds) * kRate));
    double best = 0.0;
    std::size_t at = start;
    for (std::size_t i = start; i + window <= end; i += window) {
        const double e = rms(sound, i, window);
        if (e > best) best = e, at = i;
    }
    return (static_cast<double>(at - start) + window / 2.0) / kRate;
}

TEST(KeyboardSynthOnX, ADraggedEnvelopePointMovesThePeakOfTheNextNote) {
    EditorRig rig("keyboard-synth-env-x11", fs::path(TL_EXAMPLES_DIR) / "keyboard-synth.json");
    if (!rig.x.Running()) GTEST_SKIP() << "no Xvfb";
    ASSERT_FALSE(rig.editor.empty());
    // The envelope "(0.01,1.0)S(0.3,0.6)(0.6,0.0)" peaks 0.01 s into a note; its panel shows
    // 3 s across 240 pixels, level 1 at its top. The drag, from the middle of the run (1.6 s,
    // a third of a second long), takes the peak 0.2 s (16 pixels) to the right. The second
    // note starts at 2.6 s, two thirds of a second after the drag, so a loaded machine that
    // is slow to deliver the drag still has it in place by then.
    ASSERT_EQ(rig.Run("--png " + (rig.dir / "env.png").string() + " --seconds 3.2 --drag 11,99,27,99 --out " +
                      (rig.dir / "env.wav").string() + " --notes 60:0.1:0.5:100,60:2.6:0.5:100"),
              0);
    const std::vector<float> sound = left_of(rig.dir / "env.wav");
    ASSERT_GT(sound.size(), static_cast<std::size_t>(3.1 * kRate));
    EXPECT_NEAR(peak_time(sound, 0.1, 0.5), 0.01, 0.02);
    EXPECT_NEAR(peak_time(sound, 2.6, 0.5), 0.21, 0.03);
}

TEST(KeyboardSynthOnX, TheAnalyserCurveStandsHighestAtATestTone) {
    // The example with a sine for its saw: the test tone is the played note alone.
    const fs::path dir = fs::path(tl_test::ProcessTempDir()) / "keyboard-synth-sine-project";
    fs::create_directories(dir);
    const std::vector<uint8_t> example = tl_test::ReadFileBytes(fs::path(TL_EXAMPLES_DIR) / "keyboard-synth.json");
    std::string json(example.begin(), example.end());
    const std::string saw = R"("Waveform": "Saw")";
    ASSERT_NE(json.find(saw), std::string::npos);
    json.replace(json.find(saw), saw.size(), R"("Waveform": "Sine")");
    tl_test::WriteFileBytes(dir / "sine-synth.json", std::vector<uint8_t>(json.begin(), json.end()));
    EditorRig rig("keyboard-synth-analyser-x11", dir / "sine-synth.json");
    fs::remove_all(dir);
    if (!rig.x.Running()) GTEST_SKIP() << "no Xvfb";
    ASSERT_FALSE(rig.editor.empty());
    struct Case {
        int note;
        double hz;
    };
    for (const Case& c : {Case{69, 440.0}, Case{84, 1046.5}}) {
        const fs::path png = rig.dir / ("analyser-" + std::to_string(c.note) + ".png");
        ASSERT_EQ(rig.Run("--png " + png.string() + " --seconds 1.2 --out " + (rig.dir / "tone.wav").string() +
                          " --notes " + std::to_string(c.note) + ":0:10:100"),
                  0);
        int w = 0, h = 0;
        const std::vector<std::uint32_t> pixels = read_png(png, w, h);
        ASSERT_GE(w, 410);
        ASSERT_GE(h, 240);
        // The column of the analyser whose curve pixel (pure green) stands highest.
        const RECT area{260, 84, 410, 268};
        int best_x = -1, best_y = area.bottom;
        for (int x = area.left; x < area.right; ++x)
            for (int y = area.top; y < best_y; ++y)
                if (pixels[static_cast<std::size_t>(y * w + x)] == 0x00FF00u) {
                    best_y = y;
                    best_x = x;
                    break;
                }
        ASSERT_GE(best_x, 0) << c.note;
        // The middle of the columns that reach that height next to it (a flat top).
        int last_x = best_x;
        while (last_x + 1 < area.right) {
            bool reaches = false;
            for (int y = area.top; y <= best_y; ++y)
                reaches = reaches || pixels[static_cast<std::size_t>(y * w + last_x + 1)] == 0x00FF00u;
            if (!reaches) break;
            ++last_x;
        }
        const double centre = (best_x + last_x) / 2.0;
        const double hz = 10.0 * std::pow(2.0, 11.0 * (centre - area.left) / (area.right - area.left));
        EXPECT_NEAR(std::log2(hz / c.hz), 0.0, 0.15) << c.note << ": the curve peaks at " << hz << " Hz";
    }
}

TEST(SoundfontPanelOnX, ThePanelShowsTheBanksPresetNames) {
    const std::string bank = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    if (!fs::exists(bank)) GTEST_SKIP() << "timgm6mb-soundfont is not installed";
    const fs::path dir = fs::path(tl_test::ProcessTempDir()) / "soundfont-panel-x11-project";
    fs::create_directories(dir);
    const auto project = [&](const std::string& file) {
        const std::string json = R"({ "settings": { "synth": true, "panel": { "width": 220, "height": 94 } },
          "main": { "name": "SF", "inputs": [{ "name": "MIDI", "type": "midi" }], "outputs": ["Left", "Right"],
            "modules": [ { "id": "sf", "type": "Soundfont Player", "pins": { "File Name": ")" +
                                 file + R"(" },
                           "panel": { "x": 10, "y": 10, "width": 200, "height": 74 } } ],
            "lines": [ { "from": "io:MIDI", "to": "sf:MIDI In" }, { "from": "sf:Left Out", "to": "io:Left" },
                       { "from": "sf:Right Out", "to": "io:Right" } ] } })";
        const fs::path path = dir / (fs::path(file).stem().string() + ".json");
        tl_test::WriteFileBytes(path, std::vector<uint8_t>(json.begin(), json.end()));
        return path;
    };
    EditorRig loaded("soundfont-panel-x11", project(bank));
    if (!loaded.x.Running()) GTEST_SKIP() << "no Xvfb";
    ASSERT_FALSE(loaded.editor.empty());
    EditorRig missing("soundfont-panel-missing-x11", project((dir / "missing.sf2").string()));
    ASSERT_FALSE(missing.editor.empty());
    // Below the module's title, the program row: the preset's name at the panel's left, its
    // menu arrow at (106, 52).
    ASSERT_EQ(loaded.Run("--png " + (loaded.dir / "loaded.png").string() + " --seconds 0.5"), 0);
    ASSERT_EQ(missing.Run("--png " + (missing.dir / "missing.png").string() + " --seconds 0.5"), 0);
    ASSERT_EQ(loaded.Run("--png " + (loaded.dir / "chosen.png").string() + " --seconds 0.5 --click 106,52,menu --click 150,300"), 0);
    int w = 0, h = 0, w2 = 0, h2 = 0, w3 = 0, h3 = 0;
    const std::vector<std::uint32_t> a = read_png(loaded.dir / "loaded.png", w, h);
    const std::vector<std::uint32_t> b = read_png(missing.dir / "missing.png", w2, h2);
    const std::vector<std::uint32_t> c = read_png(loaded.dir / "chosen.png", w3, h3);
    ASSERT_EQ(w, w2);
    ASSERT_EQ(w, w3);
    ASSERT_EQ(h, h2);
    ASSERT_EQ(h, h3);
    // The program row (y 44..60): the bank's first preset's name where a missing bank shows
    // none, and another name once a preset is chosen from the program menu.
    const RECT name{10, 44, 90, 60};
    const auto differing = [&](const std::vector<std::uint32_t>& p, const std::vector<std::uint32_t>& q) {
        int n = 0;
        for (int y = name.top; y < name.bottom; ++y)
            for (int x = name.left; x < name.right; ++x)
                n += p[static_cast<std::size_t>(y * w + x)] != q[static_cast<std::size_t>(y * w + x)];
        return n;
    };
    EXPECT_GT(differing(a, b), 20) << "the loaded bank's preset name is not shown";
    EXPECT_GT(differing(a, c), 20) << "the preset chosen from the menu is not shown";
    fs::remove_all(dir);
}

// [LOAD] asks the desktop's chooser (the tests' stand-in, told here which file to answer)
// for a bank; a file that is no SoundFont, chosen there, is loaded once: its one message (on
// standard error, as the notice shows it) names the file and says what is wrong with it.
TEST(SoundfontPanelOnX, ARefusedBankChosenByLoadIsLoadedAndToldOnce) {
    const fs::path dir = fs::path(tl_test::ProcessTempDir()) / "soundfont-panel-load-x11-project";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path bad = dir / "bad.sf2";
    const std::string text = "This is a text file, not a bank.\n";
    tl_test::WriteFileBytes(bad, std::vector<uint8_t>(text.begin(), text.end()));
    const tl_test::ScopedEnv answer(tl_test::kChooserAnswerVariable, bad.string());
    const std::string json = R"({ "settings": { "synth": true, "panel": { "width": 220, "height": 94 } },
      "main": { "name": "SF", "inputs": [{ "name": "MIDI", "type": "midi" }], "outputs": ["Left", "Right"],
        "modules": [ { "id": "sf", "type": "Soundfont Player",
                       "panel": { "x": 10, "y": 10, "width": 200, "height": 74 } } ],
        "lines": [ { "from": "io:MIDI", "to": "sf:MIDI In" }, { "from": "sf:Left Out", "to": "io:Left" },
                   { "from": "sf:Right Out", "to": "io:Right" } ] } })";
    tl_test::WriteFileBytes(dir / "sf.json", std::vector<uint8_t>(json.begin(), json.end()));
    EditorRig rig("soundfont-panel-load-x11", dir / "sf.json");
    if (!rig.x.Running()) GTEST_SKIP() << "no Xvfb";
    ASSERT_FALSE(rig.editor.empty());
    // [LOAD] sits at the panel's bottom left, below the module's title: (20, 70).
    const fs::path err = rig.dir / "stderr.txt";
    ASSERT_EQ(tl_test::RunCommand("( " + rig.editor + " --png " + (rig.dir / "load.png").string() +
                                  " --seconds 1 --click 20,70 2>" + err.string() + " )"),
              0);
    const std::vector<uint8_t> bytes = tl_test::ReadFileBytes(err);
    const std::string said(bytes.begin(), bytes.end());
    std::size_t told = 0;
    for (std::size_t at = said.find("Can't load file"); at != std::string::npos;
         at = said.find("Can't load file", at + 1))
        ++told;
    EXPECT_EQ(told, 1u) << said;
    EXPECT_NE(said.find("Can't load file: " + bad.string() + ". The file is not a SoundFont 2 bank."),
              std::string::npos)
        << said;
    fs::remove_all(dir);
}

// A player on a bank whose file name holds a comma (our own small bank) shows the bank's
// preset; a file that is no bank, chosen through [LOAD], is refused with its message while the
// bank goes on: the panel still shows it, the state chunk the host saves then still names it,
// and a fresh instance loaded from that chunk plays it.
TEST(SoundfontPanelOnX, ARefusedLoadKeepsTheBankThatPlayedInThePanelAndTheState) {
    const fs::path dir = fs::path(tl_test::ProcessTempDir()) / "soundfont-panel-keep-x11-project";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path good = dir / "sp ace,comma.sf2", bad = dir / "bad.sf2";
    tl_test::WriteFileBytes(good, sf_image::SmallBank().Build());
    const std::string text = "This is a text file, not a bank.\n";
    tl_test::WriteFileBytes(bad, std::vector<uint8_t>(text.begin(), text.end()));
    const tl_test::ScopedEnv answer(tl_test::kChooserAnswerVariable, bad.string());
    const std::string json = R"({ "settings": { "synth": true, "panel": { "width": 220, "height": 94 } },
      "main": { "name": "SF", "inputs": [{ "name": "MIDI", "type": "midi" }], "outputs": ["Left", "Right"],
        "modules": [ { "id": "sf", "type": "Soundfont Player", "pins": { "File Name": ")" + good.string() + R"(" },
                       "panel": { "x": 10, "y": 10, "width": 200, "height": 74 } } ],
        "lines": [ { "from": "io:MIDI", "to": "sf:MIDI In" }, { "from": "sf:Left Out", "to": "io:Left" },
                   { "from": "sf:Right Out", "to": "io:Right" } ] } })";
    tl_test::WriteFileBytes(dir / "sf.json", std::vector<uint8_t>(json.begin(), json.end()));
    EditorRig rig("soundfont-panel-keep-x11", dir / "sf.json");
    if (!rig.x.Running()) GTEST_SKIP() << "no Xvfb";
    ASSERT_FALSE(rig.editor.empty());
    const fs::path err = rig.dir / "stderr.txt", chunk = rig.dir / "state.chunk";
    ASSERT_EQ(rig.Run("--png " + (rig.dir / "before.png").string() + " --seconds 0.5"), 0);
    // [LOAD] sits at the panel's bottom left, below the module's title: (20, 70).
    ASSERT_EQ(tl_test::RunCommand("( " + rig.editor + " --png " + (rig.dir / "after.png").string() +
                                  " --seconds 1 --click 20,70 --chunk-out " + chunk.string() + " 2>" + err.string() + " )"),
              0);
    const std::vector<uint8_t> said_bytes = tl_test::ReadFileBytes(err);
    const std::string said(said_bytes.begin(), said_bytes.end());
    EXPECT_NE(said.find("Can't load file: " + bad.string() + ". The file is not a SoundFont 2 bank."), std::string::npos)
        << said;
    EXPECT_EQ(said.find("Can't load file: " + good.string()), std::string::npos) << said;
    // The state after the refused choice, loaded into a fresh instance: its editor shows the
    // bank's rows (below the title, y 24..60: channel, bank and program) as before the choice
    // (a bank not loaded shows "NOT LOADED" there), and it plays the bank as loudly as the
    // project does.
    ASSERT_EQ(rig.Run("--chunk-in " + chunk.string() + " --png " + (rig.dir / "reloaded.png").string() + " --seconds 0.5"), 0);
    int w = 0, h = 0, w2 = 0, h2 = 0;
    const std::vector<std::uint32_t> before = read_png(rig.dir / "before.png", w, h);
    const std::vector<std::uint32_t> reloaded = read_png(rig.dir / "reloaded.png", w2, h2);
    ASSERT_EQ(w, w2);
    ASSERT_EQ(h, h2);
    int lit = 0, differing = 0;
    for (int y = 24; y < 60; ++y)
        for (int x = 10; x < 100; ++x) {
            const std::size_t at = static_cast<std::size_t>(y * w + x);
            lit += (before[at] & 0x00FF00) > 0x008000;
            differing += before[at] != reloaded[at];
        }
    EXPECT_GT(lit, 100) << "the bank named with a comma shows no rows";
    EXPECT_EQ(differing, 0) << "the state saved after the refused choice shows other rows";
    const auto loudness = [&](const std::string& chunk_option) {
        const fs::path wav = rig.dir / "sound.wav";
        fs::remove(wav);
        EXPECT_EQ(tl_test::RunCommand(std::string(TL_HOST_TOOL) + " render " + (rig.dir / "plugin.so").string() +
                                      chunk_option + " --notes 60:0:1:100 --seconds 1.5 --out " + wav.string()),
                  0);
        return rms(left_of(wav), 0, 48000);
    };
    const double project = loudness("");
    ASSERT_GT(project, 0.001) << "the project's bank plays nothing";
    EXPECT_GT(loudness(" --chunk-in " + chunk.string()), project / 2) << "the state saved after the refused choice plays less";
    fs::remove_all(dir);
}

// A bank of two presets, each one sample of whole sine periods looped at key 60 (the samples'
// root) at 44.1 kHz: program `program` plays 44100 / `period` Hz, the next program twice that.
// The presets are named `prefix` + " Low" and " High".
sf_image::bytes TwoToneBank(int period, const std::string& prefix, uint16_t program = 0) {
    constexpr int kCycles = 100;
    sf_image::bank b;
    b.presets = {{prefix + " Low", program, 0, 0},
                 {prefix + " High", static_cast<uint16_t>(program + 1), 0, 1},
                 {"EOP", 0, 0, 2}};
    b.pbags = {0, 1, 2};
    b.pgens = {{41, 0}, {41, 1}};
    b.instruments = {{"Low", 0}, {"High", 1}, {"EOI", 2}};
    b.ibags = {0, 2, 4};
    b.igens = {{54, 1}, {53, 0}, {54, 1}, {53, 1}};  // looped, on sample 0 and sample 1
    for (const int p : {period, period / 2}) {
        const auto start = static_cast<uint32_t>(b.data.size());
        for (int i = 0; i < kCycles * p; ++i)
            b.data.push_back(static_cast<int16_t>(12000.0 * std::sin(2.0 * std::numbers::pi * i / p)));
        const auto end = static_cast<uint32_t>(b.data.size());
        b.data.resize(b.data.size() + 46, 0);
        b.samples.push_back({p == period ? "Low" : "High", start, end, start, end, 44100, 60, 0, 0, 1});
    }
    b.samples.push_back({"EOS", 0, 0, 0, 0, 0, 0, 0, 0, 0});
    return b.Build();
}

// The pitch of a render's left channel, a pure tone: its upward zero crossings in the second
// after its first 0.2 s (0 when it is silent).
double heard_tone(const fs::path& wav) {
    const std::vector<float> sound = left_of(wav);
    const std::size_t from = 9600, to = from + 48000;
    if (sound.size() < to || rms(sound, from, 48000) < 0.001) return 0.0;
    int crossings = 0;
    for (std::size_t i = from + 1; i < to; ++i) crossings += sound[i - 1] < 0.0f && sound[i] >= 0.0f;
    return crossings;
}

// A program chosen from the menu, then another bank chosen through [LOAD]: the new bank plays
// the chosen program (what the panel shows), and the state the host then saves keeps it: a
// fresh instance given that state shows the same rows and plays the same program.
TEST(SoundfontPanelOnX, ABankChosenByLoadKeepsTheChosenProgramInTheState) {
    const fs::path dir = fs::path(tl_test::ProcessTempDir()) / "soundfont-panel-program-x11-project";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path first = dir / "first.sf2", second = dir / "second.sf2";
    tl_test::WriteFileBytes(first, TwoToneBank(100, "A"));   // 441 and 882 Hz
    tl_test::WriteFileBytes(second, TwoToneBank(80, "B"));   // 551.25 and 1102.5 Hz
    const tl_test::ScopedEnv answer(tl_test::kChooserAnswerVariable, second.string());
    const std::string json = R"({ "settings": { "synth": true, "panel": { "width": 220, "height": 94 } },
      "main": { "name": "SF", "inputs": [{ "name": "MIDI", "type": "midi" }], "outputs": ["Left", "Right"],
        "modules": [ { "id": "sf", "type": "Soundfont Player", "pins": { "File Name": ")" + first.string() + R"(" },
                       "panel": { "x": 10, "y": 10, "width": 200, "height": 74 } } ],
        "lines": [ { "from": "io:MIDI", "to": "sf:MIDI In" }, { "from": "sf:Left Out", "to": "io:Left" },
                   { "from": "sf:Right Out", "to": "io:Right" } ] } })";
    tl_test::WriteFileBytes(dir / "sf.json", std::vector<uint8_t>(json.begin(), json.end()));
    EditorRig rig("soundfont-panel-program-x11", dir / "sf.json");
    if (!rig.x.Running()) GTEST_SKIP() << "no Xvfb";
    ASSERT_FALSE(rig.editor.empty());
    const fs::path chunk = rig.dir / "state.chunk";
    // The program menu's arrow at (106, 52), its second entry ("2 - A High") at (150, 82); then
    // [LOAD] at (20, 70).
    ASSERT_EQ(rig.Run("--png " + (rig.dir / "loaded.png").string() + " --seconds 2.5 --click 106,52,menu --click 150,82 "
                      "--click 20,70 --chunk-out " + chunk.string()),
              0);
    ASSERT_EQ(rig.Run("--chunk-in " + chunk.string() + " --png " + (rig.dir / "reopened.png").string() + " --seconds 0.5"),
              0);
    int w = 0, h = 0, w2 = 0, h2 = 0;
    const std::vector<std::uint32_t> loaded = read_png(rig.dir / "loaded.png", w, h);
    const std::vector<std::uint32_t> reopened = read_png(rig.dir / "reopened.png", w2, h2);
    ASSERT_EQ(w, w2);
    ASSERT_EQ(h, h2);
    // The rows below the title (y 24..60: channel, bank, program).
    int lit = 0, differing = 0;
    for (int y = 24; y < 60; ++y)
        for (int x = 10; x < 100; ++x) {
            const std::size_t at = static_cast<std::size_t>(y * w + x);
            lit += (loaded[at] & 0x00FF00) > 0x008000;
            differing += loaded[at] != reopened[at];
        }
    EXPECT_GT(lit, 100) << "the loaded bank shows no rows";
    EXPECT_EQ(differing, 0) << "the state saved after [LOAD] shows another program";
    // Heard: the state plays the second bank's second program.
    const fs::path wav = rig.dir / "sound.wav";
    ASSERT_EQ(tl_test::RunCommand(std::string(TL_HOST_TOOL) + " render " + (rig.dir / "plugin.so").string() +
                                  " --chunk-in " + chunk.string() + " --notes 60:0:1.5:100 --seconds 1.5 --out " +
                                  wav.string()),
              0);
    EXPECT_NEAR(heard_tone(wav), 1102.5, 3.0) << "the state saved after [LOAD] plays another program or bank";
    fs::remove_all(dir);
}

// The program rows of the editors' pictures (below the title, y 24..60: channel, bank and
// program): how many pixels are lit in the first, and how many differ between the two.
struct row_comparison {
    int lit = 0;
    int differing = 0;
};
row_comparison compare_rows(const fs::path& a_png, const fs::path& b_png) {
    int w = 0, h = 0, w2 = 0, h2 = 0;
    const std::vector<std::uint32_t> a = read_png(a_png, w, h);
    const std::vector<std::uint32_t> b = read_png(b_png, w2, h2);
    row_comparison r;
    EXPECT_EQ(w, w2);
    EXPECT_EQ(h, h2);
    if (w != w2 || h != h2 || h < 60 || w < 100) return r;
    for (int y = 24; y < 60; ++y)
        for (int x = 10; x < 100; ++x) {
            const std::size_t at = static_cast<std::size_t>(y * w + x);
            r.lit += (a[at] & 0x00FF00) > 0x008000;
            r.differing += a[at] != b[at];
        }
    return r;
}

// The one-module player project on `bank` with `pins` (JSON members after "File Name"), in `dir`.
fs::path player_project(const fs::path& dir, const std::string& name, const fs::path& bank, const std::string& pins) {
    const std::string json = R"({ "settings": { "synth": true, "panel": { "width": 220, "height": 94 } },
      "main": { "name": "SF", "inputs": [{ "name": "MIDI", "type": "midi" }], "outputs": ["Left", "Right"],
        "modules": [ { "id": "sf", "type": "Soundfont Player", "pins": { "File Name": ")" + bank.string() + "\"" +
                             pins + R"( },
                       "panel": { "x": 10, "y": 10, "width": 200, "height": 74 } } ],
        "lines": [ { "from": "io:MIDI", "to": "sf:MIDI In" }, { "from": "sf:Left Out", "to": "io:Left" },
                   { "from": "sf:Right Out", "to": "io:Right" } ] } })";
    const fs::path path = dir / (name + ".json");
    tl_test::WriteFileBytes(path, std::vector<uint8_t>(json.begin(), json.end()));
    return path;
}

// The pitch the state `chunk` plays on the plug-in of `rig` for a middle C.
double state_tone(const EditorRig& rig, const fs::path& chunk) {
    const fs::path wav = rig.dir / "sound.wav";
    fs::remove(wav);
    EXPECT_EQ(tl_test::RunCommand(std::string(TL_HOST_TOOL) + " render " + (rig.dir / "plugin.so").string() +
                                  " --chunk-in " + chunk.string() + " --notes 60:0:1.5:100 --seconds 1.5 --out " +
                                  wav.string()),
              0);
    return heard_tone(wav);
}

// A player whose "Patch" pin names program 73 (a flute of a General MIDI bank), given through
// [LOAD] a bank of two presets at programs 0 and 1: the channel starts at the new bank's first
// program. The editor shows it as a project naming that bank does, the state the host then
// saves plays it, and a fresh instance given that state shows the same rows.
TEST(SoundfontPanelOnX, ABankChosenByLoadThatLacksTheProgramStartsAtAPlayableOne) {
    const fs::path dir = fs::path(tl_test::ProcessTempDir()) / "soundfont-panel-playable-x11-project";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path flutes = dir / "flutes.sf2", two = dir / "two.sf2";
    tl_test::WriteFileBytes(flutes, TwoToneBank(100, "A", 73));  // programs 73 and 74
    tl_test::WriteFileBytes(two, TwoToneBank(80, "B"));          // 551.25 and 1102.5 Hz
    const tl_test::ScopedEnv answer(tl_test::kChooserAnswerVariable, two.string());
    EditorRig rig("soundfont-panel-playable-x11", player_project(dir, "flute", flutes, R"(, "Patch": "73")"));
    if (!rig.x.Running()) GTEST_SKIP() << "no Xvfb";
    ASSERT_FALSE(rig.editor.empty());
    EditorRig reference("soundfont-panel-playable-reference-x11", player_project(dir, "reference", two, ""));
    ASSERT_FALSE(reference.editor.empty());
    const fs::path chunk = rig.dir / "state.chunk";
    // [LOAD] sits at the panel's bottom left, below the module's title: (20, 70).
    ASSERT_EQ(rig.Run("--png " + (rig.dir / "loaded.png").string() + " --seconds 1 --click 20,70 --chunk-out " +
                      chunk.string()),
              0);
    ASSERT_EQ(reference.Run("--png " + (reference.dir / "reference.png").string() + " --seconds 0.5"), 0);
    ASSERT_EQ(rig.Run("--chunk-in " + chunk.string() + " --png " + (rig.dir / "reopened.png").string() + " --seconds 0.5"),
              0);
    const row_comparison shown = compare_rows(rig.dir / "loaded.png", reference.dir / "reference.png");
    EXPECT_GT(shown.lit, 100) << "the loaded bank shows no rows";
    EXPECT_EQ(shown.differing, 0) << "the panel after [LOAD] shows another program than the bank's first";
    EXPECT_EQ(compare_rows(rig.dir / "loaded.png", rig.dir / "reopened.png").differing, 0)
        << "the state saved after [LOAD] shows another program";
    EXPECT_NEAR(state_tone(rig, chunk), 551.25, 3.0) << "the state saved after [LOAD] does not play the first program";
    fs::remove_all(dir);
}

// A bank chosen in the file dialog whose name has no extension is taken as it is: no message,
// the panel shows it as a project naming it does, and the state the host then saves plays it
// and shows it in a fresh instance.
TEST(SoundfontPanelOnX, ABankChosenByLoadWithoutAnExtensionLoads) {
    const fs::path dir = fs::path(tl_test::ProcessTempDir()) / "soundfont-panel-no-extension-x11-project";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path first = dir / "first.sf2", plain = dir / "plain bank";
    tl_test::WriteFileBytes(first, TwoToneBank(100, "First"));  // 441 and 882 Hz
    tl_test::WriteFileBytes(plain, TwoToneBank(80, "Plain"));   // 551.25 and 1102.5 Hz
    const tl_test::ScopedEnv answer(tl_test::kChooserAnswerVariable, plain.string());
    EditorRig rig("soundfont-panel-no-extension-x11", player_project(dir, "first", first, ""));
    if (!rig.x.Running()) GTEST_SKIP() << "no Xvfb";
    ASSERT_FALSE(rig.editor.empty());
    EditorRig reference("soundfont-panel-no-extension-reference-x11", player_project(dir, "reference", plain, ""));
    ASSERT_FALSE(reference.editor.empty());
    const fs::path err = rig.dir / "stderr.txt", chunk = rig.dir / "state.chunk";
    ASSERT_EQ(reference.Run("--png " + (reference.dir / "reference.png").string() + " --seconds 0.5"), 0);
    // [LOAD] at (20, 70).
    ASSERT_EQ(tl_test::RunCommand("( " + rig.editor + " --png " + (rig.dir / "loaded.png").string() +
                                  " --seconds 1 --click 20,70 --chunk-out " + chunk.string() + " 2>" + err.string() +
                                  " )"),
              0);
    const std::vector<uint8_t> said_bytes = tl_test::ReadFileBytes(err);
    const std::string said(said_bytes.begin(), said_bytes.end());
    EXPECT_EQ(said.find("Can't load file"), std::string::npos) << said;
    ASSERT_EQ(rig.Run("--chunk-in " + chunk.string() + " --png " + (rig.dir / "reopened.png").string() + " --seconds 0.5"),
              0);
    const row_comparison shown = compare_rows(rig.dir / "loaded.png", reference.dir / "reference.png");
    EXPECT_GT(shown.lit, 100) << "the loaded bank shows no rows";
    EXPECT_EQ(shown.differing, 0) << "the panel after [LOAD] does not show the chosen bank";
    EXPECT_EQ(compare_rows(rig.dir / "loaded.png", rig.dir / "reopened.png").differing, 0)
        << "the state saved after [LOAD] shows another bank";
    EXPECT_NEAR(state_tone(rig, chunk), 551.25, 3.0) << "the state saved after [LOAD] does not play the chosen bank";
    fs::remove_all(dir);
}

}  // namespace

#endif
