#include "modulepanels/Ctl_Soundfont_base.h"

#include <algorithm>

#include "document/AskForFile.h"
#include "document/IPlug.h"
#include "document/module_panel_rect.h"
#include "engine/BuildMasterScope.h"
#include "engine/TlAudioMaster.h"
#include "modulepanels/tty_font_scope.h"
#include "modules/signal/ug_osc_sf.h"
#include "modules/signal/ug_sample_player2.h"
#include "panel/CVisualOb.h"
#include "panel/IContextMenuBuilder.h"
#include "panel/fit_readout_text.h"
#include "params/CPatchManager.h"
#include "params/PatchParameter_base.h"
#include "params/parameter_field_bytes.h"
#include "platform/File.h"
#include "platform/MessageBox.h"
#include "platform/Path.h"
#include "platform/conversion.h"
#include "platform/PluginFolders.h"
#include "platform/Text.h"
#include "platform/archive/CArchive.h"
#include "platform/gfx/Canvas.h"
#include "platform/window/PopupMenu.h"
#include "platform/window/Screen.h"
#include "platform/window/Window.h"

TL_IMPLEMENT_SERIAL(Ctl_Soundfont_base, CControl, 1, false)
TL_IMPLEMENT_SERIAL(Ctl_SamplePlay2, Ctl_Soundfont_base, 1, false)
TL_IMPLEMENT_SERIAL(Cosc_sf, Ctl_Soundfont_base, 1, false)

namespace {

constexpr const char16_t* kFileNamePin = u"File Name";

Ctl_Soundfont_base::file_opener g_default_opener = nullptr;

// A decimal integer at the start of `text` (leading blanks skipped); 0 when there is none.
int32_t ReadInt(std::u16string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == u' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    int32_t v = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9' && v < 100000; ++i)
        v = v * 10 + (text[i] - u'0');
    return negative ? -v : v;
}

}  // namespace

Ctl_Soundfont_base::Ctl_Soundfont_base() : self_drawing_panel(static_cast<CDocOb*>(this), this, false) {
    SetDatatype(kDatatypeText);
}

Ctl_Soundfont_base::Ctl_Soundfont_base(Module_Info* type)
    : CControl(type), self_drawing_panel(static_cast<CDocOb*>(this), this, false) {
    SetDatatype(kDatatypeText);
}

void Ctl_Soundfont_base::Serialize(CArchive& ar) {
    CUG::Serialize(ar);
    SerializePanelViewRect(ar, *this, 111000);
}

PatchParameter_base* Ctl_Soundfont_base::FileNameParameter() {
    IPlug* plug = FindPlugByName(kFileNamePin);
    CPatchManager* manager = plug != nullptr ? GetPatchManager() : nullptr;
    if (manager == nullptr || !plug->IsParameter()) return nullptr;
    return manager->FindParameter(this, plug->GetParameterId());
}

void Ctl_Soundfont_base::GetValueText(std::u16string& out, int32_t) {
    // The value is kept per program by the "File Name" parameter, which a state chunk, a
    // program change or the host sets behind the plug's back; the plug's own text stands in
    // while the module has no parameter (outside a container).
    if (PatchParameter_base* parameter = FileNameParameter()) {
        out = parameter->GetValueText();
        return;
    }
    out = PlugValueText(kFileNamePin, value_fallback_);
}

void Ctl_Soundfont_base::SetValueFromText(int32_t, const std::u16string& text) {
    // The stores below reach the parameter, whose watch would load the bank as well; the one
    // load (and, for a refused file, the one message) comes from NotifyValueChanged.
    const bool was = writing_;
    writing_ = true;
    if (IPlug* plug = FindPlugByName(kFileNamePin))
        plug->StoreValue(text);
    else
        value_fallback_ = text;
    // The plug hands its text to the parameter only when the text changes; after a loaded
    // state the two may differ, so the parameter is written here too.
    if (PatchParameter_base* parameter = FileNameParameter(); parameter != nullptr && parameter->GetValueText() != text) {
        const std::vector<uint8_t> bytes = parameter_field_bytes::bytes_of(text);
        parameter->SetField(FT_VALUE, bytes.data(), static_cast<int32_t>(bytes.size()), 0, -1);
    }
    writing_ = was;
    NotifyValueChanged(true);
}

