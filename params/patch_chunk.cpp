#include "params/patch_chunk.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <exception>
#include <memory>

#include "engine/HandleRegistry.h"
#include "engine/it_enum_list.h"
#include "params/CPatchManager.h"
#include "params/PatchParameter.h"
#include "params/PatchParameter_base.h"
#include "params/PersistanceRegistry.h"
#include "params/parameter_field_bytes.h"
#include "params/patch_container_link.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "platform/archive/CArchive.h"
#include "registry/InterfaceObject.h"

// Older layouts (T old-style parameters stored as texts, N new-style entries):
//   852154  T; T ids              old-style entries matched by order
//   852170  T; T ids              old-style entries matched by old handle
//   852171  T; N; T+N ids         new-style entries by old handle, no persistence id
//   852172  T; N; T+N ids         new-style entries by old handle, persistence id first
//   852173  N; N handles          new-style entries by handle, persistence id first
//   852174  N; N handles          as 852173, plus automation id and sysex in each entry
//   852218  T; T names            old-style entries matched by name
// Every layout then has P and the program names, the T old-style entries (one text per
// program read), and the N new-style entries. Enum entries (persistence id 0) of tags below
// 852173 are int32 count then count int16 values.

namespace {

constexpr int32_t kTag852154 = 852154;
constexpr int32_t kTag852170 = 852170;
constexpr int32_t kTag852171 = 852171;
constexpr int32_t kTag852172 = 852172;
constexpr int32_t kTag852173 = 852173;
constexpr int32_t kTag852174 = 852174;
constexpr int32_t kTag852218 = 852218;
constexpr int32_t kPrograms = patch_chunk::kPrograms;

bool accepted_tag(int32_t tag) {
    return tag == kTag852154 || (tag >= kTag852170 && tag <= kTag852174) || tag == kTag852218;
}

// Every impossible count or short read ends the parse with the archive's end-of-data error.
[[noreturn]] void bad_data() {
    throw CArchiveException(CArchiveException::endOfFile);
}

int32_t read_int(CArchive& ar) {
    int32_t v = 0;
    ar >> v;
    return v;
}

// A count of values or names that the layout allows (0..128).
int32_t read_program_count(CArchive& ar) {
    const int32_t n = read_int(ar);
    if (n < 0 || n > kPrograms) bad_data();
    return n;
}

using parameter_field_bytes::pod_bytes;

// One value in its chunk form, answered as the bytes the parameter storage keeps.
std::vector<uint8_t> read_value(CArchive& ar, int32_t datatype) {
    switch (datatype) {
        case DT_ENUM:
        case DT_INT:
            return pod_bytes(read_int(ar));
        case DT_FLOAT: {
            float v = 0.0f;
            ar >> v;
            return pod_bytes(v);
        }
        case DT_BOOL: {
            uint8_t b = 0;
            ar >> b;
            return {static_cast<uint8_t>(b != 0 ? 1 : 0)};
        }
        case DT_TEXT: {
            std::u16string t;
            ar.ReadString(t);
            return parameter_field_bytes::bytes_of(t);
        }
        case DT_BLOB: {
            const int32_t n = read_int(ar);
            if (n < 0 || static_cast<std::size_t>(n) > ar.BytesLeft()) bad_data();
            std::vector<uint8_t> b(static_cast<std::size_t>(n));
            if (n > 0) ar.ReadExact(b.data(), b.size());
            return b;
        }
        default:
            // A type without a chunk form: its entry has no known length.
            bad_data();
    }
}

void write_value(CArchive& ar, int32_t datatype, const uint8_t* data, int32_t size) {
    const auto pod = [&](auto zero) {
        decltype(zero) v = zero;
        if (data != nullptr && size >= static_cast<int32_t>(sizeof v)) std::memcpy(&v, data, sizeof v);
        ar << v;
    };
    switch (datatype) {
        case DT_ENUM:
        case DT_INT:
            pod(int32_t{0});
            break;
        case DT_FLOAT:
            pod(0.0f);
            break;
        case DT_BOOL:
            ar << static_cast<uint8_t>(data != nullptr && size >= 1 && data[0] != 0 ? 1 : 0);
            break;
        case DT_TEXT:
            ar << std::u16string_view(parameter_field_bytes::text_of(data, size));
            break;
        case DT_BLOB:
            ar << static_cast<int32_t>(data != nullptr ? size : 0);
            if (data != nullptr && size > 0) ar.Write(data, static_cast<std::size_t>(size));
            break;
        default:
            break;
    }
}

// The values of one new-style entry as read, before they are applied.
struct entry_values {
    int32_t first = 0;
    std::vector<std::vector<uint8_t>> values;
    bool has_automation = false;
    int32_t automation = -1;
    std::u16string sysex;
};

// The reading half of an entry: `program` -1 for all programs. A parameter that ignores
// program changes starts at program 0.
entry_values parse_entry(CArchive& ar, int32_t datatype, bool ignoring, int32_t program, int32_t tag) {
    entry_values e;
    e.first = ignoring || program == -1 ? 0 : program;
    const int32_t count = read_program_count(ar);
    e.values.reserve(static_cast<std::size_t>(count));
    for (int32_t i = 0; i < count; ++i) e.values.push_back(read_value(ar, datatype));
    if (tag == kTag852174) {
        e.has_automation = true;
        e.automation = read_int(ar);
        ar.ReadString(e.sysex);
    }
    return e;
}

// One change to make once the whole chunk has parsed.
struct step {
    enum kind_t { set_value, entry } kind = set_value;
    PatchParameter_base* parameter = nullptr;
    int32_t program = 0;         // set_value: the program; entry: the program argument
    std::vector<uint8_t> bytes;  // set_value
    entry_values values;         // entry
};

struct plan {
    int32_t first = 0;
    int32_t last = 0;
    std::vector<std::u16string> names;
    std::vector<step> steps;
    int32_t failures = 0;
    int32_t total = 0;
    int32_t matched = 0;  // entries that found a parameter of this project
    bool old_version_stop = false;
};

// Old-style text of enum, int, float and text parameters as stored bytes; false for types
// whose texts are read and not applied.
bool convert_old_text(int32_t datatype, const std::u16string& text, std::vector<uint8_t>& out) {
    switch (datatype) {
        case DT_ENUM:
        case DT_INT: {
            const long v = platform::parse_long(text, 10);
            out = pod_bytes(static_cast<int32_t>(std::clamp<long>(v, INT32_MIN, INT32_MAX)));
            return true;
        }
        case DT_FLOAT:
            out = pod_bytes(static_cast<float>(platform::parse_double(text)));
            return true;
        case DT_TEXT:
            out = parameter_field_bytes::bytes_of(text);
            return true;
        default:
            return false;
    }
}

PatchParameter_base* find_by_handle(CPatchManager& manager, int32_t handle) {
    patch_container_link* container = manager.GetContainer();
    HandleRegistry* registry = container != nullptr ? container->GetHandleRegistry() : nullptr;
    if (registry != nullptr) return dynamic_cast<PatchParameter_base*>(registry->Find(handle));
    return manager.GetParameterByHandle(handle);
}

PatchParameter_base* find_new_style_by_old_handle(CPatchManager& manager, int32_t id) {
    for (const auto& [module, p] : manager.GetParameters()) {
        if (p != nullptr && !p->IsOldStyle() && p->GetOldHandle() == id) return p;
    }
    return nullptr;
}

// Old-style candidates sorted by name (code units, a prefix first); among equal names the
// one met later in map order comes first.
std::vector<PatchParameter_base*> old_style_candidates(CPatchManager& manager) {
    std::vector<PatchParameter_base*> c;
    for (const auto& [module, p] : manager.GetParameters()) {
        if (p != nullptr && p->IsOldStyle()) c.push_back(p);
    }
    std::reverse(c.begin(), c.end());
    std::stable_sort(c.begin(), c.end(), [](const PatchParameter_base* a, const PatchParameter_base* b) {
        return a->GetName() < b->GetName();
    });
    return c;
}

int32_t enum_value_for_old_zero(PatchParameter_base& p, int16_t v) {
    if (v != 0) return v;
    auto* e = dynamic_cast<PatchParameterEnum*>(&p);
    if (e == nullptr) return v;
    it_enum_list it(e->GetMetaData().GetEnumList());
    it.First();
    if (it.IsDone()) return v;  // an empty list keeps 0
    if (it.SeekValue(0)) return 0;
    return EnumListFirstValue(e->GetMetaData().GetEnumList());
}

// Parses everything from the position after the tag. Throws the archive's error on bad data.
plan parse(CPatchManager& manager, CArchive& ar, int32_t tag, bool preset) {
    plan pl;
    const bool has_t = tag != kTag852173 && tag != kTag852174;
    const bool has_n = tag >= kTag852171 && tag <= kTag852174;
    const int32_t t_count = has_t ? read_int(ar) : 0;
    const int32_t n_count = has_n ? read_int(ar) : 0;
    if (t_count < 0 || n_count < 0) bad_data();
    const int64_t ids_total = int64_t{t_count} + n_count;
    pl.total = static_cast<int32_t>(std::min<int64_t>(ids_total, INT32_MAX));

    std::vector<int32_t> ids;
    std::vector<std::u16string> old_names;
    if (tag == kTag852218) {
        if (static_cast<std::size_t>(t_count) > ar.BytesLeft()) bad_data();  // a text takes a byte at least
        old_names.resize(static_cast<std::size_t>(t_count));
        for (auto& n : old_names) ar.ReadString(n);
    } else {
        if (static_cast<uint64_t>(ids_total) * 4 > ar.BytesLeft()) bad_data();
        ids.resize(static_cast<std::size_t>(ids_total));
        for (auto& id : ids) id = read_int(ar);
    }

    const int32_t current = manager.GetProgram();
    const int32_t p_count = read_int(ar);
    if (preset) {
        pl.names.resize(1);
        ar.ReadString(pl.names[0]);
        pl.first = pl.last = current;
    } else {
        // More names than programs cannot come from a writer of this layout.
        if (p_count < 0 || p_count > kPrograms) bad_data();
        pl.names.resize(static_cast<std::size_t>(p_count));
        for (auto& n : pl.names) ar.ReadString(n);
        pl.first = 0;
        pl.last = p_count - 1;
    }

    // ---- Old-style entries: one text per program. ----
    if (has_t) {
        const std::vector<PatchParameter_base*> candidates = old_style_candidates(manager);
        std::size_t cursor = 0;
        for (int32_t i = 0; i < t_count; ++i) {
            PatchParameter_base* match = nullptr;
            if (!candidates.empty()) {
                const auto same = [&](const PatchParameter_base* p) {
                    return tag == kTag852218 ? p->GetName() == old_names[static_cast<std::size_t>(i)]
                                             : p->GetOldHandle() == ids[static_cast<std::size_t>(i)];
                };
                if (tag == kTag852154 || same(candidates[cursor])) {
                    match = candidates[cursor];
                } else {
                    auto it = std::find_if(candidates.begin(), candidates.end(), same);
                    if (it != candidates.end()) match = *it;
                }
            }
            if (match != nullptr) {
                cursor = (cursor + 1) % candidates.size();
                ++pl.matched;
            } else {
                ++pl.failures;
            }
            for (int32_t j = pl.first; j <= pl.last; ++j) {
                std::u16string text;
                ar.ReadString(text);
                if (match == nullptr || j >= kPrograms || j >= match->GetProgramCount()) continue;
                step s;
                if (!convert_old_text(match->GetDatatype(), text, s.bytes)) continue;
                s.parameter = match;
                s.program = j;
                pl.steps.push_back(std::move(s));
            }
        }
    }

    // ---- New-style entries. ----
    const int32_t entry_program = pl.first == pl.last ? pl.first : -1;
    for (int32_t n = 0; n < n_count; ++n) {
        const int32_t id = ids[static_cast<std::size_t>(t_count + n)];
        PatchParameter_base* p =
            tag >= kTag852173 ? find_by_handle(manager, id) : find_new_style_by_old_handle(manager, id);
        const int32_t s_id = tag >= kTag852172 ? read_int(ar) : -1;
        if (p != nullptr && (s_id == -1 || s_id == p->GetPersistId())) {
            ++pl.matched;
            if (tag >= kTag852173 || p->GetDatatype() != DT_ENUM) {
                step s;
                s.kind = step::entry;
                s.parameter = p;
                s.program = entry_program;
                s.values =
                    parse_entry(ar, p->GetDatatype(), p->IsIgnoringProgramChange(), entry_program, tag);
                pl.steps.push_back(std::move(s));
            } else {
                const int32_t k = read_program_count(ar);
                for (int32_t i = 0; i < k; ++i) {
                    int16_t v = 0;
                    ar >> v;
                    const int32_t program = pl.first + i;
                    if (program >= p->GetProgramCount()) continue;
                    step s;
                    s.parameter = p;
                    s.program = program;
                    s.bytes = pod_bytes(enum_value_for_old_zero(*p, v));
                    pl.steps.push_back(std::move(s));
                }
            }
            continue;
        }
        ++pl.failures;
        if (s_id == -1) {
            // The entry's type is not in the chunk: nothing after it can be read.
            pl.old_version_stop = true;
            return pl;
        }
        if (tag >= kTag852173 || s_id != 0) {
            // Consume the entry with a parameter of the class it names.
            std::unique_ptr<UniqueSnowflake> made = PersistanceRegistry::Create(s_id);
            auto* temp = dynamic_cast<PatchParameter_base*>(made.get());
            if (temp == nullptr) {
                // No class of that id in this build: the entry has no known length. What was
                // read so far is applied; the rest counts as not loaded.
                pl.failures += n_count - n - 1;
                return pl;
            }
            parse_entry(ar, temp->GetDatatype(), true, 0, tag);
        } else {
            const int32_t k = read_program_count(ar);
            ar.Skip(static_cast<std::size_t>(k) * sizeof(int16_t));
        }
    }
    return pl;
}

// The value-applying half of an entry (reading with send set).
void apply_entry(CPatchManager& manager, PatchParameter_base& p, int32_t program, const entry_values& e) {
    const int32_t program_count = p.GetProgramCount();
    PatchStorageBase* storage = p.GetStorage(0);
    const auto store_and_send = [&](int32_t i, const uint8_t* data, int32_t size) {
        if (i < 0 || i >= program_count) return;
        // A value the parameter cannot hold (NaN) is refused: the program keeps its value.
        uint8_t scratch[8] = {};
        const void* fitted = data;
        if (!p.FitValue(fitted, size, scratch)) return;
        if (storage != nullptr) storage->SetValue(fitted, size, i);
        const bool was = p.IsSuppressingHostReport();
        p.SetSuppressHostReport(true);
        p.SendValueToDsp(i, 0, 1);
        p.SetSuppressHostReport(was);
    };
    for (std::size_t k = 0; k < e.values.size(); ++k) {
        const auto& v = e.values[k];
        store_and_send(e.first + static_cast<int32_t>(k), v.data(), static_cast<int32_t>(v.size()));
    }
    if (program == -1 && static_cast<int32_t>(e.values.size()) < program_count && storage != nullptr &&
        storage->GetProgramCount() > 0) {
        const auto* d = static_cast<const uint8_t*>(storage->GetData(0));
        const std::vector<uint8_t> first(d, d + (d != nullptr ? storage->GetSize(0) : 0));
        for (int32_t i = 0; i < kPrograms; ++i)
            store_and_send(i, first.data(), static_cast<int32_t>(first.size()));
    }
    if (e.has_automation) p.StoreAutomationFromChunk(e.automation, e.sysex);
    if (!p.IsIgnoringProgramChange()) {
        const int32_t last = program == -1 ? kPrograms - 1 : program;
        const int32_t current = manager.GetProgram();
        if (current < e.first || current > last) return;
    }
    p.NotifyClients(FT_VALUE, 0);
    p.NotifyClients(FT_NORMALIZED, 0);
    p.NotifyClients(FT_AUTOMATION, 0);
    p.NotifyClients(FT_AUTOMATION_SYSEX, 0);
}

void apply(CPatchManager& manager, const plan& pl, bool preset) {
    if (preset) {
        if (!pl.names.empty()) manager.SetProgramName(manager.GetProgram(), pl.names[0]);
    } else {
        for (std::size_t i = 0; i < pl.names.size() && i < static_cast<std::size_t>(kPrograms); ++i)
            manager.SetProgramName(static_cast<int32_t>(i), pl.names[i]);
    }
    for (const step& s : pl.steps) {
        if (s.kind == step::entry) {
            apply_entry(manager, *s.parameter, s.program, s.values);
        } else {
            s.parameter->SetField(FT_VALUE, s.bytes.data(), static_cast<int32_t>(s.bytes.size()), 0,
                                  s.program);
        }
    }
    // What the host reads follows the values read, also when the rest is refused.
    if (patch_plugin_link* plugin = manager.GetPluginLink()) plugin->ValuesLoaded();
    if (pl.old_version_stop) {
        platform::message_box(u"Parameters could not be loaded (old file version)");
        return;
    }
    if (pl.failures > 0)
        platform::message_box(
            platform::uformat("Some parameters could not be loaded. (%d of %d)", pl.failures, pl.total));
    if (patch_plugin_link* plugin = manager.GetPluginLink()) plugin->UpdateDisplay();
}

// In handle order: the manager's map is ordered by the owning modules' addresses, which differ
// from one instance to the next, and a chunk loaded into a fresh instance must be written back
// byte for byte (the reader matches entries by handle, in any order).
std::vector<PatchParameter_base*> persistent_parameters(CPatchManager& manager) {
    std::vector<PatchParameter_base*> list;
    for (const auto& [module, p] : manager.GetParameters()) {
        if (p != nullptr && p->IsPersistent()) list.push_back(p);
    }
    std::stable_sort(list.begin(), list.end(), [](const PatchParameter_base* a, const PatchParameter_base* b) {
        return a->GetHandle() < b->GetHandle();
    });
    return list;
}

}  // namespace

