// tessaloom-host: runs a VST 2 plug-in the way a host does, from the command line.
//   tessaloom-host info PLUGIN.so
//   tessaloom-host render PLUGIN.so --out OUT.wav [--in IN.wav] [--seconds S] [--rate R]
//       [--block N] [--notes KEY:START:LENGTH:VELOCITY,...] [--param INDEX=VALUE ...]
//       [--program N] [--chunk-in FILE] [--chunk-out FILE]
// Rendering is offline: blocks follow each other as fast as the plug-in computes them.
// Exit codes: the tools' one table (tools/common/ExitCodes.h), printed with the usage.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <chrono>
#include <cstdio>
#include <thread>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "hosting/HostedVstPlugin.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "tools/tessaloom-host/HostSession.h"
#include "tools/tessaloom-host/EditorWindow.h"
#include "platform/gfx/PngWriter.h"
#include "tools/tessaloom-host/JsonWriter.h"
#include "tools/tessaloom-host/RealtimePlayer.h"
#include "tools/tessaloom-host/WavFile.h"
#include "tools/common/ExitCodes.h"
#include "tools/common/OutputFile.h"

namespace {

// Exit codes, so that scripts can tell the causes apart: the tools' one table.
enum ExitCode {
    kOk = tool_exit::kDone,
    kUsage = tool_exit::kUsage,
    kFileError = tool_exit::kFile,  // a file cannot be read or written
    kNotAPlugin = tool_exit::kBadInput,
    kWrongArchitecture = tool_exit::kWrongArchitecture,
    kWindowsDll = tool_exit::kWindowsDll,
    kRefusedData = tool_exit::kRefusedData,  // a WAV or chunk the tool or the plug-in cannot use
    kPluginRefused = tool_exit::kPluginRefused,
    kNoDisplay = tool_exit::kNoDisplay,
};

const char kUsageText[] =
    "usage:\n"
    "  tessaloom-host info PLUGIN.so\n"
    "  tessaloom-host render PLUGIN.so --out OUT.wav [--in IN.wav] [--seconds S] [--rate R]\n"
    "      [--block N] [--notes KEY:START:LENGTH:VELOCITY,...] [--param INDEX=VALUE ...]\n"
    "      [--program N] [--chunk-in FILE] [--chunk-out FILE] [--realtime]\n"
    "  tessaloom-host editor PLUGIN.so --png OUT.png [--seconds S]\n"
    "                      [--click X,Y[,right|,menu|,window|,BUTTON] ...]\n"
    "                      [--drag X1,Y1,X2,Y2 ...] [--move X,Y ...] [--key KEYSYM[,down|,up] ...]\n"
    "                      [--out OUT.wav [--notes KEY:START:LENGTH:VELOCITY,...]]\n"
    "                      [--chunk-in FILE ...] [--program N ...] [--chunk-out FILE]\n"
    "                      [--calls FILE] [--keys pointer|host|forward|dispatch]\n"
    "                      [--screen-png OUT.png] [--gap MS]\n"
    "Times are in seconds. Without --seconds the render lasts as long as --in, or until one\n"
    "second after the last note ends (2 seconds without notes). Editor clicks are played in\n"
    "order from the middle of the run, 400 ms apart (--gap: MS apart); after a right click, or a left click\n"
    "marked menu, the next click waits for the menu it opens to be on the screen (it chooses\n"
    "from it); after a left click marked window, the next gesture waits for the window it opens\n"
    "(a dialog larger than the editor) to be on the screen; a drag presses at X1,Y1, moves to X2,Y2 and releases there; a move takes the\n"
    "pointer to X,Y (beyond the window's size: out of it);\n"
    "a key (a keysym name: a, A, eacute, Tab, Return) goes to the window with the keyboard\n"
    "(KEYSYM,down presses it and KEYSYM,up lets it go, so that it is held between).\n"
    "A click's BUTTON is a number: 4 and 5 turn the wheel up and down, 6 and 7 left and right.\n"
    "--chunk-out saves the plug-in's state chunk at the end of the editor's run, --screen-png\n"
    "the whole X screen then (menus and tooltips included). A --chunk-in\n"
    "given before any click, drag or key is loaded before the editor opens; every other one is\n"
    "loaded while it is open, in its turn among the clicks (the next click waits for it).\n"
    "A --program is chosen by the host while the editor is open, in its turn among the clicks.\n"
    "The editor prints the size of the editor's X window at the end as \"editor window WxH\".\n"
    "render --realtime hands the blocks over at the pace of the clock and tells the plug-in\n"
    "it plays in real time, as a live host does; without it the render runs offline.\n"
    "The editor prints the last value the plug-in automated for each parameter\n"
    "(audioMasterAutomate) as lines \"automate INDEX VALUE\". --calls writes the plug-in's\n"
    "gesture, automation and display calls in order (\"begin I\", \"automate I V\", \"end I\",\n"
    "\"display\"). --keys: pointer (the default) leaves the keyboard to the X server; host holds\n"
    "the keyboard focus on the host's window and keeps the keys it gets (printed as\n"
    "\"host key KEYSYM\"); forward holds it and forwards every key to the editor's window as\n"
    "Ardour does (a KeyPress event sent to it, for a release too); dispatch keeps the keyboard\n"
    "focus on the host's window and hands every key to the plug-in (effEditKeyDown and\n"
    "effEditKeyUp), keeping the presses it leaves (printed as \"host key KEYSYM\").\n"
    "With --out the plug-in plays in real time on an audio thread of its own while its editor\n"
    "is open, as in a host (48 kHz, silence in, the --notes played from the start), and what\n"
    "it plays during the editor's run is written.\n";

// The usage with the exit codes, as a command line the tool cannot take prints it.
const std::string kUsageWithCodes = std::string(kUsageText) + tool_exit::kTable;

// The tool's own standard output, where its answers go (the info JSON, the editor's report).
// The process's standard output is standard error while plug-ins run (see main): what a
// plug-in prints there never mixes with the answer a script reads.
std::FILE* g_answer = stdout;

int fail(int code, const std::string& message) {
    std::fprintf(stderr, "tessaloom-host: %s\n", message.c_str());
    return code;
}

// "1 parameter", "2 parameters".
std::string count_of(long count, const char* thing) {
    return std::to_string(count) + " " + thing + (count == 1 ? "" : "s");
}

// The longest render, and the latest a note may end: an hour.
constexpr double kMaxSeconds = WavFile::kMaxSeconds;

std::string utf8(const std::u16string& text) {
    return platform::utf16_to_utf8(text);
}

// Loads the plug-in or explains why not, with what to do about it.
int load_plugin(HostedVstPlugin& plugin, const std::string& path) {
    if (plugin.Load(platform::utf8_to_utf16(path)) == 0) return kOk;
    const std::string text = utf8(plugin.GetLoadError());
    switch (plugin.GetLoadFailure()) {
        case HostedVstPlugin::LoadFailure::no_entry:
        case HostedVstPlugin::LoadFailure::not_vst:
        case HostedVstPlugin::LoadFailure::too_large:
            return fail(kNotAPlugin, text);
        default:
            break;
    }
    switch (plugin.GetLibraryError()) {
        case platform::LibraryError::missing:
        case platform::LibraryError::unreadable:
            return fail(kFileError, text + "\n  check the path and the file's permissions");
        case platform::LibraryError::windows_dll:
            return fail(kWindowsDll, text + "\n  use the plug-in's Linux build (a .so file)");
        case platform::LibraryError::wrong_architecture:
            return fail(kWrongArchitecture, text + "\n  use the plug-in's 64-bit x86-64 Linux build");
        default:
            return fail(kNotAPlugin, text + "\n  give the path of a VST 2 plug-in shared object (.so)");
    }
}

std::string unique_id_text(int32_t id) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((id >> shift) & 0xFF);
        if (c < 0x20 || c > 0x7E) return {};
        text += c;
    }
    return text;
}