namespace {

// The settings text WriteSettings writes: ",%3d %3d %1d" for each channel, then a comma.
constexpr std::size_t kWrittenSettingsSize = CSoundFont::kChannels * 10 + 1;

bool IsWrittenSettings(std::u16string_view s) {
    if (s.size() != kWrittenSettingsSize || s.back() != u',') return false;
    const auto digit_or_blank = [](char16_t c) { return c == u' ' || (c >= u'0' && c <= u'9'); };
    for (std::size_t at = 0; at + 1 < s.size(); at += 10) {
        const std::u16string_view entry = s.substr(at, 10);
        if (entry[0] != u',' || entry[4] != u' ' || entry[8] != u' ') return false;
        for (const std::size_t i : {1, 2, 3, 5, 6, 7, 9})
            if (!digit_or_blank(entry[i])) return false;
    }
    return true;
}

bool IsSettingsCharacter(char16_t c) {
    return c == u',' || c == u' ' || c == u'+' || c == u'-' || (c >= u'0' && c <= u'9');
}

}  // namespace

void Ctl_Soundfont_base::SplitValue(const std::u16string& value, std::u16string& file, std::u16string& settings,
                                    const file_exists& exists) {
    // A file name may hold commas: the settings are found at the value's end. The written form
    // is recognised whole, so that any name before it stays whole; a shorter or older settings
    // text starts at a comma after which only numbers, blanks and commas follow.
    std::size_t split = value.size();
    if (value.size() > kWrittenSettingsSize &&
        IsWrittenSettings(std::u16string_view(value).substr(value.size() - kWrittenSettingsSize))) {
        split = value.size() - kWrittenSettingsSize;
    } else {
        // The commas that may start settings, the last first.
        std::vector<std::size_t> commas;
        for (std::size_t i = value.size(); i-- > 1 && IsSettingsCharacter(value[i]);)
            if (value[i] == u',') commas.push_back(i);
        if (!commas.empty()) {
            // Ambiguous: the longest name that names a file wins, the whole value first.
            bool found = false;
            if (exists) {
                if (exists(value)) {
                    found = true;
                } else {
                    for (const std::size_t at : commas)
                        if (exists(value.substr(0, at))) {
                            split = at;
                            found = true;
                            break;
                        }
                }
            }
            if (!found) split = commas.back();
        }
    }
    file = value.substr(0, split);
    settings = value.substr(split);
}

std::u16string Ctl_Soundfont_base::CompletedName(const std::u16string& name) {
    if (name.empty() || !LowerCaseFileExtension(platform::file_name_of(name)).empty()) return name;
    return name + u".sf2";
}

std::unique_ptr<platform::File> Ctl_Soundfont_base::OpenBankFile(const std::u16string& name, file_opener open) {
    if (open == nullptr) open = g_default_opener;
    if (open != nullptr) return open(name);
    // A file of the very name first (a bank chosen in the file dialog is taken as it is,
    // whatever its name), on disk: the plug-in's folder for a relative name.
    if (!name.empty() && LowerCaseFileExtension(platform::file_name_of(name)).empty()) {
        const std::u16string exact = platform::is_absolute(name)
                                         ? name
                                         : platform::join(GetPluginDataFolder(), platform::with_slashes(name));
        if (std::unique_ptr<platform::File> f = OpenDataFileOnDisk(exact, u"")) return f;
    }
    TlAudioMaster* master = BuildMasterScope::Current();
    audio_master_host* host = master != nullptr ? master->Host() : nullptr;
    return host != nullptr ? host->OpenModuleDataFile(name, u"sf2") : OpenDataFileOnDisk(name, u"sf2");
}

void Ctl_Soundfont_base::SplitOwnValue(const std::u16string& value, std::u16string& file, std::u16string& settings,
                                       file_opener open) {
    SplitValue(value, file, settings, [this, open](const std::u16string& name) {
        return (!loaded_name_.empty() && name == loaded_name_) || OpenBankFile(name, open) != nullptr;
    });
}

