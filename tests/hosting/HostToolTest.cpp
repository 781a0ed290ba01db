// tessaloom-host end to end: the JSON of `info`, and `render` measured by ear's stand-in
// (pitch by autocorrelation, onsets, lengths), on our test plug-in and on Debian's VST 2
// plug-ins. Tests of a Debian package skip when its files are missing.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "support/TempDir.h"
#include "support/WavFiles.h"

namespace {

// The build names its output folder in TL_BINARY_DIR; without it the tool and the test plug-ins
// are looked for under the current folder.
std::string binary_dir() {
    const char* dir = std::getenv("TL_BINARY_DIR");
    return dir != nullptr ? dir : ".";
}
std::string tool() {
    return binary_dir() + "/tessaloom-host";
}
std::string test_plugin(const char* variant) {
    return binary_dir() + "/test-plugins/tl_test_" + variant + ".so";
}
// The name is joined on without a separator, so the folder has to end in a slash. The same name
// gives the same path, and a later test that uses it overwrites the file.
std::string temp(const std::string& name) {
    return tl_test::ProcessTempDir() + "tlhost_" + name;
}
// Answers for anything stat can reach, folders included.
bool exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// What one run of the tool left behind. The code is the exit status that the shell passes on, or
// -1 when the shell itself could not be run or did not exit normally.
struct ToolRun {
    int code;
    std::string output;  // standard output
    std::string errors;  // standard error
};

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs the tool; `env` is prepended to the command line (NAME=VALUE ...).
ToolRun run(const std::string& args, const std::string& env = "") {
    // Both files are overwritten by each run, so their text is copied into the result before the
    // function returns.
    const std::string out = temp("stdout.txt"), err = temp("stderr.txt");
    // The arguments go to the shell as they are, so callers put single quotes round their paths.
    // The environment text is joined directly to the tool's name and has to end with a space.
    const std::string command = env + "'" + tool() + "' " + args + " >'" + out + "' 2>'" + err + "'";
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err)};
}

// Checks the text is well-formed JSON with Python's parser (a Debian package of the build).
bool valid_json(const std::string& text) {
    const std::string path = temp("info.json");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before Python opens it.
    std::ofstream(path) << text;
    return std::system(
               ("python3 -c 'import json,sys; json.load(open(sys.argv[1]))' '" + path + "'").c_str()) == 0;
}

// One decoded WAV file. With no channels set, frames() answers 0 instead of dividing by zero.
struct Wav {
    int rate = 0;
    int channels = 0;
    std::vector<float> samples;  // interleaved
    std::size_t frames() const { return channels > 0 ? samples.size() / channels : 0; }
    // Frame 10 of channel 1 in a stereo file is samples[21]. Nothing checks the range here, so
    // callers stay below frames().
    float at(std::size_t frame, int channel) const { return samples[frame * channels + channel]; }
};

// Each byte passes through unsigned char because a plain char may be negative and would fill the
// upper bits with ones. The top byte is widened to 32 bits unsigned before its shift. Bytes 44 AC
// 00 00 (hex) give 0xAC44, which is 44100.
uint32_t le32(const std::string& b, std::size_t at) {
    return static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8) |
           (static_cast<unsigned char>(b[at + 2]) << 16) |
           (static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24);
}

// Reads the 32-bit float WAV that the tool writes.
bool read_wav(const std::string& path, Wav& wav) {
    const std::string bytes = slurp(path);
    // The RIFF header takes 12 bytes: the tag, a size that is not looked at, and the form type.
    // The chunks follow.
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0)
        return false;
    std::size_t at = 12;
    bool have_format = false;
    // Walks the chunks, each an 8-byte header and its content, until too few bytes are left for
    // another header.
    while (at + 8 <= bytes.size()) {
        const std::string id = bytes.substr(at, 4);
        const uint32_t size = le32(bytes, at + 4);
        // A chunk that claims more bytes than the file holds is refused before its content is
        // read.
        if (at + 8 + size > bytes.size()) return false;
        if (id == "fmt ") {
            // Offsets count from the chunk's header: the format tag is at 8, the channels at 10,
            // the rate at 12 and the bits per sample at 22.
            const unsigned format =
                static_cast<unsigned char>(bytes[at + 8]) | (static_cast<unsigned char>(bytes[at + 9]) << 8);
            wav.channels = static_cast<unsigned char>(bytes[at + 10]);
            wav.rate = static_cast<int>(le32(bytes, at + 12));
            const unsigned bits = static_cast<unsigned char>(bytes[at + 22]);
            // Tag 3 is IEEE float and 0xFFFE the extensible form. The extensible form's subformat
            // is not read, so its 32-bit samples are taken to be floats.
            if ((format != 3 && format != 0xFFFE) || bits != 32) return false;
            have_format = true;
        } else if (id == "data" && have_format) {
            // Reached only once the format is known; a data chunk ahead of it is stepped over.
            // Dividing by 4 drops an incomplete last sample.
            wav.samples.resize(size / 4);
            std::memcpy(wav.samples.data(), bytes.data() + at + 8, wav.samples.size() * 4);
            return true;
        }
        // RIFF pads a chunk of odd size with one byte: a size of 5 moves on by 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return false;
}