std::string dispatch_text(HostedVstPlugin& plugin, int32_t opcode) {
    char buffer[256] = {};
    plugin.Dispatch(opcode, 0, 0, buffer);
    buffer[sizeof(buffer) - 1] = 0;
    return buffer;
}

int command_info(const std::string& path) {
    HostSession session(48000, 512);
    HostedVstPlugin plugin(&session);
    if (const int code = load_plugin(plugin, path); code != kOk) return code;
    plugin.SetSampleRate(48000.0f);
    plugin.SetBlockSize(512);

    JsonWriter json;
    json.BeginObject();
    json.String("path", path);
    json.String("name", utf8(plugin.GetEffectName()));
    json.String("vendor", dispatch_text(plugin, effGetVendorString));
    json.String("product", dispatch_text(plugin, effGetProductString));
    json.Integer("uniqueId", plugin.GetUniqueId());
    json.String("uniqueIdText", unique_id_text(plugin.GetUniqueId()));
    json.Integer("version", plugin.GetEffect()->version);
    json.Integer("vendorVersion", plugin.Dispatch(effGetVendorVersion));
    json.Integer("vstVersion", plugin.GetVstVersion());
    json.Integer("category", plugin.Dispatch(effGetPlugCategory));
    json.Integer("inputs", plugin.GetNumInputs());
    json.Integer("outputs", plugin.GetNumOutputs());
    json.BeginObject("flags");
    json.Bool("editor", plugin.HasEditor());
    json.Bool("replacing", plugin.CanReplacing());
    json.Bool("chunks", plugin.ProgramsAreChunks());
    json.Bool("synth", (plugin.GetEffect()->flags & effFlagsIsSynth) != 0);
    json.EndObject();
    // The plug-in's own answers: 1 yes, -1 no, 0 don't know.
    json.BeginObject("canDo");
    static const char* const kCanDoTexts[] = {"sendVstEvents",
                                              "sendVstMidiEvent",
                                              "receiveVstEvents",
                                              "receiveVstMidiEvent",
                                              "receiveVstTimeInfo",
                                              "sendVstTimeInfo",
                                              "offline",
                                              "midiProgramNames",
                                              "bypass"};
    for (const char* text : kCanDoTexts) {
        char narrow[64];
        std::snprintf(narrow, sizeof(narrow), "%s", text);
        json.Integer(text, plugin.Dispatch(effCanDo, 0, 0, narrow));
    }
    json.EndObject();
    json.Integer("currentProgram", plugin.GetProgram());
    json.BeginArray("programs");
    for (int i = 0; i < plugin.GetNumStoredProgramNames(); ++i) {
        json.BeginObject();
        json.Integer("index", i);
        json.String("name", utf8(plugin.GetStoredProgramName(i)));
        json.EndObject();
    }
    json.EndArray();
    json.BeginArray("parameters");
    const int params = plugin.GetNumParams();
    for (int i = 0; i < params && i < plugin.GetEffect()->numParams; ++i) {
        json.BeginObject();
        json.Integer("index", i);
        json.String("name", utf8(plugin.GetParameterName(i)));
        json.String("label", utf8(plugin.GetParameterLabel(i)));
        json.String("display", utf8(plugin.GetParameterDisplay(i)));
        json.Number("value", plugin.GetParameter(i));
        json.Bool("automatable", plugin.CanBeAutomated(i));
        json.EndObject();
    }
    json.EndArray();
    json.EndObject();
    std::fputs(json.text().c_str(), g_answer);
    std::fflush(g_answer);
    plugin.Unload();
    return kOk;
}

struct Note {
    int key;
    double start;
    double length;
    int velocity;
};