void Ctl_Soundfont_base::ParseSettings(const std::u16string& s,
                                       channel_setting (&out)[CSoundFont::kChannels]) {
    if (s.size() <= 127) {
        for (channel_setting& c : out) c = channel_setting{};
        out[9].bank = 128;
        return;
    }
    std::size_t at = 0;  // the leading comma of the entry
    bool on = true;
    for (channel_setting& c : out) {
        if (at >= s.size()) {
            c = channel_setting{0, 0, on};
            continue;
        }
        const std::size_t next = s.find(u',', at + 1);
        const std::u16string_view entry =
            std::u16string_view(s).substr(at + 1, (next == std::u16string::npos ? s.size() : next) - at - 1);
        c.bank = std::clamp(ReadInt(entry.substr(0, std::min<std::size_t>(3, entry.size()))), 0, 128);
        c.program = entry.size() > 4 ? std::clamp(ReadInt(entry.substr(4, 3)), 0, 127) : 0;
        if (entry.size() >= 9) on = entry[8] != u'0';
        c.on = on;
        at = next == std::u16string::npos ? s.size() : next;
    }
}

void Ctl_Soundfont_base::ApplySettings(CSoundFont& bank, const std::u16string& settings) {
    ParseSettings(settings, channels_);
    const int32_t last = MultiChannel() ? CSoundFont::kChannels : 1;
    for (int32_t c = 0; c < last; ++c) {
        bank.SetChannelBank(c, channels_[c].bank);
        bank.SetChannelProgram(c, channels_[c].program);
        bank.SetChannelEnabled(c, channels_[c].on);
    }
    if (settings.size() <= 127) bank.SetChannelBank(9, 128);
    for (int32_t c = 0; c < CSoundFont::kChannels; ++c)
        holder_.SetChannelPreset(c, bank.Channel(c).bank, bank.Channel(c).program, bank.Channel(c).enabled != 0);
}

void Ctl_Soundfont_base::LoadFromValue(file_opener open) {
    std::u16string value, file, settings;
    GetValueText(value, -1);
    SplitOwnValue(value, file, settings, open);
    if (file.empty()) {
        // No file (a state saved after "Unload Soundfont"): nothing plays.
        if (holder_.Newest() != nullptr || !loaded_name_.empty()) Unload();
        return;
    }
    if (file == loaded_name_) {
        // The same bank: only changed settings are applied.
        if (settings == settings_cache_ || holder_.Newest() == nullptr) return;
        settings_cache_ = settings;
        ParseSettings(settings, channels_);
        SendChannelPreset(-1);
        UpdatePlugs();
        Repaint();
        return;
    }
    // A bank chosen through [LOAD] was read already (see LoadChosen).
    std::unique_ptr<CSoundFont> bank = file == chosen_name_ ? std::move(chosen_bank_) : nullptr;
    if (bank == nullptr) bank = ReadBank(file, open);
    if (bank == nullptr) {
        // The panel shows "NOT LOADED"; the module plays nothing.
        if (holder_.Newest() != nullptr) {
            holder_.Publish(nullptr);
            PostRequest(ug_sample_player2::kNewBank, -1);
        }
        loaded_name_.clear();
        Repaint();
        return;
    }
    if (settings.size() <= 127) {
        // No choice of the panel's yet: the current channel plays what the "Bank" and
        // "Patch" plugs say (a program the bank can play), and the panel shows that.
        StartingSettings(bank.get(), channels_);
        ApplySettings(*bank, SettingsText());
        settings_cache_ = settings;
        // The plugs, which the module reads when it starts, follow a program moved to one
        // the bank plays (nothing is written when they say what plays).
        UpdatePlugs();
    } else {
        ApplySettings(*bank, settings);
        settings_cache_ = settings;
        // The panel's choice plays: the plugs, which the module reads when it starts, follow.
        UpdatePlugs();
    }
    loaded_name_ = file;
    holder_.Publish(std::move(bank));
    // Only after the bank is complete and published.
    PostRequest(ug_sample_player2::kNewBank, -1);
    Repaint();
}

std::unique_ptr<CSoundFont> Ctl_Soundfont_base::ReadBank(const std::u16string& file, file_opener open) {
    std::unique_ptr<platform::File> f = OpenBankFile(file, open);
    auto bank = std::make_unique<CSoundFont>();
    if (f && !bank->Load(*f)) return bank;
    // The reason follows the name, so a bank that is there but cannot be played says why; a
    // name without an extension was looked for with "sf2" added, which the message says.
    const std::string reason = CSoundFont::Message(f ? bank->LastError() : CSoundFont::load_result::cant_open);
    std::u16string where;
    if (!f) {
        const std::u16string completed = CompletedName(file);
        if (completed != file) where = u" (looked for as " + completed + u")";
        where += DataFileSearchText(file);
    }
    platform::message_box(GetTitle() + u": Can't load file: " + file + u". " + platform::utf8_to_utf16(reason) + where,
                          platform::MB_ICONINFORMATION);
    return nullptr;
}

