#include "document/Ctl_VST_Plugin.h"

#include "document/AskForFile.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "document/AskForFile.h"
#include "document/IDocument.h"
#include "document/IPlug.h"
#include "document/VstHostParameter.h"
#include "document/VstParameterIterator.h"
#include "document/parameter_vst_gui.h"
#include "engine/TlAudioMaster.h"
#include "engine/ug_base.h"
#include "hosting/VstParameterFile.h"
#include "hosting/hosted_vst_dsp.h"
#include "hosting/parameter_vst.h"
#include "platform/File.h"
#include "platform/MessageBox.h"
#include "platform/Path.h"
#include "platform/PluginFolders.h"
#include "platform/Text.h"
#include "platform/VstPluginFolders.h"
#include "platform/archive/CArchiveException.h"
#include "platform/conversion.h"
#include "registry/InterfaceObject.h"
#include "registry/ModuleFactory.h"

TL_IMPLEMENT_SERIAL(Ctl_VST_Plugin, CUG_with_patches, 1, false)

namespace {

constexpr int32_t kTemplatePinFlag = pin_flags::variablePlug;
constexpr int32_t kBlockSize = 96;
// Program names the plug-in writes: generous room, the last byte forced to 0.
constexpr std::size_t kNameBuffer = 256;

// Text from a plug-in's name buffer: UTF-8 when it is (what Linux plug-ins write), else
// the ANSI code page.
std::u16string name_text(const std::string& bytes) {
    const std::u16string wide = platform::utf8_to_utf16(bytes);
    if (platform::utf16_to_utf8(wide) == bytes) return wide;
    return platform::cp1252_to_utf16(bytes);
}

}  // namespace

// The owner of one voice's instance: what the plug-in asks of its host goes to the document
// object, except the MIDI it sends, which goes to that voice's audio-side object. A voice's
// instance has no editor, files or automation of its own.
class Ctl_VST_Plugin::voice_instance : public VST_HostApp {
public:
    voice_instance(Ctl_VST_Plugin& owner, hosted_vst_dsp* dsp) : owner_(owner), dsp_(dsp) {}
    ~voice_instance() override { plugin.Unload(); }

    void StartIdle() override {}
    void StopIdle() override {}
    void OnPluginEvents(VstEvents* events) override {
        if (dsp_ != nullptr) dsp_->OnPluginEvents(events);
    }
    void SetTime(VstTimeInfo* time_info) override { owner_.SetTime(time_info); }
    VstTimeInfo* GetTimeInfo(int32_t filter) override { return owner_.GetTimeInfo(filter); }
    int GetSampleRate() override { return owner_.GetSampleRate(); }
    int GetBlockSize() override { return owner_.GetBlockSize(); }
    int OpenFileSelector(int, const std::u16string&, std::u16string&) override { return 0; }
    void OnAutomate(int32_t, float) override {}
    void OnUpdateDisplay() override {}

    HostedVstPlugin plugin{this};

private:
    Ctl_VST_Plugin& owner_;
    hosted_vst_dsp* dsp_;
};

Ctl_VST_Plugin::Ctl_VST_Plugin() {
    for (int32_t i = 0; i < static_cast<int32_t>(host_parameters_.size()); ++i)
        host_parameters_[static_cast<std::size_t>(i)] = std::make_unique<VstHostParameter>(this, VstHostParameter::kFirst + i);
}

Ctl_VST_Plugin::Ctl_VST_Plugin(Module_Info* type) : CUG_with_patches(type) {
    for (int32_t i = 0; i < static_cast<int32_t>(host_parameters_.size()); ++i)
        host_parameters_[static_cast<std::size_t>(i)] = std::make_unique<VstHostParameter>(this, VstHostParameter::kFirst + i);
}

Ctl_VST_Plugin::~Ctl_VST_Plugin() {
    voices_.clear();
    StopIdle();
    plugin_.Unload();
    UnregisterFromIdle();
    DeleteParameters();
}

CDocOb* Ctl_VST_Plugin::Create(Module_Info* type) {
    return new Ctl_VST_Plugin(type);
}

// ---- Finding and loading the plug-in ----

std::u16string Ctl_VST_Plugin::FindPluginLibrary(const std::u16string& name) {
    if (!platform::IsPlainPluginFileName(name)) return {};
    const std::u16string wanted = platform::to_lower(name);
    // Entries are folder + "\" + file name; the folder is empty for files written out of
    // the project, which lie in the per-plug-in folder, or where this process wrote them when
    // that could not be written or there is none (a tool's scratch folder).
    const ModuleFactory& registry = ModuleFactory::Instance();
    for (const std::u16string& entry : registry.FileList()) {
        const std::size_t slash = entry.find(u'\\');
        const std::u16string file = slash == std::u16string::npos ? entry : entry.substr(slash + 1);
        if (platform::to_lower(file) != wanted || !platform::IsPlainPluginFileName(file)) continue;
        const std::u16string folder = GetPluginDataFolder();
        for (const std::u16string& path : {folder.empty() ? std::u16string() : platform::join(folder, file),
                                           registry.WrittenModuleFileNamed(file)})
            if (!path.empty() && platform::file_exists(platform::to_native_path(path))) return path;
    }
    return platform::FindPluginInVstFolders(name);
}

void Ctl_VST_Plugin::LoadPlugin() {
    plugin_.Unload();
    DeleteParameters();
    dll_path_ = FindPluginLibrary(file_name_);
    if (dll_path_.empty()) {
        ShowNotFound();
        return;
    }
    if (plugin_.Load(dll_path_) != 0) return;
    unique_id_ = plugin_.GetUniqueId();
    MakeParameters();
}

// The module stays silent; the message says which plug-in and where it was looked for.
void Ctl_VST_Plugin::ShowNotFound() {
    if (file_name_.empty()) {
        platform::message_box(u"A VST Plugin module names no plug-in.", platform::MB_OK | platform::MB_ICONWARNING);
        return;
    }
    if (!platform::IsPlainPluginFileName(file_name_)) {
        platform::message_box(u"VST Plugin \"" + file_name_ +
                                  u"\" was not looked up: a project names a plug-in by its bare file name.",
                              platform::MB_OK | platform::MB_ICONWARNING);
        return;
    }
    std::u16string places = u"the project's files";
    for (const std::string& folder : platform::VstPluginFolders())
        places += u", " + platform::utf8_to_utf16(folder);
    platform::message_box(u"VST Plugin \"" + file_name_ + u"\" not found. Looked in " + places +
                              u" (and one level of sub-folders of each VST folder).",
                          platform::MB_OK | platform::MB_ICONWARNING);
}

void Ctl_VST_Plugin::MakeParameters() {
    const int32_t count = plugin_.GetNumParams();
    parameters_.assign(static_cast<std::size_t>(std::max(count, 0)), nullptr);
    for (int32_t i = 0; i < count; ++i) {
        const std::u16string name = plugin_.GetParameterName(i);
        if (name == u"invalid index") continue;
        if (name.empty() && i > 32) continue;
        parameters_[static_cast<std::size_t>(i)] = new parameter_vst_gui(this, i);
    }
}

void Ctl_VST_Plugin::DeleteParameters() {
    for (parameter_vst* p : parameters_) delete p;
    parameters_.clear();
}

// ---- Record ----

