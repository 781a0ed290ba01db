#pragma once
// Document objects of the SoundFont modules: Ctl_Soundfont_base loads the bank file named by
// the module's "File Name" value, keeps a bank, program and on switch per MIDI channel, and
// hands the loaded bank to the module's voices through its soundfont_bank_holder.
// Ctl_SamplePlay2 ("Soundfont Player") uses all 16 channels, Cosc_sf ("Soundfont Oscillator")
// channel 1 only.
//
// The value is the "File Name" text: the bank's file name, optionally followed by the
// settings, for each channel ",%3d %3d %1d" (bank, program, on), then a final comma. The file
// is opened where data files are found (the plug-in's folder, then the project's embedded
// files); a file that is missing or refused shows "<title>: Can't load file: <name>. <why>".
//
// The project record is the self-drawing control record: the module record, then (from file
// version 111000) the panel rectangle. The panel that draws the channel and preset menus is
// not part of these classes.
//
// Threads: GUI thread. A bank is loaded and given its channel settings before it is
// published; after that only the voices touch it (see soundfont_bank_holder).

#include <cstdint>
#include <memory>
#include <string>

#include "document/CControl.h"
#include "modules/signal/soundfont_bank_holder.h"

namespace platform {
class File;
}

class Ctl_Soundfont_base : public CControl {
    TL_DECLARE_SERIAL(Ctl_Soundfont_base)

public:
    static constexpr int32_t kDatatypeText = 1;
    struct channel_setting {
        int32_t program = 0;
        int32_t bank = 0;
        bool on = true;
    };

    Ctl_Soundfont_base();
    explicit Ctl_Soundfont_base(Module_Info* type);

    // ---- CDocOb / CUG ----
    void Serialize(CArchive& ar) override;
    ug_base* CreateDspObject() override;

    // ---- CControl value: the "File Name" text ----
    void SetValueFromText(int32_t voice, const std::u16string& text) override;
    void GetValueText(std::u16string& out, int32_t voice) override;
    using CControl::GetValueText;
    using CControl::SetValueFromText;

    virtual bool MultiChannel() const { return false; }

    // Splits a value into the file name and the settings (at the first comma after the first
    // character).
    static void SplitValue(const std::u16string& value, std::u16string& file, std::u16string& settings);
    // The 16 channel settings a settings text gives (a text of 127 characters or fewer: every
    // channel bank 0, program 0, on, and channel 10 on bank 128).
    static void ParseSettings(const std::u16string& settings, channel_setting (&out)[CSoundFont::kChannels]);

    // Loads the file the value names (when it is not the loaded one), applies the settings and
    // publishes the bank; tells the voices when a bank was replaced. `open` opens a data file
    // by name and default extension; null uses the build's host or the disk.
    using file_opener = std::unique_ptr<platform::File> (*)(const std::u16string& name);
    void LoadFromValue(file_opener open = nullptr);

    soundfont_bank_holder& BankHolder() { return holder_; }
    const std::u16string& LoadedFileName() const { return loaded_name_; }
    const channel_setting& ChannelSetting(int32_t channel) const { return channels_[channel & 15]; }

private:
    void ApplySettings(CSoundFont& bank, const std::u16string& settings);

    std::u16string value_fallback_;  // the value when the module has no "File Name" plug
    std::u16string loaded_name_;
    channel_setting channels_[CSoundFont::kChannels];
    soundfont_bank_holder holder_;
};

class Ctl_SamplePlay2 : public Ctl_Soundfont_base {
    TL_DECLARE_SERIAL(Ctl_SamplePlay2)

public:
    Ctl_SamplePlay2() = default;
    explicit Ctl_SamplePlay2(Module_Info* type) : Ctl_Soundfont_base(type) {}
    static CDocOb* Factory(Module_Info* type) { return new Ctl_SamplePlay2(type); }
    bool MultiChannel() const override { return true; }
};

class Cosc_sf : public Ctl_Soundfont_base {
    TL_DECLARE_SERIAL(Cosc_sf)

public:
    Cosc_sf() = default;
    explicit Cosc_sf(Module_Info* type) : Ctl_Soundfont_base(type) {}
    static CDocOb* Factory(Module_Info* type) { return new Cosc_sf(type); }
};
