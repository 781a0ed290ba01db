#include "tools/tessaloom-project/HostedPluginProbe.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstdio>
#include <map>
#include <mutex>

#include "hosting/HostedVstPlugin.h"
#include "hosting/VST_HostApp.h"
#include "platform/Text.h"
#include "platform/VstPluginFolders.h"
#include "tools/common/ChildProcess.h"
#include "tools/common/OutputFile.h"

namespace {

// The owner a plug-in sees while it is looked at: no transport, no files, nothing to idle.
class ProbeOwner final : public VST_HostApp {
public:
    void StartIdle() override {}
    void StopIdle() override {}
    void OnPluginEvents(VstEvents*) override {}
    void SetTime(VstTimeInfo*) override {}
    VstTimeInfo* GetTimeInfo(int32_t) override { return nullptr; }
    int GetSampleRate() override { return 44100; }
    int GetBlockSize() override { return 96; }
    int OpenFileSelector(int, const std::u16string&, std::u16string&) override { return 0; }
    void OnAutomate(int32_t, float) override {}
    void OnUpdateDisplay() override {}
};

// Why the loader refused a plug-in, as a warning says it within its sentence: the loader's
// text (which names the file and says what it is when it is no shared object of this
// machine's, or what a plug-in that loads but is no VST 2 plug-in lacks), without its full stop.
std::string RefusalText(const HostedVstPlugin& plugin) {
    std::string text = platform::utf16_to_utf8(plugin.GetLoadError());
    while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
    return text;
}

HostedPluginFacts ProbeHere(const std::u16string& path, bool& loaded, std::string& refusal) {
    ProbeOwner owner;
    HostedVstPlugin plugin(&owner);
    // The module says why a plug-in does not load when the project loads; a look at it says
    // nothing.
    plugin.SetQuietLoad(true);
    HostedPluginFacts facts;
    loaded = plugin.Load(path) == 0;
    if (!loaded) {
        refusal = RefusalText(plugin);
        return facts;
    }
    facts.programs = std::max(plugin.GetNumPrograms(), 1);
    facts.parameters = std::max(plugin.GetNumParams(), 0);
    facts.chunks = plugin.ProgramsAreChunks();
    facts.has_editor = plugin.HasEditor();
    for (int32_t i = 0; i < facts.programs; ++i) facts.program_names.push_back(plugin.GetStoredProgramName(i));
    return facts;
}

void Put32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i) & 0xFF));
}

bool Get32(const std::string& in, std::size_t& at, std::uint32_t& v) {
    if (in.size() - at < 4 || at > in.size()) return false;
    v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
    at += 4;
    return true;
}

// The facts as the child sends them: programs, parameters, chunks, editor, then each
// program's name as a count of UTF-16 units and the units.
std::string Encode(const HostedPluginFacts& f) {
    std::string out;
    Put32(out, static_cast<std::uint32_t>(f.programs));
    Put32(out, static_cast<std::uint32_t>(f.parameters));
    Put32(out, (f.chunks ? 1u : 0u) | (f.has_editor ? 2u : 0u));
    for (const std::u16string& name : f.program_names) {
        Put32(out, static_cast<std::uint32_t>(name.size()));
        for (char16_t c : name) {
            out.push_back(static_cast<char>(c & 0xFF));
            out.push_back(static_cast<char>(c >> 8));
        }
    }
    return out;
}

// The most the facts take: every program named with the longest name a plug-in gives
// (256 units), with room to spare.
constexpr std::size_t kMaxAnswer = 12 + static_cast<std::size_t>(HostedVstPlugin::kMaxPrograms) * (4 + 2 * 512);

std::optional<HostedPluginFacts> Decode(const std::string& in) {
    std::size_t at = 0;
    std::uint32_t programs = 0, parameters = 0, flags = 0;
    if (!Get32(in, at, programs) || !Get32(in, at, parameters) || !Get32(in, at, flags)) return std::nullopt;
    // No more than the loader believes of a plug-in.
    if (programs < 1 || programs > static_cast<std::uint32_t>(HostedVstPlugin::kMaxPrograms) ||
        parameters > static_cast<std::uint32_t>(HostedVstPlugin::kMaxParameters))
        return std::nullopt;
    HostedPluginFacts f;
    f.programs = static_cast<std::int32_t>(programs);
    f.parameters = static_cast<std::int32_t>(parameters);
    f.chunks = (flags & 1u) != 0;
    f.has_editor = (flags & 2u) != 0;
    for (std::uint32_t p = 0; p < programs; ++p) {
        std::uint32_t length = 0;
        if (!Get32(in, at, length) || (in.size() - at) / 2 < length) return std::nullopt;
        std::u16string name;
        for (std::uint32_t k = 0; k < length; ++k, at += 2)
            name.push_back(static_cast<char16_t>(static_cast<unsigned char>(in[at]) |
                                                 static_cast<unsigned char>(in[at + 1]) << 8));
        f.program_names.push_back(std::move(name));
    }
    return f;
}