// Fundamental frequency of channel 0 between two times, by normalised autocorrelation:
// the first lag whose correlation comes near the highest one, refined by a parabola.
double pitch_hz(const Wav& wav, double from, double to) {
    const std::size_t a = static_cast<std::size_t>(from * wav.rate),
                      b = static_cast<std::size_t>(to * wav.rate);
    // The lags bound the pitches that can be found, roughly 50 to 2000 Hz. At 44100 Hz they run
    // from 22 to 882 samples.
    const int min_lag = wav.rate / 2000, max_lag = wav.rate / 50;
    // One lag beyond max_lag is stored too, because the peak search compares each lag with both
    // neighbours.
    std::vector<double> r(max_lag + 2, 0.0);
    // Shortened so that the largest index, i + lag, is b - 2 and stays inside the window. The
    // subtraction is unsigned, so the window has to be longer than max_lag + 2 frames, a little
    // over a fiftieth of a second.
    const std::size_t n = b - a - max_lag - 2;
    for (int lag = min_lag; lag <= max_lag + 1; ++lag) {
        double sum = 0, e0 = 0, e1 = 0;
        for (std::size_t i = a; i < a + n; ++i) {
            sum += wav.at(i, 0) * wav.at(i + lag, 0);
            e0 += wav.at(i, 0) * wav.at(i, 0);
            e1 += wav.at(i + lag, 0) * wav.at(i + lag, 0);
        }
        // Dividing by the energy of both stretches keeps a decaying note from favouring short
        // lags. A silent stretch scores 0 instead of dividing by zero.
        r[lag] = e0 > 0 && e1 > 0 ? sum / std::sqrt(e0 * e1) : 0;
    }
    double best = 0;
    for (int lag = min_lag; lag <= max_lag; ++lag) best = std::max(best, r[lag]);
    // Multiples of the period correlate about as well as the period itself, so the highest value
    // alone could report a pitch an octave low. For 440 Hz at 44100 Hz the lags near 100, 200 and
    // 301 all score high, and the first one wins.
    for (int lag = min_lag + 1; lag <= max_lag; ++lag) {
        if (r[lag] >= 0.9 * best && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1]) {
            // The top of the parabola through the three points gives the part of a sample. Values
            // 0.98, 1.00 and 0.99 give 0.5 * -0.01 / -0.03, so the lag grows by about 0.17.
            const double denom = r[lag - 1] - 2 * r[lag] + r[lag + 1];
            const double shift = denom != 0 ? 0.5 * (r[lag - 1] - r[lag + 1]) / denom : 0;
            return wav.rate / (lag + shift);
        }
    }
    // No lag formed a peak. cents() turns this 0 into minus infinity, so a pitch check fails
    // instead of passing by chance.
    return 0;
}

// Distance from the equal-tempered pitch of a MIDI key, with key 69 at 440 Hz. A semitone is 100
// cents, and a negative result means flat.
double cents(double hz, int key) {
    return 1200.0 * std::log2(hz / (440.0 * std::pow(2.0, (key - 69) / 12.0)));
}

// Level of channel 0 between two times. Frames past the end of the file count as silence, because
// the sum stops there while the divisor stays the whole window. An empty window gives 0.
double rms(const Wav& wav, double from, double to) {
    const std::size_t a = static_cast<std::size_t>(from * wav.rate),
                      b = static_cast<std::size_t>(to * wav.rate);
    double sum = 0;
    for (std::size_t i = a; i < b && i < wav.frames(); ++i) sum += wav.at(i, 0) * wav.at(i, 0);
    return b > a ? std::sqrt(sum / (b - a)) : 0;
}

class HostToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so a build without the tool
        // reports skips, not failures.
        if (!exists(tool())) GTEST_SKIP() << "tessaloom-host not built at " << tool();
    }
};

TEST_F(HostToolTest, InfoOfTheTestPluginIsItsJson) {
    const ToolRun r = run("info '" + test_plugin("synth") + "'");
    ASSERT_EQ(r.code, 0) << r.errors;
    EXPECT_TRUE(valid_json(r.output)) << r.output;
    // The search is for exact text, so the spacing after each colon is part of what is checked.
    for (const char* expected :
         {"\"name\": \"TL Test Synth\"", "\"vendor\": \"TessaLoom Tests\"", "\"product\": \"Test Synth\"",
          "\"uniqueIdText\": \"TlTs\"", "\"inputs\": 0", "\"outputs\": 2", "\"synth\": true",
          "\"chunks\": true", "\"editor\": false", "\"receiveVstMidiEvent\": 1", "\"name\": \"Bright\"",
          "\"name\": \"Tune\"", "\"display\": \"100\"", "\"value\": 0.5", "\"currentProgram\": 1"})
        EXPECT_NE(r.output.find(expected), std::string::npos) << expected;
}

// Sample-accurate notes across block boundaries: the pure sine of the test plug-in starts
// exactly at each note's frame and sounds at its key's pitch.
TEST_F(HostToolTest, RenderSendsTimedNotesAtTheirFrames) {
    const std::string out = temp("synth.wav");
    // Each note is key:start:length and a fourth number, with times in seconds. The starts at
    // frames 4410 and 24255 fall 10 and 55 frames into a block of 100, and the total of 52920
    // frames leaves a last block of 20.
    const ToolRun r = run("render '" + test_plugin("synth") + "' --out '" + out +
                          "' --rate 44100 --block 100 --seconds 1.2 --notes 69:0.1:0.3:127,76:0.55:0.3:127");
    ASSERT_EQ(r.code, 0) << r.errors;
    Wav wav;
    ASSERT_TRUE(read_wav(out, wav));
    EXPECT_EQ(wav.rate, 44100);
    EXPECT_EQ(wav.channels, 2);
    EXPECT_EQ(wav.frames(), 52920u);
    const struct {
        int key;
        double start, length;
    } notes[] = {{69, 0.1, 0.3}, {76, 0.55, 0.3}};
    for (const auto& note : notes) {
        SCOPED_TRACE(note.key);
        // Rounded, not truncated: a product such as 0.55 * 44100 may land just under the whole
        // number and would then name the frame before.
        const auto on = static_cast<std::size_t>(std::llround(note.start * 44100));
        const auto off = static_cast<std::size_t>(std::llround((note.start + note.length) * 44100));
        EXPECT_EQ(wav.at(on - 1, 0), 0.0f);  // silent before the note
        EXPECT_EQ(wav.at(on, 0), 0.0f);      // the sine starts at phase 0
        EXPECT_NE(wav.at(on + 1, 0), 0.0f);
        EXPECT_NE(wav.at(off - 1, 1), 0.0f);
        EXPECT_EQ(wav.at(off, 0), 0.0f);  // note-off stops the voice
        // The window keeps 20 ms away from both ends of the note, so it holds nothing but the
        // steady sine.
        EXPECT_NEAR(cents(pitch_hz(wav, note.start + 0.02, note.start + note.length - 0.02), note.key), 0.0,
                    1.0);
    }
}