struct TimedMidi {
    int64_t frame;
    unsigned char bytes[3];
};

bool parse_number(const std::string& text, double& out) {
    std::size_t used = 0;
    out = platform::parse_double(platform::utf8_to_utf16(text), &used);
    return used == text.size() && !text.empty() && std::isfinite(out);
}

bool parse_int(const std::string& text, long& out) {
    std::size_t used = 0;
    out = platform::parse_long(platform::utf8_to_utf16(text), 10, &used);
    return used == text.size() && !text.empty();
}

bool parse_notes(const std::string& list, std::vector<Note>& notes, std::string& error) {
    std::size_t pos = 0;
    while (pos <= list.size()) {
        const std::size_t comma = std::min(list.find(',', pos), list.size());
        const std::string item = list.substr(pos, comma - pos);
        pos = comma + 1;
        if (item.empty()) continue;
        std::vector<std::string> parts;
        std::size_t at = 0;
        while (true) {
            const std::size_t colon = item.find(':', at);
            parts.push_back(item.substr(at, colon == std::string::npos ? std::string::npos : colon - at));
            if (colon == std::string::npos) break;
            at = colon + 1;
        }
        long key = 0, velocity = 0;
        double start = 0, length = 0;
        if (parts.size() != 4 || !parse_int(parts[0], key) || !parse_number(parts[1], start) ||
            !parse_number(parts[2], length) || !parse_int(parts[3], velocity) || key < 0 || key > 127 ||
            velocity < 1 || velocity > 127 || start < 0 || length <= 0) {
            error = "bad note \"" + item +
                    "\": expected KEY:START:LENGTH:VELOCITY (key 0-127, seconds, velocity 1-127)";
            return false;
        }
        // A render follows its notes: they are held to the longest render, as --seconds is.
        if (start + length > kMaxSeconds) {
            error = "bad note \"" + item + "\": it ends after " + std::to_string(static_cast<int>(kMaxSeconds)) +
                    " seconds, the longest render (START + LENGTH at most 3600)";
            return false;
        }
        notes.push_back({static_cast<int>(key), start, length, static_cast<int>(velocity)});
    }
    return true;
}

bool read_file(const std::string& path, std::vector<char>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Hands the plug-in the state chunk saved in `path`, as a host restoring a session does.
int load_chunk(HostedVstPlugin& plugin, const std::string& path) {
    std::vector<char> chunk;
    if (!read_file(path, chunk)) return fail(kFileError, "cannot read " + path);
    if (chunk.size() > static_cast<std::size_t>(INT32_MAX - 1)) return fail(kRefusedData, path + " is too large for a chunk");
    if (chunk.empty()) return fail(kRefusedData, path + " is empty");
    if (!plugin.ProgramsAreChunks()) return fail(kPluginRefused, "the plug-in does not take state chunks");
    // VST 2 has no answer for a refused chunk: a plug-in answers 1 for one it took (ours does)
    // or 0 either way. A plug-in that answers 0 and whose state is still the one it had, not
    // the chunk's, has refused it (it is damaged, or another plug-in's, or no chunk at all).
    auto state = [&plugin] {
        void* data = nullptr;
        const int size = plugin.GetChunk(&data, false);
        return size > 0 && data != nullptr ? std::vector<char>(static_cast<const char*>(data),
                                                               static_cast<const char*>(data) + size)
                                           : std::vector<char>();
    };
    const std::vector<char> before = state();
    // The wrapper hands the plug-in a copy ended by a zero byte.
    if (plugin.SetChunk(chunk.data(), static_cast<int>(chunk.size()), false) != 0) return kOk;
    const std::vector<char> after = state();
    if (after == before && after != chunk)
        return fail(kRefusedData, "the plug-in refused the state chunk \"" + path +
                                  "\" and keeps its state: the file is damaged, or not a state this plug-in saved");
    return kOk;
}

// Writes `size` bytes to `path` (made, or emptied first). False when a write fails (a full
// disk), with the system's reason in `reason`.
bool write_bytes(const std::string& path, const void* data, std::size_t size, int& reason) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    bool written = out != nullptr && std::fwrite(data, 1, size, out) == size && std::fflush(out) == 0;
    reason = errno;
    if (out != nullptr && std::fclose(out) != 0 && written) written = false, reason = errno;
    return written;
}

// The failure to write the output `path`, with the system's reason.
int write_failed(const std::string& path, int reason) {
    return fail(kFileError, "cannot write " + path + ": " + std::strerror(reason));
}

// Writes the plug-in's state chunk to `file`'s temporary file.
int write_chunk(HostedVstPlugin& plugin, const OutputFile& file) {
    void* data = nullptr;
    const int size = plugin.GetChunk(&data, false);
    if (size <= 0 || data == nullptr) return fail(kPluginRefused, "the plug-in gave no state chunk");
    int reason = 0;
    if (!write_bytes(file.TemporaryPath(), data, static_cast<std::size_t>(size), reason))
        return write_failed(file.Path(), reason);
    return kOk;
}

// Every output is written under a temporary name and renamed into place only when the whole
// run succeeded: a failed run leaves every previous file.
int commit_all(std::initializer_list<OutputFile*> files) {
    std::string error;
    return OutputFile::CommitAll(files, error) ? kOk : fail(kFileError, error);
}

struct RenderOptions {
    std::string plugin, out, in, chunk_in, chunk_out;
    double seconds = -1;
    long rate = -1;
    long block = 512;
    long program = -1;
    bool realtime = false;
    std::vector<Note> notes;
    std::vector<std::pair<long, double>> params;
};

