/*
 * Saves the state of the hosted modules below a container into its chunk and gives it back on
 * load. Append collects the modules, turns each one's captured state into a record, or reuses the
 * records the module kept, and writes one section plus a second for other programs' values.
 * Restore parses both sections before it touches a module, then finds each record's module by
 * handle and plug-in file name. Writers and readers must agree on field order, as the records
 * carry no field names.
 */
#include "document/hosted_state_section.h"

#include <span>

#include "document/CContainer.h"
#include "document/Ctl_VST_Plugin.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "platform/archive/CArchive.h"
#include "platform/archive/CArchiveException.h"

namespace {

// Bad data of every kind found here leaves as this one exception type, the type Restore catches.
[[noreturn]] void damaged() {
    throw CArchiveException(CArchiveException::endOfFile);
}

int32_t read_int(CArchive& ar) {
    int32_t v = 0;
    ar >> v;
    return v;
}

// A count of elements of at least `element_bytes` bytes each that the bytes left can hold.
int32_t read_count(CArchive& ar, std::size_t element_bytes) {
    const int32_t n = read_int(ar);
    // Dividing the bytes left, instead of multiplying n, keeps a huge count from overflowing. With
    // 10 bytes left and 4-byte elements, 2 passes and 3 throws before the caller allocates.
    if (n < 0 || static_cast<std::size_t>(n) > ar.BytesLeft() / element_bytes) damaged();
    return n;
}

// Every hosted module below `container`, depth first in child order.
void collect_modules(const CContainer& container, std::vector<Ctl_VST_Plugin*>& out) {
    // A hosted module is listed without looking inside it; the recursion enters only other
    // containers. The pointers are borrowed from the container.
    for (CUG* child : container.ChildModules()) {
        if (auto* hosted = dynamic_cast<Ctl_VST_Plugin*>(child))
            out.push_back(hosted);
        else if (CContainer* inner = child->AsContainer())
            collect_modules(*inner, out);
    }
}

std::u16string plugin_name(const std::u16string& file_name) {
    return u"VST Plugin \"" + file_name + u"\"";
}

}  // namespace

std::vector<uint8_t> hosted_state_section::WriteRecord(const plugin_state& s) {
    CArchive ar;
    ar << std::u16string_view(s.file_name) << s.unique_id;
    // A preset chunk is stored as flags 3, a bank chunk as 1 and plain values as 0, provided
    // preset_chunk is set only together with chunk_state.
    ar << static_cast<int32_t>((s.chunk_state ? kFlagChunk : 0) | (s.preset_chunk ? kFlagPresetChunk : 0));
    ar << s.program << static_cast<int32_t>(s.program_names.size());
    for (const auto& [program, name] : s.program_names) ar << program << std::u16string_view(name);
    // Only one of the two forms is stored, and the flag above tells the reader which. The field
    // program_values is not part of this record; WriteProgramsRecord stores it.
    if (s.chunk_state) {
        ar << static_cast<int32_t>(s.chunk.size());
        if (!s.chunk.empty()) ar.Write(s.chunk.data(), s.chunk.size());
    } else {
        ar << static_cast<int32_t>(s.values.size());
        for (float v : s.values) ar << v;
    }
    ar << static_cast<int32_t>(s.controllers.size());
    for (int32_t id : s.controllers) ar << id;
    return ar.TakeStoredBytes();
}

hosted_state_section::plugin_state hosted_state_section::ReadRecord(const std::vector<uint8_t>& record) {
    CArchive ar(std::span<const uint8_t>(record.data(), record.size()));
    plugin_state s;
    ar >> s.file_name >> s.unique_id;
    const int32_t flags = read_int(ar);
    // Flags 0 to 3 pass. Any other bit, such as 4, is refused, because the layout of what follows
    // would be unknown.
    if ((flags & ~(kFlagChunk | kFlagPresetChunk)) != 0) damaged();
    s.chunk_state = (flags & kFlagChunk) != 0;
    s.preset_chunk = (flags & kFlagPresetChunk) != 0;
    s.program = read_int(ar);
    // An entry is counted as at least 5 bytes, four for the program number and one for its text,
    // which bounds the resize by the record's own length.
    s.program_names.resize(static_cast<std::size_t>(read_count(ar, sizeof(int32_t) + 1)));
    for (auto& [program, name] : s.program_names) ar >> program >> name;
    if (s.chunk_state) {
        s.chunk.resize(static_cast<std::size_t>(read_count(ar, 1)));
        if (!s.chunk.empty()) ar.ReadExact(s.chunk.data(), s.chunk.size());
    } else {
        s.values.resize(static_cast<std::size_t>(read_count(ar, sizeof(float))));
        for (float& v : s.values) ar >> v;
    }
    s.controllers.resize(static_cast<std::size_t>(read_count(ar, sizeof(int32_t))));
    for (int32_t& id : s.controllers) ar >> id;
    // Leftover bytes mean that the stored length and the content disagree, so the record is not
    // taken as whole.
    if (!ar.IsAtEnd()) damaged();
    return s;
}