void Ctl_Soundfont_base::LoadChosen(const std::u16string& chosen, file_opener open) {
    if (chosen.empty()) return;
    // The chosen file is read before it becomes the value: one that is refused leaves the
    // bank that plays, its channels' choices and the value (what the state keeps) as they are.
    if (chosen != loaded_name_) {
        std::unique_ptr<CSoundFont> bank = ReadBank(chosen, open);
        if (bank == nullptr) return;
        chosen_name_ = chosen;
        chosen_bank_ = std::move(bank);
    }
    // The chosen name becomes the value with the settings the bank then starts from, so that
    // the state keeps what the panel shows and plays (the current channel on the "Bank" and
    // "Patch" plugs' choice).
    channel_setting start[CSoundFont::kChannels];
    StartingSettings(chosen_bank_ != nullptr ? chosen_bank_.get() : holder_.Newest(), start);
    const std::u16string value = chosen + SettingsText(start);
    SetValueFromText(-1, value);
    chosen_bank_.reset();
    chosen_name_.clear();
}

void Ctl_Soundfont_base::Unload() {
    holder_.Publish(nullptr);
    loaded_name_.clear();
    settings_cache_.clear();
    PostRequest(ug_sample_player2::kNewBank, -1);
    Repaint();
}

void Ctl_Soundfont_base::UpdatePlugs() {
    const channel_setting& c = channels_[current_channel_];
    const bool was = writing_;
    writing_ = true;
    if (IPlug* plug = FindPlugByName(u"Bank"); plug != nullptr && ReadInt(plug->GetValueText()) != c.bank)
        plug->SetValue(platform::uformat("%d", c.bank));
    if (IPlug* plug = FindPlugByName(u"Patch"); plug != nullptr && ReadInt(plug->GetValueText()) != c.program)
        plug->SetValue(platform::uformat("%d", c.program));
    writing_ = was;
}

void Ctl_Soundfont_base::AttachToDocument(bool loading) {
    CControl::AttachToDocument(loading);
    // A project may name the bank on the plug alone (its parameter, made at load, starts
    // empty): the programs that hold no value of their own start from the plug's text.
    if (PatchParameter_base* parameter = FileNameParameter()) {
        const std::u16string text = PlugValueText(kFileNamePin, value_fallback_);
        if (!text.empty()) {
            const std::vector<uint8_t> bytes = parameter_field_bytes::bytes_of(text);
            const bool was = writing_;
            writing_ = true;
            for (int32_t p = 0; p < parameter->GetProgramCount(); ++p)
                if (parameter->GetFieldSize(FT_VALUE, 0, p) == 0)
                    parameter->SetValueForProgram(p, bytes.data(), static_cast<int32_t>(bytes.size()));
            writing_ = was;
        }
    }
    // The value stored for the "File Name" plug may change behind the panel's back (a state
    // chunk the host loads): the bank, its settings and the panel follow it.
    file_watch_.Watch(GetPatchManager(), [this](int32_t handle) {
        IPlug* plug = FindPlugByName(kFileNamePin);
        CPatchManager* manager = GetPatchManager();
        if (writing_ || plug == nullptr || manager == nullptr || !plug->IsParameter()) return;
        PatchParameter_base* parameter = manager->FindParameter(this, plug->GetParameterId());
        if (parameter == nullptr || parameter->GetHandle() != handle) return;
        // Before the engine is built the bank is not loaded yet (the project's embedded files
        // are reached while it is built): the value is read then.
        if (GetDspObject() == nullptr && holder_.Newest() == nullptr && loaded_name_.empty()) return;
        NotifyValueChanged(false);
    });
}

ug_base* Ctl_Soundfont_base::CreateDspObject() {
    holder_.ForgetPlaying();
    ug_base* dsp = CUG::CreateDspObject();
    if (auto* player = dynamic_cast<ug_sample_player2*>(dsp)) player->SetBankHolder(&holder_);
    if (auto* osc = dynamic_cast<ug_osc_sf*>(dsp)) osc->SetBankHolder(&holder_);
    LoadFromValue();
    return dsp;
}