void Ctl_VST_Plugin::Serialize(CArchive& ar) {
    const int32_t v = ar.GetFileVersion();
    if (ar.IsStoring()) {
        if (v > 49) CUG::Serialize(ar);
        WriteVstPluginRecordBody(ar, v, RecordNow());
        return;
    }
    if (v > 49) CUG::Serialize(ar);
    ar >> file_name_;
    int32_t stored_id = 0;
    if (v > 54) ar >> stored_id;
    unique_id_ = stored_id;
    LoadPlugin();
    const bool loaded = plugin_.IsLoaded();

    int32_t chunk_flag = 0, parameter_count = 0, program_count = 0, current = 0;
    ar >> chunk_flag >> parameter_count >> program_count >> current;
    if (parameter_count < 0 || program_count < 0 ||
        static_cast<std::size_t>(program_count) > ar.BytesLeft())
        throw CArchiveException(CArchiveException::endOfFile);
    const int32_t plugin_programs = std::max(plugin_.GetNumPrograms(), 1);
    const int32_t plugin_parameters = std::max(plugin_.GetNumParams(), 0);
    const bool fits = loaded && program_count == plugin_programs &&
                      (chunk_flag == 1) == plugin_.ProgramsAreChunks() &&
                      parameter_count == plugin_.GetNumParams();
    // Parameter values of other counts than the plug-in's, or for a plug-in that keeps its
    // state as a chunk: those of the programs and parameters it has are applied by index, the
    // others are reported.
    const bool partial = loaded && !fits && chunk_flag == 0;
    bool dropped = false;  // a value of the record the plug-in had no place for
    // Without the plug-in the record is kept as read, to be written back.
    VstPluginRecordFields kept;
    kept.chunks = chunk_flag == 1;
    kept.parameter_count = chunk_flag == 0 || chunk_flag == 1 ? parameter_count : 0;
    kept.current_program = current;
    const bool keep = !loaded;
    loaded_programs_.clear();
    // The values each program is given here, as the plug-in took them: a plug-in that loads
    // its own preset whenever a program is selected (amsynth) gets them back at each selection.
    const bool keep_loaded_values = (fits || partial) && chunk_flag == 0;
    if (keep_loaded_values) loaded_programs_.resize(static_cast<std::size_t>(plugin_programs));

    auto read_block = [&](std::vector<uint8_t>& bytes) {
        int32_t length = 0;
        ar >> length;
        if (length < 0 || static_cast<std::size_t>(length) > ar.BytesLeft())
            throw CArchiveException(CArchiveException::endOfFile);
        bytes.resize(static_cast<std::size_t>(length));
        if (length > 0) ar.ReadExact(bytes.data(), bytes.size());
    };

    // A bank chunk is applied last: a plug-in whose program change loads a preset would
    // otherwise lose it to the program changes below.
    std::vector<uint8_t> chunk;
    bool apply_chunk = false;
    if (v > 38 && chunk_flag == 1) {
        read_block(chunk);
        apply_chunk = fits;
        if (keep) kept.chunk = chunk;
    }
    // Per-program state (parameter values, or the chunk of each program in the oldest
    // records) needs its program selected; a name alone needs it only when it differs from the
    // plug-in's own, read when it opened.
    const bool per_program_state = chunk_flag == 0 || v < 39;
    for (int32_t i = 0; i < program_count; ++i) {
        std::u16string name;
        ar >> name;
        // Names are put back even when the state does not fit (for the programs it has).
        // An empty name gives none: the plug-in's own stays.
        const bool program_fits = i < plugin_programs;
        if (loaded && i < plugin_.GetNumPrograms()) {
            const bool rename = !name.empty() && name != plugin_.GetStoredProgramName(i);
            if (rename || ((fits || partial) && per_program_state)) plugin_.SetProgram(i);
            if (rename) plugin_.SetProgramName(name);
        }
        if (keep) kept.program_names.push_back(name);
        if (chunk_flag == 0) {
            if (static_cast<std::size_t>(parameter_count) > ar.BytesLeft() / 4)
                throw CArchiveException(CArchiveException::endOfFile);
            std::vector<float> kept_values;
            if (keep) kept_values.reserve(static_cast<std::size_t>(parameter_count));
            for (int32_t k = 0; k < parameter_count; ++k) {
                float value = 0.0f;
                ar >> value;
                // A value that is no number never reaches the plug-in (its own stays).
                const bool number = std::isfinite(value);
                const bool applies = fits || (partial && program_fits && k < plugin_parameters);
                if (applies && number) plugin_.SetParameter(k, value);
                if (partial && !applies && number) dropped = true;
                // Where the plug-in is missing it is kept as read: the project tool writes a value
                // not given as NaN, which must stay "not given" through a store elsewhere.
                if (keep) kept_values.push_back(number ? value : std::numeric_limits<float>::quiet_NaN());
            }
            if (keep) kept.values.push_back(std::move(kept_values));
            // (A plug-in without programs has one, which the last values given stay in.)
            const bool single = plugin_.GetNumPrograms() <= 0;
            const auto index = static_cast<std::size_t>(single ? 0 : i);
            if (keep_loaded_values && (single || plugin_.GetProgram() == i) && index < loaded_programs_.size())
                loaded_programs_[index] = CurrentValues();
        } else if (v < 39) {
            std::vector<uint8_t> program_chunk;
            read_block(program_chunk);
            if (fits) plugin_.SetChunk(program_chunk.data(), static_cast<int>(program_chunk.size()), false);
            // The current program's chunk stands for the bank that records carry now.
            if (keep && (i == current || i == 0)) kept.chunk = std::move(program_chunk);
        }
    }
    if (v > 41) {
        int32_t count = 0;
        ar >> count;
        if (count < 0 || static_cast<std::size_t>(count) > ar.BytesLeft() / 4)
            throw CArchiveException(CArchiveException::endOfFile);
        for (int32_t i = 0; i < count; ++i) {
            int32_t id = -1;
            ar >> id;
            if (v > 63 && static_cast<std::size_t>(i) < parameters_.size() &&
                parameters_[static_cast<std::size_t>(i)] != nullptr)
                parameters_[static_cast<std::size_t>(i)]->SetControllerId(id);
            if (keep && v > 63) kept.controller_ids.push_back(id);
        }
    }
    if (v > 110999) {
        DocRect r;
        ar.ReadRect(r);
        panel_rect_ = r;
    }
    // A chunk that does not fit (one of other counts, or one for a plug-in that keeps
    // parameter values) is not applied; say so, as for values that found no place.
    if (loaded && !fits && (dropped || (chunk_flag == 1 && !chunk.empty())))
        ShowStateNotApplied(chunk_flag == 1, program_count, parameter_count);
    if (loaded && !fits && !plugin_.ProgramsAreChunks()) KeepLoadedPrograms();
    // The values given to the current program are what plays, also where selecting it made
    // the plug-in load a preset of its own over them (amsynth): such a plug-in gets the values
    // this object keeps for a program back at each later selection too.
    reloads_presets_ = false;
    if (loaded) {
        plugin_.SetProgram(current);
        const std::vector<float>* kept = plugin_.GetProgram() == current ? KeptValues(current) : nullptr;
        if (kept != nullptr && CurrentValues() != *kept) {
            reloads_presets_ = true;
            PutValues(plugin_, *kept);
        }
    }
    if (apply_chunk) plugin_.SetChunk(chunk.data(), static_cast<int>(chunk.size()), false);
    // The project holds every program: nothing is changed yet.
    changed_programs_.clear();
    edited_programs_.clear();
    KeptValuesChanged();
    kept_programs_record_.clear();
    loaded_program_names_.clear();
    for (int32_t i = 0; i < plugin_.GetNumStoredProgramNames(); ++i)
        loaded_program_names_.push_back(plugin_.GetStoredProgramName(i));
    kept_record_ = std::move(kept);
}

void Ctl_VST_Plugin::ShowStateNotApplied(bool chunk, int32_t programs, int32_t parameters) {
    auto count = [](int32_t n, const char16_t* one, const char16_t* many) {
        return platform::utf8_to_utf16(std::to_string(n)) + u" " + (n == 1 ? one : many);
    };
    const std::u16string plugin_counts =
        count(std::max(plugin_.GetNumPrograms(), 1), u"program", u"programs") + u" of " +
        count(std::max(plugin_.GetNumParams(), 0), u"parameter", u"parameters");
    std::u16string text = u"VST Plugin \"" + file_name_ + u"\": ";
    if (chunk && !plugin_.ProgramsAreChunks())
        text += u"the project holds its state as a chunk; the plug-in keeps parameter values: the state is not "
                u"applied.";
    else if (chunk)
        text += u"the project's chunk is for " + count(programs, u"program", u"programs") + u" of " +
                count(parameters, u"parameter", u"parameters") + u"; the plug-in has " + plugin_counts +
                u": the chunk is not applied.";
    else
        text += u"the project holds " + count(programs, u"program", u"programs") + u" of " +
                count(parameters, u"parameter value", u"parameter values") + u"; the plug-in has " + plugin_counts +
                u": the values past those are not applied.";
    platform::message_box(text, platform::MB_OK | platform::MB_ICONWARNING);
}