void patch_chunk::WriteEntry(CArchive& ar, PatchParameter_base& p, int32_t program) {
    int32_t first = 0, last = 0;
    if (!p.IsIgnoringProgramChange()) {
        first = program == -1 ? 0 : program;
        last = program == -1 ? kPrograms - 1 : program;
    }
    ar << static_cast<int32_t>(last - first + 1);
    const int32_t datatype = p.GetDatatype();
    const PatchStorageBase* storage = p.GetStorage(0);
    for (int32_t i = first; i <= last; ++i) {
        const uint8_t* data = nullptr;
        int32_t size = 0;
        if (storage != nullptr && i < storage->GetProgramCount()) {
            data = static_cast<const uint8_t*>(storage->GetData(i));
            size = storage->GetSize(i);
        }
        write_value(ar, datatype, data, size);
    }
    ar << static_cast<int32_t>(p.GetSavedAutomation());
    ar << std::u16string_view(p.GetAutomationSysex());
}

void patch_chunk::Write(CPatchManager& manager, CArchive& ar, bool preset) {
    const std::vector<PatchParameter_base*> list = persistent_parameters(manager);
    ar << kTag << static_cast<int32_t>(list.size());
    for (PatchParameter_base* p : list) ar << static_cast<int32_t>(p->GetHandle());
    const int32_t current = manager.GetProgram();
    if (preset) {
        ar << int32_t{1};
        ar << std::u16string_view(manager.GetProgramName(current));
    } else {
        ar << kPrograms;
        for (int32_t i = 0; i < kPrograms; ++i) ar << std::u16string_view(manager.GetProgramName(i));
    }
    for (PatchParameter_base* p : list) {
        ar << static_cast<int32_t>(p->GetPersistId());
        WriteEntry(ar, *p, preset ? current : -1);
    }
}