int command_render(const RenderOptions& options) {
    std::string error;
    // Every path is checked before any work: no output may be an input (by file identity),
    // and every output's folder must exist.
    if (const std::string problem = OutputFile::CheckInput(options.plugin); !problem.empty())
        return fail(kFileError, problem);
    for (const std::string* path : {&options.in, &options.chunk_in})
        if (!path->empty())
            if (const std::string problem = OutputFile::CheckInput(*path); !problem.empty()) return fail(kFileError, problem);
    const std::vector<std::string> inputs = {options.plugin, options.in, options.chunk_in};
    OutputFile out_file, chunk_file;
    if (!out_file.Prepare(options.out, inputs, {}, error)) return fail(kFileError, error);
    if (!options.chunk_out.empty() && !chunk_file.Prepare(options.chunk_out, inputs, {&out_file}, error))
        return fail(kFileError, error);
    OutputFile::SetInterruptMessage("tessaloom-host: interrupted; \"" + options.out + "\"" +
                                    (options.chunk_out.empty() ? " is left as it was\n"
                                                               : " and \"" + options.chunk_out + "\" are left as they were\n"));

    WavFile input;
    if (!options.in.empty() && !input.Read(options.in, error)) return fail(kRefusedData, error);
    // The input plays at its own rate: a render at another would change its pitch and length.
    if (!options.in.empty() && options.rate > 0 && options.rate != input.sample_rate)
        return fail(kUsage, "--rate " + std::to_string(options.rate) + ": the input \"" + options.in + "\" is at " +
                                std::to_string(input.sample_rate) +
                                " Hz; leave out --rate to render at its rate, or resample it first");
    const long rate = options.rate > 0 ? options.rate : (input.sample_rate > 0 ? input.sample_rate : 48000);
    const int block = static_cast<int>(options.block);

    double seconds = options.seconds;
    if (seconds < 0) {
        if (!options.in.empty()) {
            seconds =
                static_cast<double>(input.frames()) / (input.sample_rate > 0 ? input.sample_rate : rate);
        } else {
            seconds = 2.0;
            for (const Note& note : options.notes)
                seconds = std::max(seconds, note.start + note.length + 1.0);
        }
    }
    const int64_t total = !options.in.empty() && options.seconds < 0 ? static_cast<int64_t>(input.frames())
                                                                      : static_cast<int64_t>(std::llround(seconds * rate));

    HostSession session(static_cast<int>(rate), block);
    session.SetRealtime(options.realtime);
    HostedVstPlugin plugin(&session);
    if (const int code = load_plugin(plugin, options.plugin); code != kOk) return code;
    const int ins = plugin.GetNumInputs();
    const int outs = plugin.GetNumOutputs();
    if (outs <= 0 || outs > 64 || ins < 0 || ins > 64)
        return fail(kPluginRefused, "the plug-in has " + count_of(outs, "output") + " and " +
                                        count_of(ins, "input") + "; nothing to render");
    // A WAV file holds at most 4 GB: a longer render is refused before it starts.
    if (static_cast<uint64_t>(total) > WavStreamWriter::MaxFrames(outs)) {
        char size[32];
        std::snprintf(size, sizeof(size), "%.1f", static_cast<double>(total) * outs * 4 / (1u << 30));
        return fail(kRefusedData, "cannot write \"" + options.out + "\": " + std::to_string(total) + " frames of " +
                                  count_of(outs, "channel") + " at " + std::to_string(rate) + " Hz make " + size +
                                  " GiB, and a WAV file holds at most 4 GiB; render fewer seconds");
    }

    plugin.SetSampleRate(static_cast<float>(rate));
    plugin.SetBlockSize(block);
    if (options.program >= 0) {
        if (options.program >= plugin.GetNumPrograms())
            return fail(kUsage, "--program " + std::to_string(options.program) + ": the plug-in has " +
                                    count_of(plugin.GetNumPrograms(), "program") + " (numbered from 0)");
        plugin.SetProgram(static_cast<int>(options.program));
    }
    if (!options.chunk_in.empty()) {
        if (const int code = load_chunk(plugin, options.chunk_in); code != kOk) return code;
    }
    for (const auto& [index, value] : options.params) {
        if (index < 0 || index >= plugin.GetEffect()->numParams)
            return fail(kUsage, "--param " + std::to_string(index) + ": the plug-in has " +
                                    count_of(plugin.GetEffect()->numParams, "parameter") + " (numbered from 0)");
        plugin.SetParameter(static_cast<int>(index), static_cast<float>(value));
    }

    // All note events, in time order; at one frame a note-off goes before a note-on.
    std::vector<TimedMidi> midi;
    for (const Note& note : options.notes) {
        const int64_t on = std::llround(note.start * rate);
        const int64_t off = std::llround((note.start + note.length) * rate);
        midi.push_back(
            {on, {0x90, static_cast<unsigned char>(note.key), static_cast<unsigned char>(note.velocity)}});
        midi.push_back({off, {0x80, static_cast<unsigned char>(note.key), 0}});
    }
    std::stable_sort(midi.begin(), midi.end(), [](const TimedMidi& a, const TimedMidi& b) {
        if (a.frame != b.frame) return a.frame < b.frame;
        return a.bytes[0] == 0x80 && b.bytes[0] == 0x90;
    });

    std::vector<std::vector<float>> in_buffers(std::max(ins, 1), std::vector<float>(block, 0.0f));
    std::vector<std::vector<float>> out_buffers(outs, std::vector<float>(block, 0.0f));
    std::vector<float*> in_pointers, out_pointers;
    for (auto& buffer : in_buffers) in_pointers.push_back(buffer.data());
    for (auto& buffer : out_buffers) out_pointers.push_back(buffer.data());

    // Written block by block as the plug-in renders.
    WavStreamWriter output;
    if (!output.Open(out_file.TemporaryPath(), static_cast<int>(rate), outs, error, options.out))
        return fail(kFileError, error);

    // VstEvents with room for every event of one block.
    std::vector<VstMidiEvent> block_events;
    std::vector<char> events_storage;
    std::size_t next = 0;

    plugin.Resume();
    plugin.Dispatch(effStartProcess);
    const auto paced_from = std::chrono::steady_clock::now();
    for (int64_t start = 0; start < total; start += block) {
        const int frames = static_cast<int>(std::min<int64_t>(block, total - start));
        block_events.clear();
        while (next < midi.size() && midi[next].frame < start + frames) {
            VstMidiEvent event{};
            event.type = kVstMidiType;
            event.byteSize = sizeof(VstMidiEvent);
            event.deltaFrames = static_cast<int32_t>(std::max<int64_t>(0, midi[next].frame - start));
            std::memcpy(event.midiData, midi[next].bytes, 3);
            block_events.push_back(event);
            ++next;
        }
        if (!block_events.empty()) {
            events_storage.assign(offsetof(VstEvents, events) + block_events.size() * sizeof(VstEvent*), 0);
            auto* events = reinterpret_cast<VstEvents*>(events_storage.data());
            events->numEvents = static_cast<int32_t>(block_events.size());
            for (std::size_t i = 0; i < block_events.size(); ++i)
                events->events[i] = reinterpret_cast<VstEvent*>(&block_events[i]);
            plugin.ProcessEvents(events);
        }
        for (int c = 0; c < ins; ++c) {
            std::fill(in_buffers[c].begin(), in_buffers[c].end(), 0.0f);
            if (input.channels.empty()) continue;
            const auto& source = input.channels[c % input.channels.size()];
            for (int s = 0; s < frames; ++s) {
                const auto at = static_cast<std::size_t>(start + s);
                in_buffers[c][s] = at < source.size() ? source[at] : 0.0f;
            }
        }
        session.SetPosition(start);
        plugin.ProcessReplacing(in_pointers.data(), out_pointers.data(), frames);
        if (!output.Write(out_pointers.data(), frames, error)) return fail(kFileError, error);
        // In real time the next block is due when this one would have been heard.
        if (options.realtime)
            std::this_thread::sleep_until(paced_from + std::chrono::microseconds((start + frames) * 1000000 / rate));
    }
    plugin.Dispatch(effStopProcess);
    plugin.Suspend();

    if (chunk_file.Prepared())
        if (const int code = write_chunk(plugin, chunk_file); code != kOk) return code;
    plugin.Unload();
    if (!output.Close(error)) return fail(kFileError, error);
    return commit_all({&out_file, &chunk_file});
}