std::vector<uint8_t> hosted_state_section::WriteProgramsRecord(
    const std::vector<std::pair<int32_t, std::vector<float>>>& programs) {
    CArchive ar;
    ar << static_cast<int32_t>(programs.size());
    for (const auto& [program, values] : programs) {
        ar << program << static_cast<int32_t>(values.size());
        for (float v : values) ar << v;
    }
    return ar.TakeStoredBytes();
}

std::vector<std::pair<int32_t, std::vector<float>>> hosted_state_section::ReadProgramsRecord(
    const std::vector<uint8_t>& record) {
    CArchive ar(std::span<const uint8_t>(record.data(), record.size()));
    // A program takes at least 8 bytes, its number and its value count, even when it has no
    // values.
    std::vector<std::pair<int32_t, std::vector<float>>> programs(
        static_cast<std::size_t>(read_count(ar, 2 * sizeof(int32_t))));
    for (auto& [program, values] : programs) {
        program = read_int(ar);
        values.resize(static_cast<std::size_t>(read_count(ar, sizeof(float))));
        for (float& v : values) ar >> v;
    }
    if (!ar.IsAtEnd()) damaged();
    return programs;
}

void hosted_state_section::WriteSection(CArchive& ar, const std::vector<entry>& entries, int32_t tag,
                                        int32_t version) {
    ar << tag << version << static_cast<int32_t>(entries.size());
    for (const entry& e : entries) {
        // The length in front lets a reader lift a record out as plain bytes before parsing it.
        ar << e.handle << static_cast<int32_t>(e.record.size());
        if (!e.record.empty()) ar.Write(e.record.data(), e.record.size());
    }
}

namespace {

// A section of entries (handle, record bytes) with its tag and version; `check` throws when a
// record is not whole.
template <class Check>
bool read_hosted_entries(CArchive& ar, std::vector<hosted_state_section::entry>& entries, int32_t wanted_tag,
                         int32_t wanted_version, Check check) {
    // A false return leaves entries empty, but a throw can leave it partly filled, so the caller
    // must discard it then.
    entries.clear();
    // Too few bytes for a tag and a version count as no section, not as damage; a chunk that ends
    // after its patch part arrives here.
    if (ar.BytesLeft() < 2 * sizeof(int32_t)) return false;
    const int32_t tag = read_int(ar);
    const int32_t version = read_int(ar);
    // Bytes after the patch chunk that are not this section (a reader that stopped early
    // inside an old layout leaves some) are not ours to judge.
    if (tag != wanted_tag) return false;
    // A later version may add fields; this reader knows only its own.
    if (version != wanted_version) damaged();
    const int32_t count = read_count(ar, 2 * sizeof(int32_t));
    entries.resize(static_cast<std::size_t>(count));
    for (hosted_state_section::entry& e : entries) {
        e.handle = read_int(ar);
        e.record.resize(static_cast<std::size_t>(read_count(ar, 1)));
        if (!e.record.empty()) ar.ReadExact(e.record.data(), e.record.size());
        check(e.record);  // each record must be whole before any is applied
    }
    return true;
}

}  // namespace

bool hosted_state_section::ReadSection(CArchive& ar, std::vector<entry>& entries) {
    // The parsed state is dropped, as this pass only proves the record whole. Restore parses the
    // bytes again when it applies them.
    return read_hosted_entries(ar, entries, kTag, kVersion,
                               [](const std::vector<uint8_t>& r) { (void)ReadRecord(r); });
}

// Call this after ReadSection has returned true, with the archive where that call left it, since
// the second section directly follows the first.
bool hosted_state_section::ReadProgramsSection(CArchive& ar, std::vector<entry>& entries) {
    return read_hosted_entries(ar, entries, kProgramsTag, kProgramsVersion,
                               [](const std::vector<uint8_t>& r) { (void)ReadProgramsRecord(r); });
}