patch_chunk::read_result patch_chunk::Read(CPatchManager& manager, CArchive& ar, bool preset) {
    plan pl;
    try {
        int32_t tag = 0;
        ar >> tag;
        if (!accepted_tag(tag)) return read_result::unknown_tag;
        pl = parse(manager, ar, tag, preset);
    } catch (const CArchiveException&) {
        return read_result::bad_data;
    }
    // Entries none of which is a parameter of this project: the chunk was saved by another
    // plug-in (one that shares this one's unique id). Its program names belong to that plug-in
    // as much as its values do, so nothing of it is taken.
    if (pl.total > 0 && pl.matched == 0 && !pl.old_version_stop) {
        const std::u16string what =
            pl.total == 1 ? u"its one parameter is not"
                          : platform::uformat("none of its %d parameters is", pl.total);
        platform::message_box(u"The saved state was not loaded: " + what +
                              u" one of this plug-in's (it was saved by another plug-in). The programs and "
                              u"parameters are as they were.");
        return read_result::foreign;
    }
    apply(manager, pl, preset);
    return read_result::applied;
}

std::vector<uint8_t> patch_chunk::GetChunk(CPatchManager& manager, bool preset) {
    try {
        CArchive ar;
        Write(manager, ar, preset);
        return ar.TakeStoredBytes();
    } catch (...) {
        return {};
    }
}

bool patch_chunk::SetChunk(CPatchManager& manager, const void* data, std::size_t size, bool preset) {
    if (data == nullptr || size == 0) return false;
    try {
        CArchive ar(data, size);
        return Read(manager, ar, preset) == read_result::applied;
    } catch (...) {
        return false;
    }
}