// While the project loads (before anything plays) every program is visited once, as the
// loader visits them to put a fitting record's values in.
void Ctl_VST_Plugin::KeepLoadedPrograms() {
    const HostedVstPlugin::state_call hold(plugin_);
    const int32_t programs = plugin_.GetNumPrograms();
    loaded_programs_.resize(static_cast<std::size_t>(std::max(programs, 1)));
    if (programs <= 0) {
        if (loaded_programs_[0].empty()) loaded_programs_[0] = CurrentValues();
        return;
    }
    for (int32_t p = 0; p < programs; ++p) {
        if (!loaded_programs_[static_cast<std::size_t>(p)].empty()) continue;  // given by the record
        plugin_.SetProgram(p);
        if (plugin_.GetProgram() == p) loaded_programs_[static_cast<std::size_t>(p)] = CurrentValues();
    }
}

VstPluginRecordFields Ctl_VST_Plugin::RecordNow() {
    const HostedVstPlugin::state_call hold(plugin_);
    VstPluginRecordFields f;
    if (!plugin_.IsLoaded()) f = kept_record_;
    f.plugin_file = file_name_;
    f.unique_id = unique_id_;
    f.panel_rect = panel_rect_;
    if (!plugin_.IsLoaded()) return f;

    f.chunks = plugin_.ProgramsAreChunks();
    f.parameter_count = std::max(plugin_.GetNumParams(), 0);
    f.current_program = plugin_.GetProgram();
    const int32_t programs = std::max(plugin_.GetNumPrograms(), 1);
    for (int32_t i = 0; i < programs; ++i) f.program_names.push_back(plugin_.GetStoredProgramName(i));
    if (f.chunks) {
        void* data = nullptr;
        const int size = plugin_.GetChunk(&data, false);
        if (size > 0 && data != nullptr)
            f.chunk.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    } else {
        // The current program's values from the plug-in; the others' as captured when they
        // were left, else as loaded. A program that could be read neither way (the plug-in
        // refused to select it) gets the current values, which the loader's program changes
        // would leave there too.
        const std::vector<float> current = CurrentValues();
        const std::size_t count = current.size();
        f.values.reserve(static_cast<std::size_t>(programs));
        for (int32_t p = 0; p < programs; ++p) {
            const auto changed = changed_programs_.find(p);
            const auto index = static_cast<std::size_t>(p);
            if (p == f.current_program)
                f.values.push_back(current);
            else if (changed != changed_programs_.end() && changed->second.size() == count)
                f.values.push_back(changed->second);
            else if (index < loaded_programs_.size() && loaded_programs_[index].size() == count)
                f.values.push_back(loaded_programs_[index]);
            else
                f.values.push_back(current);
        }
    }
    f.controller_ids.reserve(parameters_.size());
    for (const parameter_vst* p : parameters_) f.controller_ids.push_back(p != nullptr ? p->GetControllerId() : -1);
    return f;
}

// ---- Module ----

void Ctl_VST_Plugin::FitAudioPlugs() {
    Module_Info* type = GetModuleType();
    if (type == nullptr || CUG::Services().make_plug == nullptr) return;
    for (int32_t direction : {DR_IN, DR_OUT}) {
        const InterfaceObject* pin = nullptr;
        int32_t pin_id = -1;
        for (const auto& [id, description] : type->DspPins()) {
            if (description->GetDirection() == direction && (description->GetFlags() & kTemplatePinFlag) != 0) {
                pin = description.get();
                pin_id = id;
                break;
            }
        }
        if (pin == nullptr) continue;
        const int32_t wanted = direction == DR_IN ? plugin_.GetNumInputs() : plugin_.GetNumOutputs();
        std::vector<IPlug*> existing;
        for (IPlug* p : GetPlugs())
            if (p->GetPinId() == pin_id) existing.push_back(p);
        // Plugs beyond the plug-in's channels are removed from the last one back, but only
        // while they carry no line: the project keeps its lines, and with them the channels
        // of the containers (and of the plug-in it is bundled into), whichever build of the
        // plug-in this machine has. Such a plug is silent.
        while (existing.size() > static_cast<std::size_t>(std::max(wanted, 0)) &&
               existing.back()->GetLineCount() == 0) {
            RemovePlug(existing.back());
            existing.pop_back();
        }
        for (int32_t i = static_cast<int32_t>(existing.size()); i < wanted; ++i) {
            if (IPlug* plug = CUG::Services().make_plug(pin)) InsertPlugSorted(plug);
        }
    }
}

void Ctl_VST_Plugin::AttachToDocument(bool loading) {
    CUG::AttachToDocument(loading);
    if (!plugin_.IsLoaded()) return;
    FitAudioPlugs();
    if (!plugin_.CanDo(u"sendVstMidiEvent"))
        if (IPlug* out = FindPlugByName(u"MIDI Out")) out->SetHidden(1);
}

bool Ctl_VST_Plugin::SkipDsp() {
    if (!plugin_.IsLoaded()) return true;
    return CUG::SkipDsp();
}

ug_base* Ctl_VST_Plugin::CreateDspObject() {
    // A new graph: the previous one, and with it every voice clone that ran an instance of
    // ours, is gone.
    voices_.clear();
    ug_base* dsp = CUG::CreateDspObject();
    dsp_link_ = dynamic_cast<hosted_vst_dsp*>(dsp);
    if (dsp_link_ != nullptr) {
        dsp_link_->AttachPlugin(&plugin_, &parameters_);
        dsp_link_->SetVoiceSource(this);
        dsp_link_->SetProgramSource(&kept_for_audio_);
        PublishKeptValues();
    }
    return dsp;
}

HostedVstPlugin* Ctl_VST_Plugin::MakeVoiceInstance(hosted_vst_dsp* dsp) {
    if (!plugin_.IsLoaded() || dll_path_.empty()) return nullptr;
    auto voice = std::make_unique<voice_instance>(*this, dsp);
    if (voice->plugin.Load(dll_path_) != 0) return nullptr;
    CopyStateTo(voice->plugin, true);
    voices_.push_back(std::move(voice));
    return &voices_.back()->plugin;
}