// ---- Panel ----

namespace {

// Row tops of the menus: channel, bank, program.
constexpr int32_t kRowY[] = {3, 15, 27};
// Where the rows' menu triangles start.
constexpr int kSoundfontTriangleLeft = 92;

}  // namespace

void Ctl_Soundfont_base::GetDrawAreaDefaultSize(int& width, int& height) {
    DocRect place;
    GetViewRect(place, kViewKindPanel);
    width = std::max(100, place.right - place.left);
    height = 56;
}

void Ctl_Soundfont_base::SetDefaultOpener(file_opener open) {
    g_default_opener = open;
}

void Ctl_Soundfont_base::NotifyValueChanged(bool flag) {
    CControl::NotifyValueChanged(flag);
    if (!writing_) LoadFromValue();
}

std::u16string Ctl_Soundfont_base::SettingsText(const channel_setting (&channels)[CSoundFont::kChannels]) {
    std::u16string text;
    for (const channel_setting& c : channels)
        text += platform::uformat(",%3d %3d %1d", c.bank, c.program, c.on ? 1 : 0);
    return text + u",";
}

void Ctl_Soundfont_base::StartingSettings(const CSoundFont* bank, channel_setting (&out)[CSoundFont::kChannels]) {
    ParseSettings(u"", out);
    channel_setting& c = out[current_channel_];
    if (IPlug* plug = FindPlugByName(u"Bank")) c.bank = std::clamp(ReadInt(plug->GetValueText()), 0, 128);
    if (IPlug* plug = FindPlugByName(u"Patch")) c.program = std::clamp(ReadInt(plug->GetValueText()), 0, 127);
    if (bank == nullptr) return;
    // A channel whose program the bank lacks (or cannot play) starts at its bank's first
    // playable program, as a choice of that bank from the menu does. The panel's own channel,
    // whose bank may have none at all (a drum player given a bank without drums), takes the
    // first bank that has one; the others keep their bank (channel 10 its drums).
    for (int32_t ch = 0; ch < CSoundFont::kChannels; ++ch) {
        channel_setting& entry = out[ch];
        if (bank->ClassifyPreset(entry.bank, entry.program) == 0) continue;
        int32_t first = FirstPlayableProgram(*bank, entry.bank);
        for (int32_t b = 0; first < 0 && ch == current_channel_ && b <= 128; ++b) {
            first = FirstPlayableProgram(*bank, b);
            if (first >= 0) entry.bank = b;
        }
        if (first >= 0) entry.program = first;
    }
}

void Ctl_Soundfont_base::WriteSettings() {
    settings_cache_ = SettingsText();
    std::u16string value, file, settings;
    GetValueText(value, -1);
    SplitOwnValue(value, file, settings);
    if (file.empty()) return;
    // The cache already holds these settings, so storing them applies nothing again.
    writing_ = true;
    SetValueFromText(-1, file + settings_cache_);
    writing_ = false;
}

void Ctl_Soundfont_base::SendChannelPreset(int32_t channel) {
    const int32_t first = channel < 0 ? 0 : channel & 15;
    const int32_t last = channel < 0 ? CSoundFont::kChannels - 1 : channel & 15;
    for (int32_t k = first; k <= last; ++k) {
        const channel_setting& c = channels_[k];
        holder_.SetChannelPreset(k, c.bank, c.program, c.on);
    }
    if (GetDspObject() != nullptr) {
        PostRequest(ug_sample_player2::kChannelPresetsChanged, channel < 0 ? -1 : first);
        return;
    }
    // No module plays the bank: it is this thread's alone.
    if (auto* bank = const_cast<CSoundFont*>(holder_.Newest())) {
        for (int32_t k = first; k <= last; ++k) {
            const channel_setting& c = channels_[k];
            bank->SetChannelBank(k, c.bank);
            bank->SetChannelProgram(k, c.program);
            bank->SetChannelEnabled(k, c.on);
        }
    }
}

void Ctl_Soundfont_base::PostRequest(int32_t type, int32_t channel) {
    // Without voices nothing would apply the request: the panel's table stands as it is.
    if (GetDspObject() == nullptr) return;
    PostToDspClones(type, soundfont_bank_holder::RequestArgument(holder_.NextRequest(), channel));
}