// How long a plug-in has to load when it is looked at.
constexpr int kProbeSeconds = 20;

// What a look at a plug-in found: its facts, or nothing; `trouble` says what its code did when
// the look ended without an answer, `refusal` why the loader refused it.
struct Look {
    std::optional<HostedPluginFacts> facts;
    std::string trouble;
    std::string refusal;
};

// The longest refusal the child sends (the loader's text names the file).
constexpr std::size_t kMaxRefusal = 4096;

// A plug-in runs its own code when it is looked at: it is looked at in a child process, which
// answers 'F' and the facts, or 'R' and why the loader refused it.
Look Probe(const std::u16string& path) {
    const ChildEnd end = RunInChild(
        [&path] {
            bool loaded = false;
            std::string refusal;
            const HostedPluginFacts facts = ProbeHere(path, loaded, refusal);
            if (loaded) return "F" + Encode(facts);
            return "R" + refusal.substr(0, kMaxRefusal);
        },
        kProbeSeconds, 1 + std::max(kMaxAnswer, kMaxRefusal));
    Look look;
    if (!end.answer) {
        look.trouble = end.What(kProbeSeconds);
        return look;
    }
    const std::string& answer = *end.answer;
    if (!answer.empty() && answer.front() == 'F') look.facts = Decode(answer.substr(1));
    if (!answer.empty() && answer.front() == 'R') look.refusal = answer.substr(1);
    if (look.refusal.empty() && !look.facts) look.refusal = "it answered nothing the tool could read";
    return look;
}

// `text` with every `from` replaced by `to`.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    if (from.empty()) return text;
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// How a refusal names an embedded plug-in.
std::string EmbeddedFileText(const std::u16string& name) {
    return "\"" + platform::utf16_to_utf8(name) + "\" (embedded in the project)";
}

// An embedded plug-in's bytes in a scratch folder, removed once it was looked at, or by an
// interrupt.
Look ProbeBytes(const std::vector<std::uint8_t>& bytes, const std::u16string& name) {
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder =
        OutputFile::MakeScratchFolder(std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/probe");
    if (folder.empty()) return {};
    const std::string path = folder + "/plugin.so";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0700);
    if (fd < 0) {
        OutputFile::RemoveScratchFolder(folder);
        return {};
    }
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    ::close(fd);
    Look look;
    if (written == bytes.size()) look = Probe(platform::utf8_to_utf16(path));
    OutputFile::RemoveScratchFolder(folder);
    // The scratch copy is the embedded file's: the reason names the file as the project does.
    look.refusal = ReplaceAll(look.refusal, path, EmbeddedFileText(name));
    return look;
}

// The loader's refusal of `file` as one clause that names the file once, as its subject:
// "/usr/lib/vst/x.so is not a shared object (not an ELF file)", or, where the loader's reason
// does not start with the file, "\"x.so\" cannot be loaded (its reason)". The loader's lead
// ("Can't load VST Plugin: ") is dropped, and the file it adds after a reason that does not
// name it.
std::string RefusalClause(std::string text, const std::string& file, const std::u16string& name) {
    for (const std::string& lead : {std::string("Can't load VST Plugin: "), "Can't open VST Plugin " + file + ": "})
        if (text.rfind(lead, 0) == 0) {
            text.erase(0, lead.size());
            break;
        }
    text = ReplaceAll(text, " (" + file + ")", "");
    if (text.rfind(file + " ", 0) == 0) return text;
    return "\"" + platform::utf16_to_utf8(name) + "\" cannot be loaded (" + text + ")";
}

}  // namespace