void Ctl_VST_Plugin::CopyStateTo(HostedVstPlugin& target, bool all_programs) {
    const HostedVstPlugin::state_call hold(plugin_);
    const HostedVstPlugin::state_call target_hold(target);
    const int32_t current = plugin_.GetProgram();
    if (plugin_.ProgramsAreChunks()) {
        // The bank chunk holds every program and does not move the document's instance.
        void* data = nullptr;
        const int size = plugin_.GetChunk(&data, false);
        if (size > 0 && data != nullptr) {
            std::vector<uint8_t> chunk(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
            target.SetChunk(chunk.data(), size, false);
        }
        target.SetProgram(current);
        if (const std::vector<float>* kept = PutsValuesBack(current) ? KeptValues(current) : nullptr) PutValues(target, *kept);
        return;
    }
    const int32_t parameters = plugin_.GetNumParams();
    auto copy_program = [&](int32_t program) {
        target.SetProgram(program);
        target.SetProgramName(GetCurrentProgramName());
        for (int32_t k = 0; k < parameters; ++k) target.SetParameter(k, plugin_.GetParameter(k));
    };
    if (all_programs) {
        BeforeLeavingProgram();
        const int32_t programs = plugin_.GetNumPrograms();
        for (int32_t p = 0; p < programs; ++p) {
            SelectProgram(p);
            if (plugin_.GetProgram() == p) copy_program(p);
        }
        SelectProgram(current);
    }
    copy_program(current);
}

void Ctl_VST_Plugin::SyncVoiceInstances() {
    for (const auto& voice : voices_) CopyStateTo(voice->plugin, false);
}

void Ctl_VST_Plugin::ClearDspObject() {
    dsp_link_ = nullptr;
    CUG::ClearDspObject();
}

void Ctl_VST_Plugin::GetViewRect(DocRect& out, int32_t kind) {
    if (kind == view_kind::panel) {
        out = panel_rect_;
        return;
    }
    CUG::GetViewRect(out, kind);
}

void Ctl_VST_Plugin::SetViewRect(int32_t kind, const DocRect& rect) {
    if (kind == view_kind::panel) {
        if (!(rect == panel_rect_)) {
            panel_rect_ = rect;
            Notify(doc_notify::rect_changed, 0x80);
        }
        return;
    }
    CUG::SetViewRect(kind, rect);
}

bool Ctl_VST_Plugin::OnIdle() {
    plugin_.Idle();
    // The values moved since the last pass, also those whose refresh came on our idle
    // timer's thread (RefreshParameters).
    RefreshParameters();
    TellFreshTexts();
    return idle_registered_;
}

void Ctl_VST_Plugin::ReadTextsOnHostThread() {
    if (texts_stale_) return;
    texts_stale_ = true;
    // Idle clients that run the plug-in's code are pumped from the host's calls alone; one
    // that is not registered for its own idle is dropped again after that pass.
    RegisterForIdle();
}

void Ctl_VST_Plugin::TellFreshTexts() {
    if (!texts_stale_ || HostedVstPlugin::OnIdleTimerThread()) return;
    texts_stale_ = false;
    for (parameter_vst* p : parameters_)
        if (p != nullptr) static_cast<parameter_vst_gui*>(p)->TellFreshTexts();
}

// ---- Programs ----

void Ctl_VST_Plugin::OnProgramChanged() {
    NotifyProgramChanged();
    if (!plugin_.IsLoaded()) return;
    // The panel's program selector and parameter table follow the new program.
    ResendParameter(VstHostParameter::kProgram);
    ResendParameter(VstHostParameter::kProgramName);
    for (parameter_vst* p : parameters_)
        if (p != nullptr) ResendParameter(p->GetIndex());
}

bool Ctl_VST_Plugin::ProgramsAreChunks() {
    return plugin_.ProgramsAreChunks();
}

void Ctl_VST_Plugin::OnMenuCommand(int32_t x, int32_t command_id) {
    if (command_id == kMenuPanelEdit || command_id == kMenuAutomation) {
        panel_shows_table_ = command_id == kMenuAutomation;
        OpenPanelWindow();
        return;
    }
    CUG_with_patches::OnMenuCommand(x, command_id);
}

void Ctl_VST_Plugin::OpenPanelWindow() {
    if (plugin_.IsLoaded()) CUG_with_patches::OpenPanelWindow();
}

int32_t Ctl_VST_Plugin::GetFxId() {
    return plugin_.GetUniqueId();
}

int32_t Ctl_VST_Plugin::GetFxVersion() {
    AEffect* effect = plugin_.GetEffect();
    return effect != nullptr ? effect->version : 0;
}

int32_t Ctl_VST_Plugin::GetCurrentProgram() {
    return plugin_.GetProgram();
}

void Ctl_VST_Plugin::SetCurrentProgram(int32_t program) {
    const HostedVstPlugin::state_call hold(plugin_);
    BeforeLeavingProgram();
    SelectProgram(program);
    FollowSelectedProgram();
}

// After a program was selected (from the strip, the host or MIDI): the audio side's snapshot,
// the voices, the document's state and whoever shows the program follow.
void Ctl_VST_Plugin::FollowSelectedProgram() {
    PublishKeptValues();
    SyncVoiceInstances();
    if (IDocument* doc = GetDocument()) {
        doc->SetModifiedFlag(true);
        doc->NoteStateEdited();
    }
    NotifyProgramChanged();
    OnProgramChanged();
}

void Ctl_VST_Plugin::SetCurrentProgramName(const std::u16string& name) {
    const HostedVstPlugin::state_call hold(plugin_);
    if (!plugin_.IsLoaded() || name == GetCurrentProgramName()) return;
    plugin_.SetProgramName(name);
    SyncVoiceInstances();
    if (IDocument* doc = GetDocument()) doc->NoteStateEdited();
    NotifyProgramChanged();
    ResendParameter(VstHostParameter::kProgramName);
    ResendParameter(VstHostParameter::kProgramNamesList);
}

std::u16string Ctl_VST_Plugin::GetCurrentProgramName() {
    if (!plugin_.IsLoaded()) return {};
    char buffer[kNameBuffer] = {};
    plugin_.GetCurrentProgramName(buffer);
    buffer[sizeof(buffer) - 1] = 0;
    return name_text(buffer);
}

std::u16string Ctl_VST_Plugin::GetProgramName(int32_t index) {
    return plugin_.GetStoredProgramName(index);
}

int32_t Ctl_VST_Plugin::GetProgramCount() {
    return plugin_.GetNumPrograms();
}

int32_t Ctl_VST_Plugin::GetChunk(const uint8_t** out, bool is_preset) {
    if (out == nullptr) return 0;
    *out = nullptr;
    void* data = nullptr;
    const int32_t size = plugin_.GetChunk(&data, is_preset);
    if (size <= 0 || data == nullptr) return 0;
    *out = static_cast<const uint8_t*>(data);
    return size;
}

// A program or bank file the user loads: what it gave a program is what that program holds
// from now on, also for a plug-in that loads a preset of its own whenever a program is
// selected (amsynth), which gets these values back at each later selection instead of the
// project's.
int32_t Ctl_VST_Plugin::SetChunk(const uint8_t* data, int32_t size, bool is_preset) {
    const HostedVstPlugin::state_call hold(plugin_);
    if (!plugin_.IsLoaded()) return plugin_.SetChunk(data, size, is_preset);
    const int32_t current = plugin_.GetProgram();
    const int32_t programs = plugin_.GetNumPrograms();
    // A bank may give every program new values, which only selecting each one shows: each
    // program's own values before and after the load tell which ones it gave (a plug-in may
    // take a bank's chunk for the current program alone). Only where values are put back at
    // selections does it matter, and only a bank of the usual size is walked so (a plug-in
    // with thousands of programs, amsynth, would be switched through all of them while it
    // plays); beyond it the other programs keep what they held.
    const bool bank = !is_preset && reloads_presets_ && programs > 1 && programs <= kWalkedBankPrograms &&
                      current >= 0 && current < programs;
    if (!is_preset && !bank) {
        // The bank gives the programs their values: the copies of this session's edits of
        // other programs are out of date.
        for (int32_t p : edited_programs_)
            if (p != current && static_cast<std::size_t>(p) < loaded_programs_.size())
                loaded_programs_[static_cast<std::size_t>(p)].clear();
        edited_programs_.clear();
        KeptValuesChanged();
    }
    std::vector<std::vector<float>> before;
    if (bank) {
        const std::vector<float> playing = CurrentValues();
        before.resize(static_cast<std::size_t>(programs));
        for (int32_t p = 0; p < programs; ++p) {
            if (p == current) continue;
            plugin_.SetProgram(p);
            if (plugin_.GetProgram() == p) before[static_cast<std::size_t>(p)] = CurrentValues();
        }
        plugin_.SetProgram(current);
        PutValues(plugin_, playing);
    }
    const int32_t result = plugin_.SetChunk(data, size, is_preset);
    // What the current program holds now, before any other program is selected.
    const std::vector<float> loaded = CurrentValues();
    if (bank) {
        for (int32_t p = 0; p < programs; ++p) {
            const auto index = static_cast<std::size_t>(p);
            if (p == current || before[index].empty()) continue;
            plugin_.SetProgram(p);
            if (plugin_.GetProgram() != p) continue;
            std::vector<float> after = CurrentValues();
            if (after == before[index]) continue;  // not given by the bank: it keeps what it held
            if (loaded_programs_.size() <= index) loaded_programs_.resize(index + 1);
            loaded_programs_[index] = std::move(after);
            KeptValuesChanged();
        }
        plugin_.SetProgram(current);
        PutValues(plugin_, loaded);
    }
    if (!is_preset && result >= 0) {
        // A bank names its programs (as a program file names its one): the list shows the
        // names the plug-in gives them now. A plug-in that can only tell the current
        // program's name is switched through them, and the current one gets its values back.
        plugin_.ReadProgramNames();
        if (current >= 0 && plugin_.GetProgram() == current) PutValues(plugin_, loaded);
        ResendParameter(VstHostParameter::kProgramNamesList);
    }
    if (result < 0 || !plugin_.ProgramsAreChunks() || current < 0) {
        PublishKeptValues();
        SyncVoiceInstances();
        if (result >= 0) OnProgramChanged();
        return result;
    }
    // The current program holds the file's values: selecting it again shows whether the
    // plug-in keeps them or loads its own preset over them (then they are put back).
    KeepFileValues();
    SelectAgainKeeping(current, loaded);
    PublishKeptValues();
    SyncVoiceInstances();
    if (IDocument* doc = GetDocument()) doc->NoteStateEdited();
    // Open panels show the loaded values.
    OnProgramChanged();
    return result;
}

void Ctl_VST_Plugin::ActivateEditor(bool active) {
    if (active)
        plugin_.EditTop();
    else
        plugin_.EditSleep();
}

// The source program's state travels in memory (the plug-in's own copy when it has one),
// so copying never touches a file.
void Ctl_VST_Plugin::CopyPrograms(int32_t first, int32_t last) {
    if (!plugin_.IsLoaded()) return;
    const HostedVstPlugin::state_call hold(plugin_);
    BeforeLeavingProgram();
    const std::u16string source_name = GetCurrentProgramName();
    int32_t counter = 1;
    for (int32_t target = first; target <= last; ++target) {
        const int32_t restore = plugin_.GetProgram();
        bool copied = false;
        if (plugin_.GetVstVersion() >= 2) copied = plugin_.Dispatch(effCopyProgram, target) != 0;
        std::vector<uint8_t> chunk;
        std::vector<float> values;
        if (!copied) {
            if (plugin_.ProgramsAreChunks()) {
                void* data = nullptr;
                const int size = plugin_.GetChunk(&data, true);
                if (size > 0 && data != nullptr)
                    chunk.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
            } else {
                const int32_t count = plugin_.GetNumParams();
                for (int32_t k = 0; k < count; ++k) values.push_back(plugin_.GetParameter(k));
            }
        }
        plugin_.SetProgram(target);
        if (plugin_.GetProgram() == target) {
            if (!copied) {
                if (!chunk.empty()) plugin_.SetChunk(chunk.data(), static_cast<int>(chunk.size()), true);
                for (std::size_t k = 0; k < values.size(); ++k)
                    plugin_.SetParameter(static_cast<int>(k), values[k]);
            }
            KeepEditedProgram();
            SetCurrentProgramName(platform::uformat("(Copy %d) ", counter) + source_name);
            ++counter;
        }
        SetCurrentProgram(restore);
    }
}

void Ctl_VST_Plugin::SaveParameterFile(bool is_preset, const std::u16string& file_name) {
    if (!plugin_.IsLoaded()) return;
    const HostedVstPlugin::state_call hold(plugin_);
    const std::string path = ResolvePatchFileName(file_name, is_preset ? u"fxp" : u"fxb", false);
    if (path.empty()) return;
    if (!is_preset) BeforeLeavingProgram();
    const int32_t remembered = plugin_.GetProgram();
    const int32_t parameter_count = std::max(plugin_.GetNumParams(), 0);
    const int32_t first = is_preset ? remembered : 0;
    const int32_t last = is_preset ? remembered : plugin_.GetNumPrograms() - 1;
    std::vector<VstParameterFile::Program> programs;
    for (int32_t i = first; i <= last; ++i) {
        if (!is_preset) SelectProgram(i);
        VstParameterFile::Program p;
        char buffer[kNameBuffer] = {};
        plugin_.GetCurrentProgramName(buffer);
        buffer[VstParameterFile::kNameFieldSize - 1] = 0;
        p.name = buffer;
        for (int32_t k = 0; k < parameter_count; ++k) p.values.push_back(plugin_.GetParameter(k));
        programs.push_back(std::move(p));
    }
    // A preset never left its program: setting it again would make a plug-in that loads a
    // preset on every program change (amsynth) drop the edits just saved.
    if (!is_preset) SelectProgram(remembered);
    const std::vector<uint8_t> bytes = VstParameterFile::Build(is_preset, GetFxId(), GetFxVersion(), programs);
    std::string error;
    if (!platform::write_user_file(path, bytes, &error))
        platform::message_box(platform::uformat("Couldn't open file: %s", (error.empty() ? path : error).c_str()),
                              platform::MB_ICONWARNING);
}

void Ctl_VST_Plugin::ShowIncompatible() {
    platform::message_box(u"This file not compatible\n", platform::MB_OK);
}

void Ctl_VST_Plugin::LoadParameterFile(bool is_preset, const std::u16string& file_name) {
    if (!plugin_.IsLoaded()) return;
    const HostedVstPlugin::state_call hold(plugin_);
    const std::string path = ResolvePatchFileName(file_name, is_preset ? u"fxp" : u"fxb", true);
    if (path.empty()) return;
    std::vector<uint8_t> bytes;
    std::string error;
    if (!platform::read_file(path, bytes, &error)) {
        platform::message_box(platform::uformat("Couldn't open file: %s", (error.empty() ? path : error).c_str()),
                              platform::MB_ICONWARNING);
        return;
    }
    const auto parameter_count = static_cast<std::size_t>(std::max(plugin_.GetNumParams(), 0));
    const auto program_count = static_cast<std::size_t>(std::max(plugin_.GetNumPrograms(), 1));
    VstParameterFile::Contents contents;
    std::u16string parse_error;
    if (!VstParameterFile::Parse(bytes, is_preset, parameter_count, program_count, contents, &parse_error)) {
        platform::message_box(parse_error, platform::MB_ICONWARNING);
        return;
    }
    // Every id is checked before anything changes: a file of another plug-in changes nothing.
    const int32_t id = GetFxId();
    bool compatible = is_preset || contents.fx_id == id;
    for (const VstParameterFile::Program& p : contents.programs) compatible = compatible && p.fx_id == id;
    if (!compatible) {
        ShowIncompatible();
        return;
    }
    if (!is_preset) BeforeLeavingProgram();
    const int32_t remembered = plugin_.GetProgram();
    for (std::size_t i = 0; i < contents.programs.size(); ++i) {
        const VstParameterFile::Program& p = contents.programs[i];
        if (!is_preset) plugin_.SetProgram(static_cast<int>(i));
        plugin_.SetProgramName(name_text(p.name));
        for (std::size_t k = 0; k < p.values.size(); ++k) plugin_.SetParameter(static_cast<int>(k), p.values[k]);
        KeepFileValues();
    }
    // The program that stays current holds the file's values: selecting it again shows
    // whether the plug-in keeps them or loads its own preset over them (then they are put
    // back, now and at every later selection).
    const std::vector<float>* kept = KeptValues(remembered);
    if (kept != nullptr)
        SelectAgainKeeping(remembered, std::vector<float>(*kept));
    else if (!is_preset)
        SelectProgram(remembered);
    PublishKeptValues();
    SyncVoiceInstances();
    OnProgramChanged();
}

void Ctl_VST_Plugin::KeepFileValues() {
    const HostedVstPlugin::state_call hold(plugin_);
    if (!plugin_.ProgramsAreChunks()) {
        KeepEditedProgram();
        return;
    }
    const int32_t program = plugin_.GetProgram();
    if (program < 0 || program >= std::max(plugin_.GetNumPrograms(), 1)) return;
    const auto index = static_cast<std::size_t>(program);
    if (loaded_programs_.size() <= index) loaded_programs_.resize(index + 1);
    loaded_programs_[index] = CurrentValues();
    KeptValuesChanged();
}

void Ctl_VST_Plugin::SelectAgainKeeping(int32_t program, const std::vector<float>& values) {
    const HostedVstPlugin::state_call hold(plugin_);
    plugin_.SetProgram(program);
    if (plugin_.GetProgram() != program || CurrentValues() == values) return;
    reloads_presets_ = true;
    KeptValuesChanged();
    PutValues(plugin_, values);
    PutNameBack(program);
}

// ---- VST_HostApp ----

void Ctl_VST_Plugin::StartIdle() {
    if (idle_registered_) return;
    idle_registered_ = true;
    RegisterForIdle();
}

void Ctl_VST_Plugin::StopIdle() {
    if (!idle_registered_) return;
    idle_registered_ = false;
    UnregisterFromIdle();
    // Texts still waiting register again when next asked for.
    texts_stale_ = false;
}

void Ctl_VST_Plugin::OnPluginEvents(VstEvents* events) {
    if (dsp_link_ != nullptr) dsp_link_->OnPluginEvents(events);
}

void Ctl_VST_Plugin::SetTime(VstTimeInfo* time_info) {
    ug_base* dsp = GetDspObject();
    if (dsp != nullptr && dsp->master != nullptr) dsp->master->CallHost(audioMasterSetTime, 0, 0, time_info, 0.0f);
}

VstTimeInfo* Ctl_VST_Plugin::GetTimeInfo(int32_t filter) {
    ug_base* dsp = GetDspObject();
    if (dsp != nullptr && dsp->master != nullptr) {
        static_assert(sizeof(master_time_info) == sizeof(VstTimeInfo));
        return reinterpret_cast<VstTimeInfo*>(dsp->master->GetTimeInfo(filter));
    }
    own_time_ = VstTimeInfo{};
    own_time_.sampleRate = 44100.0;
    own_time_.tempo = 120.0;
    return &own_time_;
}

int Ctl_VST_Plugin::GetSampleRate() {
    ug_base* dsp = GetDspObject();
    return dsp != nullptr ? static_cast<int>(dsp->GetSampleRate()) : 44100;
}

int Ctl_VST_Plugin::GetBlockSize() {
    return kBlockSize;
}

int Ctl_VST_Plugin::OpenFileSelector(int mode, const std::u16string& extension, std::u16string& file_name) {
    file_request& r = file_request_;
    auto hand_over = [&] {
        if (!r.answered || r.mode != mode || r.extension != extension) return false;
        file_name = platform::with_slashes(ResolveDataFilePath(r.chosen, {}));
        r.answered = false;
        r.chosen.clear();
        return true;
    };
    if (hand_over()) return 1;
    if (r.asking) return 0;  // the dialog is open; one at a time
    r = file_request{};
    r.mode = mode;
    r.extension = extension;
    r.asking = true;
    file_question question;
    question.open = mode != 2;
    question.extension = extension;
    question.proposal = file_name;
    question.title = GetTitle();
    // The module is a document object: it lives as long as the instance that answers.
    const bool asked = AskForFile(question, [this](const std::u16string& chosen) {
        file_request_.asking = false;
        file_request_.answered = !chosen.empty();
        file_request_.chosen = chosen;
    });
    if (!asked) r.asking = false;
    // A dialog that answered at once (not the desktop's) has left its choice already.
    return hand_over() ? 1 : 0;
}

// A parameter moved in the plug-in's editor: the voices' instances follow.
void Ctl_VST_Plugin::OnAutomate(int32_t index, float value) {
    if (plugin_.InAudioCall()) {
        // From inside the plug-in's processing: only marked here (no allocation, no lock, no
        // GUI code); TakeAudioAutomation does the rest on the GUI thread.
        if (index < 0 || index >= ParameterCount()) return;
        parameter_vst* p = parameters_[static_cast<std::size_t>(index)];
        if (p == nullptr) return;
        p->automated.store(true, std::memory_order_relaxed);
        audio_automated_.store(true, std::memory_order_release);
        automated_.store(true, std::memory_order_relaxed);
        if (ug_base* dsp = GetDspObject()) dsp->SendRefresh();
        return;
    }
    for (const auto& voice : voices_) voice->plugin.SetParameter(index, value);
    if (IDocument* doc = GetDocument()) doc->NoteStateEdited();
    if (index < 0 || index >= ParameterCount()) return;
    // Kept at once for the program the plug-in holds now: a MIDI program change the audio
    // side takes before the next idle would otherwise leave the edit to the program it selects
    // (which gets its own kept values back), and the program it was made in would lose it.
    // Not while we select a program: a plug-in announcing its own preset then is no edit (the
    // kept values go back right after). The rest of the values are taken later, on the GUI
    // thread (BeforeLeavingProgram, the idle and refresh calls).
    // While the audio side changes the program (the edit may belong to either program) it is
    // kept at the next refresh instead (automated_).
    if (!plugin_.SelectingProgram() && !plugin_.AudioChangingProgram()) {
        KeepEditedValue(index, value);
        // The audio side puts the edit back at a MIDI program change from the change's sample
        // on: it reads the kept values as published, so they are published now, not at the
        // next refresh (which may be long in coming while the plug-in's editor is closed).
        PublishKeptValues();
    }
    automated_.store(true, std::memory_order_relaxed);
    TellClients(index, FT_NORMALIZED, &value, sizeof value);
    if (auto* p = static_cast<parameter_vst_gui*>(parameters_[static_cast<std::size_t>(index)])) {
        const std::u16string text = p->GetDisplayText();
        TellClients(index, FT_VALUE, text.data(), static_cast<int32_t>(2 * text.size()));
    }
}

void Ctl_VST_Plugin::TakeAudioAutomation() {
    if (!audio_automated_.exchange(false, std::memory_order_acquire)) return;
    bool moved = false;
    for (parameter_vst* p : parameters_) {
        if (p == nullptr || !p->automated.exchange(false, std::memory_order_relaxed)) continue;
        const int32_t index = p->GetIndex();
        const float value = plugin_.GetParameter(index);
        for (const auto& voice : voices_) voice->plugin.SetParameter(index, value);
        ResendParameter(index);
        moved = true;
    }
    if (!moved) return;
    if (IDocument* doc = GetDocument()) doc->NoteStateEdited();
}

void Ctl_VST_Plugin::OnUpdateDisplay() {
    NotifyProgramChanged();
    if (!plugin_.IsLoaded()) return;
    plugin_.ReadProgramNames();
    ResendParameter(VstHostParameter::kProgramNamesList);
}

// ---- IGuiHost ----

namespace {
Ctl_VST_Plugin::AssignControllerHook& assign_controller_hook() {
    static Ctl_VST_Plugin::AssignControllerHook hook;
    return hook;
}
}  // namespace

void Ctl_VST_Plugin::SetAssignControllerHook(AssignControllerHook hook) {
    assign_controller_hook() = std::move(hook);
}

void Ctl_VST_Plugin::OpenAssignControllerDialog(int32_t handle) {
    if (assign_controller_hook()) assign_controller_hook()(*this, handle);
}

int32_t Ctl_VST_Plugin::AddGuiClient(IPluginGui* client) {
    if (client != nullptr) gui_clients_.push_back(client);
    return 0;
}

int32_t Ctl_VST_Plugin::RemoveGuiClient(IPluginGui* client) {
    const auto it = std::find(gui_clients_.begin(), gui_clients_.end(), client);
    if (it != gui_clients_.end()) gui_clients_.erase(it);
    return 0;
}

int32_t Ctl_VST_Plugin::GetParameter(int32_t handle, IGuiHostParameter** parameter) {
    if (parameter == nullptr) return -1;
    *parameter = nullptr;
    if (handle >= VstHostParameter::kFirst && handle <= VstHostParameter::kLast) {
        *parameter = host_parameters_[static_cast<std::size_t>(handle - VstHostParameter::kFirst)].get();
    } else if (handle >= 0 && handle < VstHostParameter::kFirst && handle < ParameterCount()) {
        *parameter = static_cast<parameter_vst_gui*>(parameters_[static_cast<std::size_t>(handle)]);
    }
    return *parameter != nullptr ? 0 : -1;
}

VstParameterIterator* Ctl_VST_Plugin::CreateParameterIterator() {
    return new VstParameterIterator(this);
}

void Ctl_VST_Plugin::TellClients(int32_t handle, int32_t field, const void* data, int32_t size) {
    // A client may leave the list while it hears the change.
    const std::vector<IPluginGui*> clients = gui_clients_;
    for (IPluginGui* client : clients)
        if (std::find(gui_clients_.begin(), gui_clients_.end(), client) != gui_clients_.end())
            client->OnParameterChanged(handle, field, -1, data, size);
}

void Ctl_VST_Plugin::ResendParameter(int32_t handle) {
    IGuiHostParameter* parameter = nullptr;
    GetParameter(handle, &parameter);
    if (parameter == nullptr) return;
    auto tell = [&](int32_t field) {
        void* block = nullptr;
        int32_t size = 0;
        parameter->GetSize(field, -1, &size);
        parameter->GetValueRaw(field, -1, &block);
        TellClients(handle, field, block, block != nullptr ? size : 0);
        std::free(block);
    };
    if (handle < VstHostParameter::kFirst) tell(FT_NORMALIZED);
    tell(FT_VALUE);
}

void Ctl_VST_Plugin::RefreshParameters() {
    // The plug-in is not asked for the values from our idle timer's thread: the next idle on
    // the host's thread (OnIdle) refreshes them. One that is not registered for its own idle
    // is dropped again after that pass.
    if (HostedVstPlugin::OnIdleTimerThread()) {
        RegisterForIdle();
        return;
    }
    FollowMidiProgram();
    TakeAudioAutomation();
    bool moved = false;
    for (parameter_vst* p : parameters_)
        if (p != nullptr && p->changed.exchange(false)) {
            ResendParameter(p->GetIndex());
            moved = true;
        }
    if (automated_.exchange(false, std::memory_order_relaxed)) moved = true;
    if (moved) KeepEditedProgram();
    PublishKeptValues();
}

void Ctl_VST_Plugin::ControllersChanged() {
    if (ug_base* dsp = GetDspObject()) dsp->PostNotify(kHostedVstNotifyControllersChanged, 0);
}

void Ctl_VST_Plugin::SetPluginParameter(int32_t index, float value) {
    plugin_.SetParameter(index, value);
    for (const auto& voice : voices_) voice->plugin.SetParameter(index, value);
    KeepEditedValue(index, value);
    // For the audio side's next MIDI program change (see OnAutomate).
    PublishKeptValues();
}

std::vector<float> Ctl_VST_Plugin::CurrentValues() {
    std::vector<float> values;
    const int32_t count = std::max(plugin_.GetNumParams(), 0);
    values.reserve(static_cast<std::size_t>(count));
    for (int32_t k = 0; k < count; ++k) values.push_back(plugin_.GetParameter(k));
    return values;
}

const std::vector<float>* Ctl_VST_Plugin::KeptValues(int32_t program) {
    if (program < 0) return nullptr;
    const std::vector<float>* kept = nullptr;
    const auto changed = changed_programs_.find(program);
    if (changed != changed_programs_.end())
        kept = &changed->second;
    else if (static_cast<std::size_t>(program) < loaded_programs_.size())
        kept = &loaded_programs_[static_cast<std::size_t>(program)];
    if (kept == nullptr || kept->empty() || kept->size() != static_cast<std::size_t>(std::max(plugin_.GetNumParams(), 0)))
        return nullptr;
    return kept;
}

void Ctl_VST_Plugin::PutValues(HostedVstPlugin& target, const std::vector<float>& values) {
    // A plug-in that keeps its programs has them already (nothing is set again); one that
    // loaded a preset of its own gets them back.
    for (std::size_t k = 0; k < values.size(); ++k) {
        const float value = values[k];
        if (std::isfinite(value) && target.GetParameter(static_cast<int>(k)) != value)
            target.SetParameter(static_cast<int>(k), value);
    }
}

void Ctl_VST_Plugin::SelectProgram(int32_t program) {
    const HostedVstPlugin::state_call hold(plugin_);
    plugin_.SetProgram(program);
    if (!plugin_.IsLoaded() || plugin_.GetProgram() != program) return;
    if (PutsValuesBack(program))
        if (const std::vector<float>* kept = KeptValues(program)) PutValues(plugin_, *kept);
    if (reloads_presets_) PutNameBack(program);
}

void Ctl_VST_Plugin::PutNameBack(int32_t program) {
    const std::u16string name = plugin_.GetStoredProgramName(program);
    if (!name.empty() && plugin_.GetProgram() == program && GetCurrentProgramName() != name)
        plugin_.SetProgramName(name);
}

void Ctl_VST_Plugin::KeepEditedProgram() {
    if (!plugin_.IsLoaded()) return;
    const HostedVstPlugin::state_call hold(plugin_);
    const int32_t program = plugin_.GetProgram();
    if (program < 0 || program >= std::max(plugin_.GetNumPrograms(), 1)) return;
    if (plugin_.ProgramsAreChunks()) {
        // The values a chunk program was given, with the edit: what it holds at its next
        // selection, whether or not the plug-in was seen to load presets of its own (one that
        // does, amsynth, would lose the edit there).
        const auto index = static_cast<std::size_t>(program);
        if (loaded_programs_.size() <= index) loaded_programs_.resize(index + 1);
        loaded_programs_[index] = CurrentValues();
        edited_programs_.insert(program);
    } else {
        changed_programs_[program] = CurrentValues();
    }
    KeptValuesChanged();
}

void Ctl_VST_Plugin::KeepEditedValue(int32_t index, float) {
    if (!plugin_.IsLoaded()) return;
    const HostedVstPlugin::state_call hold(plugin_);
    if (plugin_.ProgramsAreChunks()) {
        KeepEditedProgram();
        return;
    }
    const auto it = changed_programs_.find(plugin_.GetProgram());
    // The first edit of a program takes all its values; later ones the value the plug-in took.
    if (it == changed_programs_.end() || index < 0 || static_cast<std::size_t>(index) >= it->second.size()) {
        KeepEditedProgram();
    } else {
        it->second[static_cast<std::size_t>(index)] = plugin_.GetParameter(index);
        KeptValuesChanged();
    }
}

void Ctl_VST_Plugin::BeforeLeavingProgram() {
    if (!plugin_.IsLoaded()) return;
    const HostedVstPlugin::state_call hold(plugin_);
    if (automated_.exchange(false, std::memory_order_relaxed) ||
        (!plugin_.ProgramsAreChunks() && changed_programs_.contains(plugin_.GetProgram())))
        KeepEditedProgram();
}

void Ctl_VST_Plugin::PublishKeptValues() {
    if (published_version_ == kept_version_) return;
    published_version_ = kept_version_;
    auto snapshot = std::make_unique<hosted_program_values>();
    snapshot->parameter_count = std::max(plugin_.GetNumParams(), 0);
    // A plug-in that loads its own preset at every program change gets values back, and any
    // plug-in those of the programs edited in this session.
    if (plugin_.IsLoaded()) {
        const int32_t programs = std::max(plugin_.GetNumPrograms(), 1);
        snapshot->first.assign(static_cast<std::size_t>(programs), -1);
        for (int32_t p = 0; p < programs; ++p) {
            const std::vector<float>* kept = PutsValuesBack(p) ? KeptValues(p) : nullptr;
            if (kept == nullptr || !std::all_of(kept->begin(), kept->end(), [](float v) { return std::isfinite(v); }))
                continue;
            snapshot->first[static_cast<std::size_t>(p)] = static_cast<int32_t>(snapshot->values.size());
            snapshot->values.insert(snapshot->values.end(), kept->begin(), kept->end());
        }
    }
    kept_for_audio_.Publish(std::move(snapshot));
}

void Ctl_VST_Plugin::FollowMidiProgram() {
    const HostedVstPlugin::state_call hold(plugin_);
    int32_t program = -1;
    uint64_t generation = 0;
    if (!kept_for_audio_.TakeMidiProgram(program, generation) || !plugin_.IsLoaded()) return;
    // The values the audio side put back were older than those kept now: these go back.
    const bool stale = generation != kept_for_audio_.NewestGeneration() || published_version_ != kept_version_;
    if (stale && PutsValuesBack(program) && plugin_.GetProgram() == program)
        if (const std::vector<float>* kept = KeptValues(program)) PutValues(plugin_, *kept);
    // Its name too, which only this side can give back.
    if (reloads_presets_) PutNameBack(program);
    FollowSelectedProgram();
}

// ---- Session state ----

bool Ctl_VST_Plugin::CaptureSessionState(hosted_state_section::plugin_state& out, bool preset) {
    if (!plugin_.IsLoaded()) return false;
    const HostedVstPlugin::state_call hold(plugin_);
    out = hosted_state_section::plugin_state{};
    out.file_name = file_name_;
    out.unique_id = plugin_.GetUniqueId();
    out.program = plugin_.GetProgram();
    // The names the wrapper keeps (reading them from the plug-in would switch its programs),
    // where they differ from those the project loaded with.
    const int32_t programs = plugin_.GetNumStoredProgramNames();
    for (int32_t i = 0; i < programs; ++i) {
        const std::u16string name = plugin_.GetStoredProgramName(i);
        if (static_cast<std::size_t>(i) >= loaded_program_names_.size() ||
            name != loaded_program_names_[static_cast<std::size_t>(i)])
            out.program_names.emplace_back(i, name);
    }
    out.chunk_state = plugin_.ProgramsAreChunks();
    if (out.chunk_state) {
        out.preset_chunk = preset;
        void* data = nullptr;
        const int size = plugin_.GetChunk(&data, preset);
        if (size > 0 && data != nullptr)
            out.chunk.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
        // A plug-in that loads its own preset at every program change gets the values kept
        // for its other programs back at their selection; its chunk holds the current one.
        for (int32_t p = 0; p < std::max(plugin_.GetNumPrograms(), 1); ++p)
            if (p != out.program && PutsValuesBack(p))
                if (const std::vector<float>* kept = KeptValues(p)) out.program_values.emplace_back(p, *kept);
    } else {
        out.values = CurrentValues();
        if (automated_.exchange(false, std::memory_order_relaxed) || changed_programs_.contains(out.program)) {
            changed_programs_[out.program] = out.values;
            KeptValuesChanged();
        }
        for (const auto& [program, values] : changed_programs_)
            if (program != out.program && values.size() == out.values.size())
                out.program_values.emplace_back(program, values);
    }
    for (const parameter_vst* p : parameters_) out.controllers.push_back(p != nullptr ? p->GetControllerId() : -1);
    return true;
}

Ctl_VST_Plugin::session_restore Ctl_VST_Plugin::RestoreSessionState(const hosted_state_section::plugin_state& state,
                                                                    const std::vector<uint8_t>& record,
                                                                    const std::vector<uint8_t>& programs_record) {
    const HostedVstPlugin::state_call hold(plugin_);
    if (!plugin_.IsLoaded()) {
        kept_session_record_ = record;
        kept_programs_record_ = programs_record;
        return session_restore::kept;
    }
    kept_session_record_.clear();
    kept_programs_record_.clear();
    if (state.unique_id != plugin_.GetUniqueId()) return session_restore::other_plugin;
    const bool fits = state.chunk_state == plugin_.ProgramsAreChunks() &&
                      (state.chunk_state || state.values.size() == static_cast<std::size_t>(std::max(plugin_.GetNumParams(), 0)));

    // Names first: a rename selects its program. Then the program, and last the state, which
    // a program change of a plug-in that loads presets would otherwise overwrite.
    const int32_t programs = plugin_.GetNumPrograms();
    for (const auto& [i, name] : state.program_names) {
        if (i < 0 || i >= programs || name == plugin_.GetStoredProgramName(i)) continue;
        plugin_.SetProgram(i);
        plugin_.SetProgramName(name);
    }
    const int32_t program =
        state.program >= 0 && state.program < std::max(programs, 1) ? state.program : plugin_.GetProgram();
    // A value that is no number never reaches the plug-in; the others are kept in range.
    auto put_values = [this](const std::vector<float>& values) {
        for (std::size_t k = 0; k < values.size(); ++k)
            if (std::isfinite(values[k])) plugin_.SetParameter(static_cast<int>(k), std::clamp(values[k], 0.0f, 1.0f));
    };
    // The state replaces this session's changes; the programs it restores count as changed,
    // so that the next state keeps them too.
    changed_programs_.clear();
    edited_programs_.clear();
    KeptValuesChanged();
    if (fits && !state.chunk_state) {
        for (const auto& [other, values] : state.program_values) {
            if (other < 0 || other >= programs || other == program || values.size() != state.values.size()) continue;
            plugin_.SetProgram(other);
            if (plugin_.GetProgram() != other) continue;
            put_values(values);
            KeepEditedProgram();
        }
    }
    // Values kept with a chunk: those of the other programs of a plug-in that loads its own
    // preset at every program change, put back at their selection.
    const auto parameter_count = static_cast<std::size_t>(std::max(plugin_.GetNumParams(), 0));
    if (fits && state.chunk_state && !state.program_values.empty()) {
        reloads_presets_ = true;
        for (const auto& [other, values] : state.program_values) {
            if (other < 0 || other >= std::max(programs, 1) || other == program || values.size() != parameter_count ||
                !std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); }))
                continue;
            if (loaded_programs_.size() <= static_cast<std::size_t>(other)) loaded_programs_.resize(static_cast<std::size_t>(other) + 1);
            loaded_programs_[static_cast<std::size_t>(other)] = values;
        }
    }
    plugin_.SetProgram(program);
    if (fits && state.chunk_state && !state.chunk.empty()) {
        plugin_.SetChunk(state.chunk.data(), static_cast<int>(state.chunk.size()), state.preset_chunk);
        // What the chunk gave the current program is what it holds at its next selection,
        // also where the plug-in loads its own preset at every program change.
        if (plugin_.GetProgram() == program) {
            const std::vector<float> given = CurrentValues();
            KeepFileValues();
            SelectAgainKeeping(program, given);
        }
    } else if (fits && !state.chunk_state) {
        put_values(state.values);
        KeepEditedProgram();
    }
    for (std::size_t i = 0; i < parameters_.size(); ++i)
        if (parameter_vst* p = parameters_[i]) p->SetControllerId(i < state.controllers.size() ? state.controllers[i] : -1);
    ControllersChanged();
    PublishKeptValues();
    SyncVoiceInstances();

    // Open panels follow: program, names, every parameter's value and controller.
    OnProgramChanged();
    ResendParameter(VstHostParameter::kProgramNamesList);
    for (const parameter_vst* p : parameters_) {
        if (p == nullptr) continue;
        const int32_t id = p->GetControllerId();
        TellClients(p->GetIndex(), FT_AUTOMATION, &id, sizeof id);
    }
    return fits ? session_restore::restored : session_restore::does_not_fit;
}