int parse_render(int argc, char** argv, RenderOptions& options) {
    options.plugin = argv[2];
    for (int i = 3; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        std::string text;
        if (arg == "--out" || arg == "--in" || arg == "--chunk-in" || arg == "--chunk-out") {
            if (!value(text)) return fail(kUsage, arg + " needs a file name");
            (arg == "--out"        ? options.out
             : arg == "--in"       ? options.in
             : arg == "--chunk-in" ? options.chunk_in
                                   : options.chunk_out) = text;
        } else if (arg == "--seconds") {
            if (!value(text) || !parse_number(text, options.seconds) || options.seconds <= 0 ||
                options.seconds > kMaxSeconds)
                return fail(kUsage, "--seconds needs a length above 0 and at most 3600");
        } else if (arg == "--rate") {
            if (!value(text) || !parse_int(text, options.rate) || options.rate < 8000 ||
                options.rate > 768000)
                return fail(kUsage, "--rate needs a sample rate from 8000 to 768000");
        } else if (arg == "--block") {
            if (!value(text) || !parse_int(text, options.block) || options.block < 1 || options.block > 65536)
                return fail(kUsage, "--block needs a block size from 1 to 65536");
        } else if (arg == "--realtime") {
            options.realtime = true;
        } else if (arg == "--program") {
            if (!value(text) || !parse_int(text, options.program) || options.program < 0)
                return fail(kUsage, "--program needs a program number");
        } else if (arg == "--notes") {
            std::string error;
            if (!value(text)) return fail(kUsage, "--notes needs KEY:START:LENGTH:VELOCITY,...");
            if (!parse_notes(text, options.notes, error)) return fail(kUsage, error);
        } else if (arg == "--param") {
            // One or more INDEX=VALUE after --param.
            int taken = 0;
            while (i + 1 < argc && std::strncmp(argv[i + 1], "--", 2) != 0) {
                const std::string item = argv[++i];
                const std::size_t eq = item.find('=');
                long index = 0;
                double number = 0;
                if (eq == std::string::npos || !parse_int(item.substr(0, eq), index) ||
                    !parse_number(item.substr(eq + 1), number) || number < 0 || number > 1)
                    return fail(kUsage, "bad parameter \"" + item +
                                            "\": expected INDEX=VALUE with VALUE from 0 to 1");
                options.params.emplace_back(index, number);
                ++taken;
            }
            if (taken == 0) return fail(kUsage, "--param needs INDEX=VALUE");
        } else {
            return fail(kUsage, "unknown option " + arg + "\n" + kUsageWithCodes);
        }
    }
    if (options.out.empty()) return fail(kUsage, "render needs --out OUT.wav");
    return kOk;
}