TEST_F(HostToolTest, ParametersProgramsAndChunksReachThePlugin) {
    const std::string loud = temp("loud.wav"), quiet = temp("quiet.wav"), restored = temp("restored.wav");
    const std::string chunk = temp("quiet.chunk");
    const std::string notes = " --seconds 0.3 --notes 69:0:0.3:127";
    ASSERT_EQ(run("render '" + test_plugin("synth") + "' --out '" + loud + "'" + notes).code, 0);
    // The same notes with parameter 0 at a quarter, and the resulting state saved to a file. The
    // next run gets only that file, so equal samples show that the chunk carried the state.
    const ToolRun r = run("render '" + test_plugin("synth") + "' --out '" + quiet +
                          "' --param 0=0.25 1=0.5 --chunk-out '" + chunk + "'" + notes);
    ASSERT_EQ(r.code, 0) << r.errors;
    ASSERT_EQ(run("render '" + test_plugin("synth") + "' --out '" + restored + "' --chunk-in '" + chunk +
                  "'" + notes)
                  .code,
              0);
    Wav a, b, c;
    ASSERT_TRUE(read_wav(loud, a) && read_wav(quiet, b) && read_wav(restored, c));
    // A ratio of levels needs no knowledge of the plug-in's absolute loudness. The window lies
    // inside the 0.3 second note.
    EXPECT_NEAR(rms(b, 0.05, 0.25) / rms(a, 0.05, 0.25), 0.25, 0.01);
    EXPECT_EQ(b.samples, c.samples);
    // Program 2 ("Soft") has gain 0.25 where program 1 has 1.0.
    const std::string soft = temp("soft.wav");
    // Programs count from 0, so 2 is the third and last one; the failure test uses 3 as the first
    // number out of range.
    ASSERT_EQ(run("render '" + test_plugin("synth") + "' --out '" + soft + "' --program 2" + notes).code, 0);
    Wav d;
    ASSERT_TRUE(read_wav(soft, d));
    EXPECT_EQ(d.samples, b.samples);
}