bool Ctl_Soundfont_base::FollowPlaying() {
    // Until the voices have applied the panel's last request, what they publish may be what
    // that request replaces.
    if (GetDspObject() == nullptr || holder_.Newest() == nullptr || !holder_.PlayingIsCurrent()) return false;
    dsp_status_ = holder_.PlayingStatus();
    const channel_setting before = channels_[current_channel_];
    bool changed = false;
    for (int32_t c = 0; c < CSoundFont::kChannels; ++c) {
        const int32_t bank = holder_.PlayingBank(c);
        const int32_t program = holder_.PlayingProgram(c);
        // A channel with nothing selected yet keeps the panel's entry; on flags are the panel's.
        if (bank < 0 || bank > 128 || program < 0 || program > 127) continue;
        if (channels_[c].bank == bank && channels_[c].program == program) continue;
        channels_[c].bank = bank;
        channels_[c].program = program;
        changed = true;
    }
    if (!changed) return false;
    const channel_setting& now = channels_[current_channel_];
    if (now.bank != before.bank || now.program != before.program) UpdatePlugs();
    // The state keeps what plays.
    WriteSettings();
    return true;
}

void Ctl_Soundfont_base::Refresh() {
    if (GetDspObject() == nullptr) return;
    FollowPlaying();
    Repaint();
}

int32_t Ctl_Soundfont_base::FirstPlayableProgram(const CSoundFont& sf, int32_t bank) {
    for (int32_t p = 0; p < 128; ++p)
        if (sf.ClassifyPreset(bank, p) == 0) return p;
    return -1;
}

void Ctl_Soundfont_base::OnMenuCommand(int32_t x, int32_t id) {
    if (id == kUnloadCommand) {
        writing_ = true;
        SetValueFromText(-1, u"");
        writing_ = false;
        Unload();
        return;
    }
    const int32_t v = id - kFirstChoice;
    if (v < 0 || v > 128) {
        CUG::OnMenuCommand(x, id);
        return;
    }
    // A touch acts on what plays, never on a preset the music has changed since.
    FollowPlaying();
    channel_setting& c = channels_[current_channel_];
    switch (pending_menu_) {
        case kChannelMenu:
            if (v < CSoundFont::kChannels && MultiChannel()) {
                current_channel_ = v;
                holder_.SetCurrentChannel(v);
            }
            break;
        case kBankMenu:
            if (c.bank != v) {
                c.bank = v;
                // A bank without a playable preset at this program moves to its first one.
                const CSoundFont* sf = holder_.Newest();
                if (sf != nullptr && sf->ClassifyPreset(c.bank, c.program) != 0) {
                    const int32_t first = FirstPlayableProgram(*sf, c.bank);
                    if (first >= 0) c.program = first;
                }
                SendChannelPreset(current_channel_);
                WriteSettings();
                UpdatePlugs();
            }
            break;
        case kProgramMenu:
            if (v < 128 && c.program != v) {
                c.program = v;
                SendChannelPreset(current_channel_);
                WriteSettings();
                UpdatePlugs();
            }
            break;
        default:
            break;
    }
    Repaint();
}

void Ctl_Soundfont_base::PlugValueChanged(IPlug* plug) {
    CControl::PlugValueChanged(plug);
    if (plug == nullptr || writing_) return;
    const std::u16string name = plug->GetName();
    if (name != u"Bank" && name != u"Patch") return;
    pending_menu_ = name == u"Bank" ? kBankMenu : kProgramMenu;
    const int32_t v = ReadInt(plug->GetValueText());
    if (holder_.Newest() != nullptr && v >= 0 && v <= 128) OnMenuCommand(0, kFirstChoice + v);
}