// Opens the plug-in's editor in a window of our own on the X server, idles it, and saves the
// pixels the server shows.
int command_editor(int argc, char** argv) {
    const std::string path = argv[2];
    std::string png;
    double seconds = 1.0;
    std::vector<EditorWindow::Click> clicks;
    std::string out, chunk_out, chunk_before_open, calls_out, screen_png;
    EditorWindow::KeyMode keys = EditorWindow::KeyMode::pointer;
    std::vector<Note> notes;
    int gap_ms = 400;
    for (int i = 3; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--png" && i + 1 < argc) {
            png = argv[++i];
        } else if (a == "--gap" && i + 1 < argc) {
            char* end = nullptr;
            const long gap = std::strtol(argv[++i], &end, 10);
            if (end == argv[i] || *end != 0 || gap < 10 || gap > 5000) return fail(kUsage, "--gap needs a time from 10 to 5000 ms");
            gap_ms = static_cast<int>(gap);
        } else if (a == "--chunk-out" && i + 1 < argc) {
            chunk_out = argv[++i];
        } else if (a == "--screen-png" && i + 1 < argc) {
            screen_png = argv[++i];
        } else if (a == "--calls" && i + 1 < argc) {
            calls_out = argv[++i];
        } else if (a == "--keys" && i + 1 < argc) {
            const std::string mode = argv[++i];
            if (mode == "pointer")
                keys = EditorWindow::KeyMode::pointer;
            else if (mode == "host")
                keys = EditorWindow::KeyMode::host;
            else if (mode == "forward")
                keys = EditorWindow::KeyMode::forward;
            else if (mode == "dispatch")
                keys = EditorWindow::KeyMode::dispatch;
            else
                return fail(kUsage, "--keys takes pointer, host, forward or dispatch");
        } else if (a == "--chunk-in" && i + 1 < argc) {
            // The first one, before any gesture, is loaded before the editor opens; every
            // other one while it is open, in its turn among the gestures.
            const std::string file = argv[++i];
            if (file.empty()) return fail(kUsage, "--chunk-in needs a file name");
            if (clicks.empty() && chunk_before_open.empty()) {
                chunk_before_open = file;
            } else {
                EditorWindow::Click load;
                load.chunk = file;
                clicks.push_back(load);
            }
        } else if (a == "--program" && i + 1 < argc) {
            // Chosen by the host while the editor is open, in its turn among the gestures.
            EditorWindow::Click change;
            char* end = nullptr;
            const long program = std::strtol(argv[++i], &end, 10);
            if (end == argv[i] || *end != 0 || program < 0 || program > 100000)
                return fail(kUsage, "--program needs a program number");
            change.program = static_cast<int>(program);
            clicks.push_back(change);
        } else if (a == "--seconds" && i + 1 < argc) {
            char* end = nullptr;
            seconds = std::strtod(argv[++i], &end);
            if (end == argv[i] || *end != 0 || !(seconds >= 0.0) || seconds > kMaxSeconds)
                return fail(kUsage, "--seconds needs a length from 0 to 3600");
        } else if (a == "--drag" && i + 1 < argc) {
            EditorWindow::Click drag;
            drag.drag = true;
            const int n = std::sscanf(argv[++i], "%d,%d,%d,%d", &drag.x, &drag.y, &drag.to_x, &drag.to_y);
            if (n != 4 || drag.x < 0 || drag.y < 0 || drag.to_x < 0 || drag.to_y < 0)
                return fail(kUsage, "--drag takes X1,Y1,X2,Y2");
            clicks.push_back(drag);
        } else if (a == "--out" && i + 1 < argc) {
            out = argv[++i];
        } else if (a == "--click" && i + 1 < argc) {
            EditorWindow::Click click;
            char button[8] = {};
            const int n = std::sscanf(argv[++i], "%d,%d,%7s", &click.x, &click.y, button);
            const bool right = n == 3 && std::strcmp(button, "right") == 0;
            const bool menu = n == 3 && std::strcmp(button, "menu") == 0;
            const bool window = n == 3 && std::strcmp(button, "window") == 0;
            // A button by number: 4 and 5 turn the wheel up and down, 6 and 7 sideways.
            const bool numbered = n == 3 && button[0] >= '1' && button[0] <= '7' && button[1] == 0;
            if (n < 2 || click.x < 0 || click.y < 0 || (n == 3 && !right && !menu && !window && !numbered))
                return fail(kUsage, "--click takes X,Y or X,Y,right or X,Y,menu or X,Y,window or X,Y,BUTTON (1 to 7)");
            if (numbered) click.button = button[0] - '0';
            if (right) click.button = 3;
            click.opens_menu = right || menu;
            click.opens_window = window;
            clicks.push_back(click);
        } else if (a == "--move" && i + 1 < argc) {
            EditorWindow::Click move;
            move.move = true;
            if (std::sscanf(argv[++i], "%d,%d", &move.x, &move.y) != 2 || move.x < 0 || move.y < 0)
                return fail(kUsage, "--move takes X,Y");
            clicks.push_back(move);
        } else if (a == "--key" && i + 1 < argc) {
            EditorWindow::Click key;
            key.key = argv[++i];
            // KEYSYM,down and KEYSYM,up: the press or the release alone (a key held between).
            if (const auto comma = key.key.rfind(','); comma != std::string::npos && comma > 0) {
                const std::string half = key.key.substr(comma + 1);
                if (half != "down" && half != "up") return fail(kUsage, "--key takes KEYSYM, KEYSYM,down or KEYSYM,up");
                key.key_half = half == "down" ? 1 : 2;
                key.key.resize(comma);
            }
            if (!EditorWindow::IsKeysymName(key.key)) return fail(kUsage, "--key takes an X keysym name, such as Up or a");
            clicks.push_back(key);
        } else if (a == "--notes" && i + 1 < argc) {
            std::string error;
            if (!parse_notes(argv[++i], notes, error)) return fail(kUsage, error);
        } else {
            return fail(kUsage, "unknown option " + a + "\n" + kUsageWithCodes);
        }
    }
    if (png.empty()) return fail(kUsage, "editor needs --png OUT.png");
    if (!notes.empty() && out.empty()) return fail(kUsage, "--notes in the editor needs --out OUT.wav");
    if (const std::string problem = OutputFile::CheckInput(path); !problem.empty()) return fail(kFileError, problem);
    OutputFile png_file, out_file, chunk_file, screen_file, calls_file;
    {
        std::string error;
        // The plug-in and every state loaded into it are inputs no output may replace.
        std::vector<std::string> inputs = {path};
        if (!chunk_before_open.empty()) inputs.push_back(chunk_before_open);
        for (const EditorWindow::Click& c : clicks)
            if (!c.chunk.empty()) inputs.push_back(c.chunk);
        if (!png_file.Prepare(png, inputs, {}, error)) return fail(kFileError, error);
        if (!out.empty() && !out_file.Prepare(out, inputs, {&png_file}, error)) return fail(kFileError, error);
        if (!chunk_out.empty() && !chunk_file.Prepare(chunk_out, inputs, {&png_file, &out_file}, error))
            return fail(kFileError, error);
        if (!screen_png.empty() && !screen_file.Prepare(screen_png, inputs, {&png_file, &out_file, &chunk_file}, error))
            return fail(kFileError, error);
        if (!calls_out.empty() &&
            !calls_file.Prepare(calls_out, inputs, {&png_file, &out_file, &chunk_file, &screen_file}, error))
            return fail(kFileError, error);
    }
    // The window's connection comes first and outlives the plug-in: the X server has a client
    // all along (see EditorWindow::Connect). A connection the server drops is an error of
    // its calls, not the end of the tool.
    std::signal(SIGPIPE, SIG_IGN);
    EditorWindow window;
    if (std::string error; !window.Connect(error)) return fail(kNoDisplay, error);
    HostSession session(48000, 512);
    HostedVstPlugin plugin(&session);
    if (const int code = load_plugin(plugin, path); code != kOk) return code;
    plugin.SetSampleRate(48000.0f);
    plugin.SetBlockSize(512);
    // Files named for loading while the editor is open must be there before it opens.
    for (const EditorWindow::Click& c : clicks) {
        std::vector<char> bytes;
        if (!c.chunk.empty() && !read_file(c.chunk, bytes)) return fail(kFileError, "cannot read " + c.chunk);
        if (c.program >= plugin.GetNumPrograms())
            return fail(kUsage, "--program " + std::to_string(c.program) + ": the plug-in has " +
                                    std::to_string(plugin.GetNumPrograms()) + " programs");
    }
    if (!chunk_before_open.empty()) {
        if (const int code = load_chunk(plugin, chunk_before_open); code != kOk) return code;
    }
    plugin.Resume();
    if (!plugin.HasEditor()) return fail(kPluginRefused, "the plug-in has no editor");
    int left = 0, top = 0, right = 0, bottom = 0;
    plugin.GetEditorRect(left, top, right, bottom);
    int width = right - left, height = bottom - top;
    if (width <= 0 || height <= 0 || width > 8192 || height > 8192) {
        width = 640;
        height = 480;
    }
    std::string error;
    if (!window.Open(width, height, error, keys)) return fail(kNoDisplay, error);
    window.SetKeyDispatcher([&plugin](bool down, int32_t character, int32_t key, int32_t modifiers) {
        return plugin.Dispatch(down ? effEditKeyDown : effEditKeyUp, character, key, nullptr,
                               static_cast<float>(modifiers)) != 0;
    });
    // Some editors answer their size only once open, and some ask for another one later
    // (from their own thread too): the window follows, between idle calls.
    std::atomic<int64_t> asked_size{0};
    plugin.SetEditorSizeListener([&asked_size](int w, int h) {
        asked_size.store((static_cast<int64_t>(w) << 32) | static_cast<uint32_t>(h));
        return true;
    });
    plugin.OpenEditor(window.Handle());
    auto follow_size = [&] {
        int w = 0, h = 0;
        if (const int64_t asked = asked_size.exchange(0); asked != 0) {
            w = static_cast<int>(asked >> 32);
            h = static_cast<int>(asked & 0xFFFFFFFF);
        } else {
            int l = 0, t = 0, r = 0, b = 0;
            plugin.GetEditorRect(l, t, r, b);
            w = r - l;
            h = b - t;
        }
        if (w > 0 && h > 0 && w <= 8192 && h <= 8192 && (w != width || h != height)) {
            width = w;
            height = h;
            window.Resize(w, h);
        }
    };
    follow_size();
    const int steps = std::max(1, static_cast<int>(seconds * 1000.0 / 25.0));
    // While the editor is open the plug-in plays in real time on an audio thread, as in a
    // host; what it plays is recorded (room for the run and the longest the clicks can add).
    std::unique_ptr<RealtimePlayer> player;
    if (!out.empty()) {
        std::vector<RealtimePlayer::Event> events;
        for (const Note& note : notes) {
            const auto on = static_cast<int64_t>(std::llround(note.start * 48000));
            const auto off = static_cast<int64_t>(std::llround((note.start + note.length) * 48000));
            events.push_back({on, {0x90, static_cast<unsigned char>(note.key), static_cast<unsigned char>(note.velocity)}});
            events.push_back({off, {0x80, static_cast<unsigned char>(note.key), 0}});
        }
        std::stable_sort(events.begin(), events.end(), [](const RealtimePlayer::Event& a, const RealtimePlayer::Event& b) {
            if (a.frame != b.frame) return a.frame < b.frame;
            return a.bytes[0] == 0x80 && b.bytes[0] == 0x90;
        });
        const double room = seconds + gap_ms * 0.001 * static_cast<double>(clicks.size()) + 5.0;
        player = std::make_unique<RealtimePlayer>(plugin, session, 48000, 512, std::move(events),
                                                  static_cast<int64_t>(room * 48000));
        player->Start();
    }
    if (!clicks.empty() && !window.StartClicks(clicks, steps / 2 * 25, gap_ms, steps * 25)) return fail(kNoDisplay, "the X server has no test extension");
    // The run lasts its seconds, and while injected clicks are on their way (a minute more at
    // most, or as long as a long list of clicks takes and ten seconds), at least half a second
    // past the last of them.
    const int cap = steps + std::max(2400, static_cast<int>(clicks.size()) * gap_ms / 25 + 400);
    int after_clicks = 0;
    int chunk_error = kOk;
    // After the gestures the picture waits until what they opened or closed is drawn: the
    // editor's pixels the same over five passes of the loop (two seconds more at most; a busy
    // X server may take its time, and an animated editor never settles).
    std::vector<std::uint32_t> settled;
    auto settled_now = [&window, &settled] {
        std::vector<std::uint32_t> now;
        int cw = 0, ch = 0;
        if (!window.Capture(now, cw, ch)) return true;
        const bool same = now == settled;
        settled = std::move(now);
        return same;
    };
    for (int step = 0; step < cap; ++step) {
        // A state the click player asks for is loaded here, on the editor's thread, as a host
        // loads one while the editor is open.
        if (EditorWindow::HostRequest request; window.TakeHostRequest(request)) {
            if (!request.chunk.empty()) {
                if (const int code = load_chunk(plugin, request.chunk); code != kOk && chunk_error == kOk)
                    chunk_error = code;
            }
            if (request.program >= 0) plugin.SetProgram(request.program);
            window.HostRequestDone();
        }
        plugin.Dispatch(effEditIdle);
        if (asked_size.load() != 0) follow_size();
        window.Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        const bool sent = clicks.empty() || window.ClicksSent();
        if (sent) ++after_clicks;
        if (step + 1 >= steps && sent && clicks.empty()) break;
        if (step + 1 >= steps && sent && after_clicks >= 20 && after_clicks % 5 == 0 &&
            (settled_now() || after_clicks >= 100))
            break;
    }
    window.FinishClicks();
    plugin.Dispatch(effEditIdle);
    window.Pump();
    if (chunk_error != kOk) {
        plugin.CloseEditor();
        return chunk_error;
    }
    if (player != nullptr) {
        player->Stop();
        std::string error;
        if (!player->WriteWav(out_file.TemporaryPath(), out, error)) return fail(kFileError, error);
    }
    // The plug-in's state as the host saves it with the editor still open: what the panel's
    // gestures changed.
    if (chunk_file.Prepared())
        if (const int code = write_chunk(plugin, chunk_file); code != kOk) return code;
    std::vector<std::uint32_t> pixels;
    int w = 0, h = 0;
    const bool captured = window.Capture(pixels, w, h);
    int editor_w = 0, editor_h = 0;
    const bool sized = window.EditorSize(editor_w, editor_h);
    if (!screen_png.empty()) {
        std::vector<std::uint32_t> screen;
        int sw = 0, sh = 0;
        if (!window.CaptureScreen(screen, sw, sh)) return fail(kNoDisplay, "the screen's pixels could not be read");
        if (!platform::gfx::WritePngFile(screen_file.TemporaryPath(), screen.data(), sw, sh, sw))
            return write_failed(screen_png, errno);
    }
    plugin.SetEditorSizeListener({});
    plugin.CloseEditor();
    window.Pump();
    if (!captured) return fail(kNoDisplay, "the window's pixels could not be read");
    if (!platform::gfx::WritePngFile(png_file.TemporaryPath(), pixels.data(), w, h, w)) return write_failed(png, errno);
    if (EditorWindow::ErrorCount() > 0) return fail(kNoDisplay, std::to_string(EditorWindow::ErrorCount()) + " X error(s)");
    if (calls_file.Prepared()) {
        std::string text;
        for (const std::string& call : session.calls()) text += call + '\n';
        int reason = 0;
        if (!write_bytes(calls_file.TemporaryPath(), text.data(), text.size(), reason))
            return write_failed(calls_out, reason);
    }
    if (const int code = commit_all({&png_file, &out_file, &chunk_file, &screen_file, &calls_file}); code != kOk)
        return code;
    // What the plug-in told the host through audioMasterAutomate.
    for (const auto& [index, value] : session.last_automated()) std::fprintf(g_answer, "automate %d %.6f\n", index, value);
    for (const std::string& key : window.HostKeys()) std::fprintf(g_answer, "host key %s\n", key.c_str());
    if (sized) std::fprintf(g_answer, "editor window %dx%d\n", editor_w, editor_h);
    std::fflush(g_answer);
    return kOk;
}