TEST_F(HostToolTest, FailuresHaveTheirExitCodesAndMessages) {
    const std::string dll = temp("plugin.dll"), text = temp("text.so"), i386 = temp("i386.so");
    // The length is given because the text ends in a zero byte that a plain C string would lose.
    std::ofstream(dll, std::ios::binary) << std::string("MZ\x90\0", 4);
    std::ofstream(text) << "hello";
    std::string elf(64, '\0');
    // The literal is in two parts because E is a hex digit and would otherwise be read as part of
    // the \x7f escape.
    elf.replace(0, 4,
                "\x7f"
                "ELF");
    // In the ELF header these bytes say 32-bit, little-endian, shared object and i386, just enough
    // to be recognised as a library for another machine.
    elf[4] = 1;
    elf[5] = 1;
    elf[16] = 3;
    elf[18] = 3;
    std::ofstream(i386, std::ios::binary) << elf;
    // Exit codes in this table: 1 for a mistake on the command line, 2 for a file that cannot be
    // read or written, 3 for something that is not a usable plug-in, 4 for another architecture
    // and 5 for a Windows DLL. Each message is a fragment looked for in standard error.
    const struct {
        std::string args;
        int code;
        const char* message;
    } cases[] = {
        {"info '" + temp("missing.so") + "'", 2, "no such file"},
        {"info '" + dll + "'", 5, "Windows DLL"},
        {"info '" + i386 + "'", 4, "another architecture"},
        {"info '" + text + "'", 3, "not an ELF file"},
        {"info '" + test_plugin("noentry") + "'", 3, "Plugin Entrypoint call failed"},
        {"info '" + test_plugin("badmagic") + "'", 3, "not a vst plugin"},
        {"render '" + test_plugin("synth") + "'", 1, "--out"},
        {"render '" + test_plugin("synth") + "' --out x.wav --notes 200:0:1:100", 1, "bad note"},
        {"render '" + test_plugin("synth") + "' --out x.wav --block 0", 1, "--block"},
        {"render '" + test_plugin("synth") + "' --out x.wav --param 7=0.5", 1, "parameters"},
        {"render '" + test_plugin("synth") + "' --out x.wav --program 3", 1, "programs"},
        // A file not there, as an input or as an output's folder (the tools' table: 2).
        {"render '" + test_plugin("synth") + "' --out x.wav --in '" + temp("nothing.wav") + "'", 2,
         "cannot read"},
        {"render '" + test_plugin("synth") + "' --out /nonexistent-dir/x.wav --seconds 0.1", 2,
         "cannot write"},
        {"frobnicate x", 1, "unknown command"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const ToolRun r = run(c.args);
        EXPECT_EQ(r.code, c.code);
        EXPECT_NE(r.errors.find(c.message), std::string::npos) << r.errors;
    }
}

// ---- Debian's plug-ins ----

// Environment for running other makers' plug-ins: a private HOME (amsynth writes its
// settings there) and, in the sanitizer build, no leak report for the plug-ins' own leaks.
std::string foreign_env() {
    const std::string home = temp("home");
    std::system(("mkdir -p '" + home + "/.local/share' '" + home + "/.config'").c_str());
    // The trailing space separates the settings from the tool's name, which run() joins on
    // directly. They apply to that one command and leave the test process as it is.
    return "HOME='" + home + "' ASAN_OPTIONS=detect_leaks=0:intercept_tls_get_addr=0 ";
}

std::vector<std::string> package_plugins(const char* package) {
    std::vector<std::string> found;
    // An unknown package or a missing dpkg-query only gives an empty listing, since the error text
    // is thrown away. The callers then skip.
    FILE* list = ::popen(("dpkg-query -L " + std::string(package) + " 2>/dev/null").c_str(), "r");
    if (list == nullptr) return found;
    char line[4096];
    while (std::fgets(line, sizeof(line), list) != nullptr) {
        std::string path(line);
        while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
        // A search that may match only at position 0 is a test for a prefix.
        const bool vst_folder = path.rfind("/usr/lib/vst/", 0) == 0 || path.rfind("/usr/lib/lxvst/", 0) == 0;
        // The listing comes from the package database, so a file is also checked on disk. The
        // length test comes first because size() - 3 would wrap on a shorter path.
        if (vst_folder && path.size() > 3 && path.compare(path.size() - 3, 3, ".so") == 0 && exists(path))
            found.push_back(path);
    }
    ::pclose(list);
    return found;
}

TEST_F(HostToolTest, InfoOnEveryPluginOfAmsynthAndDpf) {
    std::vector<std::string> plugins = package_plugins("amsynth");
    const std::vector<std::string> dpf = package_plugins("dpf-plugins-vst");
    plugins.insert(plugins.end(), dpf.begin(), dpf.end());
    // One of the two packages is enough to run the test.
    if (plugins.empty()) GTEST_SKIP() << "amsynth and dpf-plugins-vst are not installed";
    for (const std::string& plugin : plugins) {
        SCOPED_TRACE(plugin);
        const ToolRun r = run("info '" + plugin + "'", foreign_env());
        ASSERT_EQ(r.code, 0) << r.errors;
        EXPECT_TRUE(valid_json(r.output)) << r.output;
        // The plug-in's own name (the first "name" key) is not empty; program names may be.
        EXPECT_NE(r.output.find("\"name\": \""), r.output.find("\"name\": \"\""));
        EXPECT_EQ(r.output.find("\"outputs\": 0,"), std::string::npos);
        EXPECT_NE(r.output.find("\"programs\": ["), std::string::npos);
    }
}

// Kars is a plucked string whose delay line holds a whole number of samples plus its
// filter's delay, so it plays a little flat, by a sample and a half or less of the period.
// At 192 kHz that is a few cents; at 48 kHz the period still tells a wrong rate or key
// (a semitone is 6% of the period) from the plug-in's own rounding.
TEST_F(HostToolTest, KarsPlaysTheNotesSentAtTheirTimes) {
    const std::string kars = "/usr/lib/vst/Kars-vst.so";
    if (!exists(kars)) GTEST_SKIP() << "dpf-plugins-vst is not installed";
    for (int rate : {48000, 192000}) {
        SCOPED_TRACE(rate);
        const std::string out = temp("kars.wav");
        const ToolRun r = run("render " + kars + " --out '" + out + "' --rate " + std::to_string(rate) +
                                  " --seconds 2.2 --notes 60:0.2:0.5:100,64:0.9:0.5:100,67:1.6:0.5:100",
                              foreign_env());
        ASSERT_EQ(r.code, 0) << r.errors;
        Wav wav;
        ASSERT_TRUE(read_wav(out, wav));
        EXPECT_EQ(wav.rate, rate);
        EXPECT_EQ(wav.frames(), static_cast<std::size_t>(2.2 * rate));
        EXPECT_LT(rms(wav, 0.0, 0.19), 1e-4);  // silence before the first note
        const struct {
            int key;
            double start;
        } notes[] = {{60, 0.2}, {64, 0.9}, {67, 1.6}};
        for (const auto& note : notes) {
            SCOPED_TRACE(note.key);
            // The note sounds from its time on, louder than just before it.
            const double before = rms(wav, note.start - 0.03, note.start - 0.001);
            const double after = rms(wav, note.start + 0.001, note.start + 0.03);
            EXPECT_GT(after, 0.01);
            EXPECT_GT(after, 3 * before);
            const double hz = pitch_hz(wav, note.start + 0.02, note.start + 0.35);
            const double ideal = 440.0 * std::pow(2.0, (note.key - 69) / 12.0);
            // The error is measured in samples of period, which is how the plug-in rounds. Key 60
            // at 48 kHz has a period of about 183.5 samples, and a semitone there is more than 10
            // samples, far outside the 1.6 allowed.
            const double extra_samples = rate / hz - rate / ideal;
            EXPECT_GE(extra_samples, 0.0);
            EXPECT_LE(extra_samples, 1.6);
            // At 192 kHz 1.6 samples are about 5.6 cents for key 67, the highest note here; at 48
            // kHz they are about 22, so this limit would not hold there.
            if (rate == 192000) {
                EXPECT_NEAR(cents(hz, note.key), 0.0, 6.0);
            }
        }
    }
}

TEST_F(HostToolTest, EffectChangesTheSoundAndKeepsTheLength) {
    const std::string effect = "/usr/lib/vst/MVerb-vst.so";
    if (!exists(effect)) GTEST_SKIP() << "dpf-plugins-vst is not installed";
    // Half a second of 440 Hz bursts, stereo at 44.1 kHz, with an odd length.
    const int rate = 44100, frames = 22050 + 37;
    std::vector<float> input(static_cast<std::size_t>(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        // Tone and silence take turns every 2205 frames (50 ms). A burst holds 22 whole cycles, so
        // it ends near a zero crossing.
        const float s =
            (i / 2205) % 2 == 0 ? 0.5f * static_cast<float>(std::sin(2 * M_PI * 440.0 * i / rate)) : 0.0f;
        input[2 * i] = s;
        input[2 * i + 1] = s;
    }
    const std::string in = temp("effect-in.wav"), out = temp("effect-out.wav");
    tl_test::WriteFloatWav(in, input, 2, static_cast<uint32_t>(rate));
    const ToolRun r =
        run("render " + effect + " --in '" + in + "' --out '" + out + "' --block 256", foreign_env());
    ASSERT_EQ(r.code, 0) << r.errors;
    Wav wav;
    ASSERT_TRUE(read_wav(out, wav));
    EXPECT_EQ(wav.rate, rate);
    ASSERT_EQ(wav.channels, 2);
    ASSERT_EQ(wav.frames(), static_cast<std::size_t>(frames));
    double difference = 0, energy = 0;
    for (std::size_t i = 0; i < wav.samples.size(); ++i) {
        // An infinite sample would pass both thresholds below, so it is ruled out first.
        ASSERT_TRUE(std::isfinite(wav.samples[i]));
        difference += std::fabs(wav.samples[i] - input[i]);
        energy += std::fabs(wav.samples[i]);
    }
    EXPECT_GT(energy, 1.0);                            // not silence
    EXPECT_GT(difference / wav.samples.size(), 1e-3);  // not the input passed through
}

TEST_F(HostToolTest, AmsynthChunkSavesAndRestores) {
    const std::string amsynth = "/usr/lib/vst/amsynth_vst.so";
    if (!exists(amsynth)) GTEST_SKIP() << "amsynth is not installed";
    const std::string env = foreign_env();
    const std::string first = temp("amsynth-1.chunk"), second = temp("amsynth-2.chunk");
    const std::string a = temp("amsynth-a.wav"), b = temp("amsynth-b.wav");
    const std::string notes = " --seconds 0.6 --notes 57:0.05:0.4:100";
    // A program other than the first, then one parameter changed: that state is the chunk.
    const std::string save_args = "render " + amsynth + " --program 5 --param 3=0.3 --out '" + a +
                                  "' --chunk-out '" + first + "'" + notes;
    // No program or parameter is given this time, so the state has to come from the chunk. It is
    // saved again for a byte comparison with the first.
    const std::string restore_args = "render " + amsynth + " --chunk-in '" + first + "' --out '" + b +
                                     "' --chunk-out '" + second + "'" + notes;
    ToolRun r = run(save_args, env);
    ASSERT_EQ(r.code, 0) << r.errors;
    r = run(restore_args, env);
    ASSERT_EQ(r.code, 0) << r.errors;
    EXPECT_FALSE(slurp(first).empty());
    EXPECT_EQ(slurp(first), slurp(second));
    Wav wa, wb;
    ASSERT_TRUE(read_wav(a, wa) && read_wav(b, wb));
    // Without this, two silent renders would agree with each other and pass.
    EXPECT_GT(rms(wa, 0.1, 0.4), 1e-3);
    EXPECT_NEAR(rms(wb, 0.1, 0.4), rms(wa, 0.1, 0.4), 0.05 * rms(wa, 0.1, 0.4));
}

}  // namespace