std::optional<HostedPluginFacts> ProbeHostedPlugin(const ProjectDescription& description, const std::u16string& name,
                                                   std::string* trouble, std::string* refusal) {
    if (trouble != nullptr) trouble->clear();
    if (refusal != nullptr) refusal->clear();
    if (name.empty()) return std::nullopt;
    static std::mutex lock;
    static std::map<std::u16string, Look> known;
    // The plug-in looks among the project's files first, by file name ignoring case.
    const std::vector<std::uint8_t>* embedded = nullptr;
    for (const EmbeddedFileDescription& f : description.embedded_files) {
        const std::size_t cut = f.name.find_last_of(u"/\\");
        const std::u16string file = cut == std::u16string::npos ? f.name : f.name.substr(cut + 1);
        if (platform::to_lower(file) == platform::to_lower(name) && !f.bytes.empty()) embedded = &f.bytes;
    }
    std::u16string path;
    if (embedded == nullptr) {
        path = platform::FindPluginInVstFolders(name);
        if (path.empty()) return std::nullopt;
    }
    // An embedded plug-in is known by its bytes (FNV-1a), a file by its path.
    std::u16string key = path;
    if (embedded != nullptr) {
        std::uint64_t hash = 1469598103934665603ull;
        for (std::uint8_t b : *embedded) hash = (hash ^ b) * 1099511628211ull;
        key = u"embedded:" + platform::utf8_to_utf16(std::to_string(hash) + ":" + std::to_string(embedded->size()));
    }
    std::lock_guard<std::mutex> guard(lock);
    auto found = known.find(key);
    if (found == known.end())
        found = known.emplace(key, embedded != nullptr ? ProbeBytes(*embedded, name) : Probe(path)).first;
    if (trouble != nullptr) *trouble = found->second.trouble;
    if (refusal != nullptr && !found->second.refusal.empty())
        *refusal = RefusalClause(found->second.refusal,
                                 embedded != nullptr ? EmbeddedFileText(name) : platform::utf16_to_utf8(path), name);
    return found->second.facts;
}

namespace {

std::string Count(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// A VST parameter's value is from 0 to 1: one given outside is written as the nearer end (a
// value not given, NaN, stays).
void KeepInRange(std::vector<std::vector<float>>& values) {
    for (std::vector<float>& row : values)
        for (float& v : row)
            if (!std::isnan(v)) v = std::clamp(v, 0.0f, 1.0f);
}

}  // namespace

HostedStatePlan PlanHostedState(const VstPluginDescription& d, const std::optional<HostedPluginFacts>& facts) {
    constexpr float kNotGiven = std::numeric_limits<float>::quiet_NaN();
    HostedStatePlan plan;
    plan.chunks = d.chunks;
    const std::string plugin = "the hosted plug-in \"" + platform::utf16_to_utf8(d.plugin) + "\"";
    std::size_t longest = 0;
    for (const std::vector<float>& row : d.values) longest = std::max(longest, row.size());
    const bool gives_chunk = d.chunks && !d.chunk.empty();
    // Parameter values apply to any plug-in (a plug-in that keeps a chunk takes them one by
    // one as well); a chunk only to one that keeps chunks.
    const bool fits_kind = facts && (!d.chunks || facts->chunks);
    if (facts && !fits_kind && gives_chunk)
        plan.problems.push_back(plugin + " keeps parameter values; \"chunks\" gives a chunk: it is not applied");
    if (!fits_kind) {
        // As the description gives it; the loader applies what fits the plug-in it finds.
        const std::size_t programs =
            d.chunks ? std::max(d.program_names.size(), gives_chunk ? std::size_t{1} : std::size_t{0})
                     : std::max(d.program_names.size(), d.values.size());
        plan.parameter_count = std::max<std::int32_t>(d.parameter_count, static_cast<std::int32_t>(longest));
        plan.program_names = d.program_names;
        plan.program_names.resize(programs);
        if (!d.chunks) {
            plan.values = d.values;
            plan.values.resize(plan.program_names.size());
            for (std::vector<float>& row : plan.values)
                row.resize(static_cast<std::size_t>(plan.parameter_count), kNotGiven);
            KeepInRange(plan.values);
        }
        return plan;
    }
    const auto programs = static_cast<std::size_t>(facts->programs);
    const auto parameters = static_cast<std::size_t>(facts->parameters);
    const std::string has = plugin + " has " + Count(programs, "program", "programs") + " of " +
                            Count(parameters, "parameter", "parameters");
    plan.parameter_count = facts->parameters;
    for (std::size_t i = 0; i < programs; ++i)
        plan.program_names.push_back(i < d.program_names.size() ? d.program_names[i] : facts->program_names[i]);
    if (d.program_names.size() > programs)
        plan.problems.push_back(has + "; \"program_names\" names " + std::to_string(d.program_names.size()) +
                                ": the names past program " + std::to_string(programs) + " are not applied");
    if (d.chunks) return plan;
    if (d.values.size() > programs)
        plan.problems.push_back(has + "; \"values\" gives " + Count(d.values.size(), "program", "programs") +
                                ": the values past program " + std::to_string(programs) + " are not applied");
    if (longest > parameters)
        plan.problems.push_back(has + "; \"values\" gives up to " + Count(longest, "value", "values") +
                                " a program: the values past parameter " + std::to_string(parameters) +
                                " are not applied");
    for (std::size_t i = 0; i < programs; ++i) {
        std::vector<float> row = i < d.values.size() ? d.values[i] : std::vector<float>{};
        row.resize(parameters, kNotGiven);
        plan.values.push_back(std::move(row));
    }
    KeepInRange(plan.values);
    return plan;
}