void hosted_state_section::Append(CContainer& container, CArchive& ar, bool preset) {
    std::vector<Ctl_VST_Plugin*> modules;
    collect_modules(container, modules);
    if (modules.empty()) return;
    std::vector<entry> entries, programs;
    for (Ctl_VST_Plugin* m : modules) {
        entry e, p;
        e.handle = p.handle = m->GetHandle();
        plugin_state state;
        // When there is no state to capture, the records the module kept are written back as they
        // are, so saving does not lose them.
        if (m->CaptureSessionState(state, preset)) {
            e.record = WriteRecord(state);
            if (!state.program_values.empty()) p.record = WriteProgramsRecord(state.program_values);
        } else {
            e.record = m->KeptSessionRecord();
            p.record = m->KeptProgramsRecord();
        }
        // With no main record the programs record is dropped too, because Restore looks up program
        // values only for handles found in the first section.
        if (e.record.empty()) continue;
        entries.push_back(std::move(e));
        if (!p.record.empty()) programs.push_back(std::move(p));
    }
    WriteSection(ar, entries);
    if (!programs.empty()) WriteSection(ar, programs, kProgramsTag, kProgramsVersion);
}

void hosted_state_section::Restore(CContainer& container, CArchive& ar) {
    std::vector<entry> entries;
    try {
        // No module has been touched yet, so leaving here for a missing or damaged section changes
        // nothing.
        if (!ReadSection(ar, entries)) return;
    } catch (const CArchiveException&) {
        platform::message_box(u"The hosted plug-ins' state could not be loaded (damaged chunk).",
                              platform::MB_OK | platform::MB_ICONWARNING);
        return;
    }
    // The other programs' values, when the chunk has them; a damaged second section costs only
    // those values.
    std::vector<entry> programs;
    try {
        // The result can be ignored: without a second section the list stays empty, and the main
        // records are still applied.
        ReadProgramsSection(ar, programs);
    } catch (const CArchiveException&) {
        programs.clear();
        platform::message_box(u"The hosted plug-ins' other programs could not be loaded (damaged chunk).",
                              platform::MB_OK | platform::MB_ICONWARNING);
    }
    std::vector<Ctl_VST_Plugin*> modules;
    collect_modules(container, modules);
    int32_t unmatched = 0;
    for (const entry& e : entries) {
        Ctl_VST_Plugin* module = nullptr;
        // The loop does not stop at a match, so the last module with the handle wins; the search
        // for the programs record below works the same way.
        for (Ctl_VST_Plugin* m : modules)
            if (m->GetHandle() == e.handle) module = m;
        // This stands outside the try blocks because the same bytes already passed ReadRecord
        // while the section was read.
        plugin_state state = ReadRecord(e.record);
        std::vector<uint8_t> programs_record;
        for (const entry& p : programs)
            if (p.handle == e.handle) programs_record = p.record;
        if (!programs_record.empty()) state.program_values = ReadProgramsRecord(programs_record);
        // The handle alone is not enough, since the module may now hold a different plug-in. Names
        // are compared without regard to case, so Synth.dll matches synth.DLL.
        if (module == nullptr ||
            platform::to_lower(module->GetPluginFileName()) != platform::to_lower(state.file_name)) {
            ++unmatched;
            continue;
        }
        // The raw records go along with the parsed state so that the module can keep them for a
        // later Append. Both restored and kept pass without a message.
        switch (module->RestoreSessionState(state, e.record, programs_record)) {
            case Ctl_VST_Plugin::session_restore::restored:
            case Ctl_VST_Plugin::session_restore::kept:
                break;
            case Ctl_VST_Plugin::session_restore::other_plugin:
                platform::message_box(plugin_name(state.file_name) +
                                          u": the saved state is another plug-in's and was not loaded.",
                                      platform::MB_OK | platform::MB_ICONWARNING);
                break;
            case Ctl_VST_Plugin::session_restore::does_not_fit:
                platform::message_box(plugin_name(state.file_name) +
                                          u": the saved state does not fit the plug-in installed; only its "
                                          u"program, program names and controllers were loaded.",
                                      platform::MB_OK | platform::MB_ICONWARNING);
                break;
        }
    }
    // Unmatched records share one message at the end, such as 1 of 3. Those refused in the switch
    // above have had their own and are not counted.
    if (unmatched > 0)
        platform::message_box(platform::uformat("Some hosted plug-ins could not be loaded. (%d of %d)", unmatched,
                                                static_cast<int>(entries.size())),
                              platform::MB_OK | platform::MB_ICONWARNING);
}