std::u16string Ctl_Soundfont_base::PlugEnumList(const std::u16string& plug_name) const {
    const CSoundFont* sf = holder_.Newest();
    std::u16string value;
    const_cast<Ctl_Soundfont_base*>(this)->GetValueText(value, -1);
    if (sf == nullptr || value.empty()) return u"<none>";
    std::u16string list;
    if (plug_name == u"Bank") {
        for (int32_t b = 0; b <= 128; ++b) {
            if (sf->BankHasNoRamSample(b)) continue;
            if (!list.empty()) list += u',';
            list += platform::uformat("Bank %3d=%d", b, b);
        }
        return list.empty() ? u"Bank 0" : list;
    }
    const int32_t bank = channels_[current_channel_].bank;
    int32_t previous = -1;
    for (int32_t p = 0; p < 128; ++p) {
        if (sf->ClassifyPreset(bank, p) != 0) continue;
        if (!list.empty()) list += u',';
        const std::u16string name = platform::utf8_to_utf16(sf->GetPresetName(bank, p));
        if (p == previous + 1)
            list += platform::uformat("%3d - ", p + 1) + name;
        else
            list += platform::uformat("%3d - ", p + 1) + name + platform::uformat("=%d", p);
        previous = p;
    }
    return list.empty() ? u"<none>" : list;
}

std::vector<Ctl_Soundfont_base::menu_item> Ctl_Soundfont_base::MenuItems(int32_t menu) const {
    std::vector<menu_item> items;
    const CSoundFont* sf = holder_.Newest();
    if (sf == nullptr) return items;
    switch (menu) {
        case kChannelMenu:
            for (int32_t c = 0; c < CSoundFont::kChannels; ++c)
                items.push_back({kFirstChoice + c, platform::uformat("Chan %2d", c + 1)});
            break;
        case kBankMenu:
            for (int32_t b = 0; b <= 128; ++b)
                if (!sf->BankHasNoRamSample(b))
                    items.push_back({kFirstChoice + b, platform::uformat("Bank %3d", b)});
            break;
        case kProgramMenu: {
            const int32_t bank = channels_[current_channel_].bank;
            for (int32_t p = 0; p < 128; ++p)
                if (sf->ClassifyPreset(bank, p) == 0)
                    items.push_back(
                        {kFirstChoice + p, platform::uformat("%3d - ", p + 1) +
                                               platform::utf8_to_utf16(sf->GetPresetName(bank, p))});
            break;
        }
        default:
            break;
    }
    return items;
}

int32_t Ctl_Soundfont_base::ArrowAt(int32_t x, int32_t y) const {
    if (x < 91 || x >= 101) return -1;
    for (int32_t row = MultiChannel() ? kChannelMenu : kBankMenu; row <= kProgramMenu; ++row) {
        const int32_t top = kRowY[row];
        if (y >= top - 1 && y < top + 6) return row;
    }
    return -1;
}

int32_t Ctl_Soundfont_base::Click(int32_t x, int32_t y) {
    if (x >= 0 && x < 33 && y >= 44 && y < 55) {
        std::u16string value, file, settings;
        GetValueText(value, -1);
        SplitOwnValue(value, file, settings);
        // The choice arrives later (the dialog never holds the host's thread); the bank is a
        // document object and lives as long as the instance that answers.
        file_question question;
        question.open = true;
        question.extension = u"sf2";
        question.proposal = file;
        question.title = u"Load SoundFont";
        AskForFile(question, [this](const std::u16string& chosen) { LoadChosen(chosen); });
        return -1;
    }
    CSoundFont* sf = const_cast<CSoundFont*>(holder_.Newest());
    if (sf == nullptr) return -1;
    if (MultiChannel() && x >= 40 && x < 62 && y >= 0 && y < 12) {
        FollowPlaying();
        channel_setting& c = channels_[current_channel_];
        c.on = !c.on;
        SendChannelPreset(current_channel_);
        WriteSettings();
        Repaint();
        return -1;
    }
    const int32_t row = ArrowAt(x, y);
    if (row >= 0) pending_menu_ = row;
    return row;
}

