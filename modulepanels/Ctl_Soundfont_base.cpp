#include "modulepanels/Ctl_Soundfont_base.h"

#include <algorithm>

#include "document/IPlug.h"
#include "engine/BuildMasterScope.h"
#include "engine/TlAudioMaster.h"
#include "modules/signal/ug_osc_sf.h"
#include "modules/signal/ug_sample_player2.h"
#include "platform/File.h"
#include "platform/MessageBox.h"
#include "platform/PluginFolders.h"
#include "platform/Text.h"
#include "platform/archive/CArchive.h"

TL_IMPLEMENT_SERIAL(Ctl_Soundfont_base, CControl, 1, false)
TL_IMPLEMENT_SERIAL(Ctl_SamplePlay2, Ctl_Soundfont_base, 1, false)
TL_IMPLEMENT_SERIAL(Cosc_sf, Ctl_Soundfont_base, 1, false)

namespace {

constexpr const char16_t* kFileNamePin = u"File Name";

// A decimal integer at the start of `text` (leading blanks skipped); 0 when there is none.
int32_t ReadInt(std::u16string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == u' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    int32_t v = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9' && v < 100000; ++i) v = v * 10 + (text[i] - u'0');
    return negative ? -v : v;
}

}  // namespace

Ctl_Soundfont_base::Ctl_Soundfont_base() {
    SetDatatype(kDatatypeText);
}

Ctl_Soundfont_base::Ctl_Soundfont_base(Module_Info* type) : CControl(type) {
    SetDatatype(kDatatypeText);
}

void Ctl_Soundfont_base::Serialize(CArchive& ar) {
    CUG::Serialize(ar);
    if (ar.GetFileVersion() >= 111000) {
        DocRect r;
        ar.ReadRect(r);
        SetViewRect(view_kind::panel, r);
    }
}

void Ctl_Soundfont_base::GetValueText(std::u16string& out, int32_t) {
    out = PlugValueText(kFileNamePin, value_fallback_);
}

void Ctl_Soundfont_base::SetValueFromText(int32_t, const std::u16string& text) {
    if (IPlug* plug = FindPlugByName(kFileNamePin))
        plug->StoreValue(text);
    else
        value_fallback_ = text;
    NotifyValueChanged(true);
}

void Ctl_Soundfont_base::SplitValue(const std::u16string& value, std::u16string& file, std::u16string& settings) {
    const std::size_t comma = value.find(u',');
    if (comma != std::u16string::npos && comma > 0) {
        file = value.substr(0, comma);
        settings = value.substr(comma);
    } else {
        file = value;
        settings.clear();
    }
}

void Ctl_Soundfont_base::ParseSettings(const std::u16string& s, channel_setting (&out)[CSoundFont::kChannels]) {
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
        holder_.SetChannelPreset(c, bank.Channel(c).bank, bank.Channel(c).program);
}

void Ctl_Soundfont_base::LoadFromValue(file_opener open) {
    std::u16string value, file, settings;
    GetValueText(value, -1);
    SplitValue(value, file, settings);
    if (file.empty() || file == loaded_name_) return;
    std::unique_ptr<platform::File> f;
    if (open != nullptr) {
        f = open(file);
    } else {
        TlAudioMaster* master = BuildMasterScope::Current();
        audio_master_host* host = master != nullptr ? master->Host() : nullptr;
        f = host != nullptr ? host->OpenModuleDataFile(file, u"sf2") : OpenDataFileOnDisk(file, u"sf2");
    }
    auto bank = std::make_unique<CSoundFont>();
    if (!f || bank->Load(*f)) {
        // The reason follows the name, so a bank that is there but cannot be played says why.
        const std::string reason =
            CSoundFont::Message(f ? bank->LastError() : CSoundFont::load_result::cant_open);
        platform::message_box(
            GetTitle() + u": Can't load file: " + file + u". " + platform::utf8_to_utf16(reason),
            platform::MB_ICONINFORMATION);
        return;
    }
    ApplySettings(*bank, settings);
    loaded_name_ = file;
    holder_.Publish(std::move(bank));
    // Only after the bank is complete and published.
    PostToDspClones(ug_sample_player2::kNewBank, 0);
}

ug_base* Ctl_Soundfont_base::CreateDspObject() {
    ug_base* dsp = CUG::CreateDspObject();
    if (auto* player = dynamic_cast<ug_sample_player2*>(dsp)) player->SetBankHolder(&holder_);
    if (auto* osc = dynamic_cast<ug_osc_sf*>(dsp)) osc->SetBankHolder(&holder_);
    LoadFromValue();
    return dsp;
}