// Keeps the tool's standard output for its answers (g_answer) and points the process's
// standard output (fd 1, where a plug-in's printf and std::cout go) at standard error, for the
// rest of the process: a plug-in may print while it loads, plays, closes or is unloaded.
void keep_standard_output_for_answers() {
    std::fflush(stdout);
    const int answer = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (answer < 0) return;
    std::FILE* out = ::fdopen(answer, "w");
    if (out == nullptr) {
        ::close(answer);
        return;
    }
    if (::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        std::fclose(out);
        return;
    }
    g_answer = out;
}

}  // namespace

int main(int argc, char** argv) {
    keep_standard_output_for_answers();
    platform::set_message_box_caption(u"tessaloom-host");
    // The tool reports load failures itself, with a hint.
    platform::set_message_box_echo(false);
    if (argc < 3) {
        std::fputs(kUsageWithCodes.c_str(), stderr);
        return kUsage;
    }
    const std::string command = argv[1];
    if (command == "info") {
        if (argc != 3) return fail(kUsage, "info takes one plug-in path\n" + kUsageWithCodes);
        if (const std::string problem = OutputFile::CheckInput(argv[2]); !problem.empty())
            return fail(kFileError, problem);
        return command_info(argv[2]);
    }
    if (command == "render") {
        RenderOptions options;
        if (const int code = parse_render(argc, argv, options); code != kOk) return code;
        return command_render(options);
    }
    if (command == "editor") return command_editor(argc, argv);
    return fail(kUsage, "unknown command " + command + "\n" + kUsageWithCodes);
}