std::vector<Ctl_Soundfont_base::panel_text> Ctl_Soundfont_base::PanelTexts() const {
    std::vector<panel_text> texts;
    const CSoundFont* sf = holder_.Newest();
    if (sf != nullptr) {
        const channel_setting& c = channels_[current_channel_];
        if (MultiChannel()) {
            texts.push_back({0, 0, platform::uformat("CH %2d", current_channel_ + 1), false});
            texts.push_back({40, 0, c.on ? u"[ON ]" : u"[OFF]", !c.on});
        }
        texts.push_back({0, 12, platform::uformat("BNK %3d", c.bank), false});
        std::u16string program = platform::uformat("%d - ", c.program + 1);
        switch (sf->ClassifyPreset(c.bank, c.program)) {
            case 0:
                program += platform::utf8_to_utf16(sf->GetPresetName(c.bank, c.program));
                break;
            case 1:
                program += u"EMPTY";
                break;
            default:
                program += u"ROM SAMPLE NA";
                break;
        }
        texts.push_back({0, 24, program, false});
        if (dsp_status_ != 0)
            texts.push_back({50, 12, dsp_status_ == 3 ? u"EMPTY PATCH" : u"ROM SAMPLE", false, true});
    } else {
        texts.push_back({0, 0, u"NOT LOADED", false});
    }
    texts.push_back({1, 44, u"[LOAD]", false});
    return texts;
}

void Ctl_Soundfont_base::AddDrawAreaMenuItems(CVisualOb* area, IContextMenuBuilder* builder, int, int) {
    if (holder_.Newest() != nullptr)
        builder->AddItem(area, kUnloadCommand, u"Unload Soundfont", 100, IContextMenuBuilder::kPlain);
}

void Ctl_Soundfont_base::OnDrawAreaLButtonUp(CVisualOb* area, std::uint32_t, int x, int y) {
    const int32_t row = Click(x, y);
    if (row < 0) return;
    auto* window = dynamic_cast<platform::window::Window*>(area);
    if (window == nullptr || window->GetScreen() == nullptr) return;
    platform::window::PopupMenu menu;
    for (const menu_item& item : MenuItems(row)) {
        const bool checked =
            (row == kChannelMenu && item.id - kFirstChoice == current_channel_) ||
            (row == kBankMenu && item.id - kFirstChoice == channels_[current_channel_].bank) ||
            (row == kProgramMenu && item.id - kFirstChoice == channels_[current_channel_].program);
        // Long lists run on in further columns.
        const bool column_break = menu.Count() > 0 && menu.Count() % 32 == 0;
        menu.AppendItem(item.id, item.text, checked, column_break);
    }
    if (menu.Count() == 0) return;
    const POINT at = area->ToScreen(96, kRowY[row]);
    window->GetScreen()->TrackPopupMenu(menu, at.x, at.y, *window);
}

void Ctl_Soundfont_base::OnDrawAreaCommand(CVisualOb*, int id) {
    OnMenuCommand(0, id);
}

void Ctl_Soundfont_base::PaintDrawArea(CVisualOb* area, platform::gfx::Canvas& dc) {
    using namespace platform::gfx;
    tty_font_scope font(area, dc);
    // A text on a row with a menu triangle stops short of it: a long preset name ends in an
    // ellipsis rather than running under the triangle.
    const bool loaded = holder_.Newest() != nullptr;
    const auto width_of = [&dc](std::u16string_view t) { return static_cast<int>(dc.GetTextExtent(t).cx); };
    for (const panel_text& t : PanelTexts()) {
        dc.SetTextColor(t.status    ? RGB(240, 0, 0)
                        : t.warning ? RGB(220, 80, 50)
                                    : static_cast<COLORREF>(font.Info().colour));
        const bool before_triangle = loaded && !t.status && t.y < kRowY[kProgramMenu] + 8;
        dc.TextOut(t.x, t.y, before_triangle ? fit_with_ellipsis(t.text, kSoundfontTriangleLeft - 2 - t.x, width_of) : t.text);
    }
    if (holder_.Newest() == nullptr) return;
    const auto colour = static_cast<COLORREF>(font.Info().colour);
    const COLORREF half = RGB((colour & 0xFF) / 2, ((colour >> 8) & 0xFF) / 2, ((colour >> 16) & 0xFF) / 2);
    const Pen old_pen = dc.SelectPen(Pen{PS_SOLID, 1, colour});
    const Brush old_brush = dc.SelectBrush(Brush::Solid(half));
    for (int32_t row = MultiChannel() ? kChannelMenu : kBankMenu; row <= kProgramMenu; ++row) {
        const int32_t y = kRowY[row];
        const POINT triangle[] = {{kSoundfontTriangleLeft, y}, {kSoundfontTriangleLeft + 8, y}, {kSoundfontTriangleLeft + 4, y + 4}};
        dc.Polygon(triangle);
    }
    dc.SelectBrush(old_brush);
    dc.SelectPen(old_pen);
}
