#pragma once
// Document objects of the SoundFont modules: Ctl_Soundfont_base loads the bank file named by
// the module's "File Name" value, keeps a bank, program and on switch per MIDI channel, and
// hands the loaded bank to the module's voices through its soundfont_bank_holder.
// Ctl_SamplePlay2 ("Soundfont Player") uses all 16 channels, Cosc_sf ("Soundfont Oscillator")
// channel 1 only.
//
// The value is the "File Name" text: the bank's file name, optionally followed by the
// settings, for each channel ",%3d %3d %1d" (bank, program, on), then a final comma. The name
// may hold commas (see SplitValue). The file
// is opened where data files are found (the plug-in's folder, then the project's embedded
// files; "sf2" is added to a name without an extension); a file that is missing or refused
// shows "<title>: Can't load file: <name>. <why>" (with the name it was looked for as).
//
// The project record is the self-drawing control record: the module record, then (from file
// version 111000) the panel rectangle.
//
// Panel (100 x 56 pixels, as wide as the module's place on the panel when that is wider, in
// the skin's "tty" font): the channel (player only) with its [ON ]/[OFF] switch, the bank,
// the program with the preset's name, "NOT LOADED" without a bank, and [LOAD], which asks the
// file dialog for a bank (SoundFont files; the choice is loaded when the user confirms it, and
// stored in the value with the channels' settings it starts from; a
// chosen file that is no playable bank is refused with the message, and the bank that played
// goes on playing with its choices, the value still naming it).
// The small arrows beside the rows pop up the channel, bank and program menus; a chosen entry
// is menu command 34927 + its number. The choices are written back into the value as its
// settings.
//
// Threads: GUI thread. A bank is loaded and given its channel settings before it is
// published; after that only the voices touch it (see soundfont_bank_holder).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "document/CControl.h"
#include "modulepanels/module_parameter_watch.h"
#include "modulepanels/self_drawing_panel.h"
#include "modules/signal/soundfont_bank_holder.h"

class PatchParameter_base;
namespace platform {
class File;
}

class Ctl_Soundfont_base : public CControl, public self_drawing_panel {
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
    void AttachToDocument(bool loading) override;
    // The voices' refresh (a MIDI program change or bank select, the "Bank" or "Patch" pin, a
    // note's status): the panel takes what plays and the status, and the state follows.
    void Refresh() override;

    // ---- CControl value: the "File Name" text ----
    void SetValueFromText(int32_t voice, const std::u16string& text) override;
    void GetValueText(std::u16string& out, int32_t voice) override;
    using CControl::GetValueText;
    using CControl::SetValueFromText;

    virtual bool MultiChannel() const { return false; }

    // Splits a value into the file name and the settings; the player and the tools read a
    // value through it alike. The name may hold commas: the settings are the written form (16
    // entries and a final comma) at the value's end. Else a value that ends in a comma and
    // numbers ("Piano, 2") may be a name alone or a name and an older, shorter settings text:
    // the longest of those names for which `exists` (when given) answers true is the name
    // (the whole value first), and without one the settings start at the first comma after
    // which only numbers, blanks and commas stand. `exists` is asked of a name as stored (the
    // default extension "sf2" is the caller's to add), only for such a value.
    using file_exists = std::function<bool(const std::u16string& name)>;
    static void SplitValue(const std::u16string& value, std::u16string& file, std::u16string& settings,
                           const file_exists& exists = nullptr);
    // A stored name completed as the player opens it: "sf2" added when it has no extension.
    static std::u16string CompletedName(const std::u16string& name);
    // The 16 channel settings a settings text gives (a text of 127 characters or fewer: every
    // channel bank 0, program 0, on, and channel 10 on bank 128).
    static void ParseSettings(const std::u16string& settings, channel_setting (&out)[CSoundFont::kChannels]);

    // Loads the file the value names (when it is not the loaded one), applies the settings and
    // publishes the bank; tells the voices when a bank was replaced. `open` opens a data file
    // by name and default extension; null uses the build's host or the disk.
    using file_opener = std::unique_ptr<platform::File> (*)(const std::u16string& name);
    void LoadFromValue(file_opener open = nullptr);
    // A file chosen through [LOAD]: read first; when it is a bank, the value becomes its name
    // followed by the settings it starts from (see StartingSettings), so that the state keeps
    // the program the panel shows and the bank plays; else the message tells why and nothing
    // changes.
    void LoadChosen(const std::u16string& chosen, file_opener open = nullptr);
    // The opener used when LoadFromValue is given none (null: the build's host or the disk).
    static void SetDefaultOpener(file_opener open);

    soundfont_bank_holder& BankHolder() { return holder_; }
    const std::u16string& LoadedFileName() const { return loaded_name_; }
    const channel_setting& ChannelSetting(int32_t channel) const { return channels_[channel & 15]; }

    // ---- Panel ----
    static constexpr int32_t kUnloadCommand = 34924;
    static constexpr int32_t kFirstChoice = 34927;
    enum pending_menu : int32_t { kChannelMenu = 0, kBankMenu = 1, kProgramMenu = 2 };

    void NotifyValueChanged(bool flag) override;
    void OnMenuCommand(int32_t x, int32_t command_id) override;
    void PlugValueChanged(IPlug* plug) override;
    void AddDrawAreaMenuItems(CVisualOb* area, IContextMenuBuilder* builder, int x, int y) override;
    void OnDrawAreaLButtonUp(CVisualOb* area, std::uint32_t flags, int x, int y) override;
    void OnDrawAreaCommand(CVisualOb* area, int id) override;
    void PaintDrawArea(CVisualOb* area, platform::gfx::Canvas& dc) override;
    // The rows and their arrows need 100 x 56. The area is as wide as the module's place when
    // that is wider, so the title above it is centred on the place; it keeps its height, as the
    // title above it shares the place's.
    void GetDrawAreaDefaultSize(int& width, int& height) override;


    // The list of the "Bank" plug ("Bank %3d=%d" per bank with a playable preset) or of any
    // other plug (the current channel's playable programs, "%3d - %s", with "=program" where
    // the numbering skips); "<none>" without a bank or value.
    std::u16string PlugEnumList(const std::u16string& plug_name) const;
    // The popup menu of a row: command ids and texts.
    struct menu_item {
        int32_t id;
        std::u16string text;
    };
    std::vector<menu_item> MenuItems(int32_t menu) const;
    // The row of the arrow at (x, y) (a pending_menu), or -1.
    int32_t ArrowAt(int32_t x, int32_t y) const;
    // What a click released at (x, y) does: [LOAD], the on switch or an arrow's menu. Answers
    // the menu row it opens, or -1.
    int32_t Click(int32_t x, int32_t y);
    // The lines the panel shows (text at its position), for painting and tests.
    struct panel_text {
        int32_t x;
        int32_t y;
        std::u16string text;
        bool warning;
        bool status = false;  // the voices' status ("ROM SAMPLE", "EMPTY PATCH")
    };
    std::vector<panel_text> PanelTexts() const;

    const CSoundFont* Bank() const { return holder_.Newest(); }
    int32_t CurrentChannel() const { return current_channel_; }
    int32_t PendingMenu() const { return pending_menu_; }
    // The voices' status as of the last refresh: 0, 3 an empty preset, else a ROM sample.
    int32_t DspStatus() const { return dsp_status_; }

private:
    void ApplySettings(CSoundFont& bank, const std::u16string& settings);
    // The bank in `file`, or null after a message that says why it cannot be played.
    std::unique_ptr<CSoundFont> ReadBank(const std::u16string& file, file_opener open);
    // The settings text of the channel table (",%3d %3d %1d" per channel and a final comma).
    std::u16string SettingsText() const { return SettingsText(channels_); }
    static std::u16string SettingsText(const channel_setting (&channels)[CSoundFont::kChannels]);
    // The settings a newly loaded bank starts from when the value gives none: every channel
    // bank 0, program 0, on, channel 10 on the drums, and the current channel on the "Bank"
    // and "Patch" plugs' choice; a channel whose program `bank` cannot play starts at that
    // bank's first playable program instead (when it has one; the current channel, whose bank
    // has none, at the first bank's that has one).
    void StartingSettings(const CSoundFont* bank, channel_setting (&out)[CSoundFont::kChannels]);
    // SplitValue of this module's value: a name is taken as existing when it is the loaded
    // bank's or a file of that name opens.
    void SplitOwnValue(const std::u16string& value, std::u16string& file, std::u16string& settings,
                       file_opener open = nullptr);
    // The file of a stored name, opened as the player opens it (the build's host, the disk or
    // `open`); null when none opens. A name without an extension is the file of that very name
    // on disk when there is one, else the name with "sf2" added.
    static std::unique_ptr<platform::File> OpenBankFile(const std::u16string& name, file_opener open);
    // Writes the settings into the value after the file name.
    void WriteSettings();
    // Hands the table's bank and program of `channel` (-1: every channel) to the playing
    // module (or, without one, to the bank itself).
    void SendChannelPreset(int32_t channel);
    // Posts a request to the voices, numbered so that the panel knows when they applied it.
    void PostRequest(int32_t type, int32_t channel);
    // Takes into the channel table what the voices play, when they have applied every request
    // of the panel; brings the plugs and the settings up to date when it changed. True when
    // the table changed.
    bool FollowPlaying();
    // The patch parameter that keeps the value per program (null outside a container).
    PatchParameter_base* FileNameParameter();
    // No bank: the panel shows "NOT LOADED" and the voices let go of the old bank.
    void Unload();
    // The "Bank" and "Patch" plugs take the current channel's bank and program, so the
    // module, which reads them when it starts, plays the panel's choice.
    void UpdatePlugs();
    void Repaint() { CDocOb::Notify(doc_notify::program_changed, 0); }
    // The first program of `bank` whose preset plays (ClassifyPreset 0), or -1.
    static int32_t FirstPlayableProgram(const CSoundFont& sf, int32_t bank);

    int32_t current_channel_ = 0;
    int32_t pending_menu_ = kChannelMenu;
    int32_t dsp_status_ = 0;
    std::u16string settings_cache_;
    bool writing_ = false;

    std::u16string value_fallback_;  // the value when the module has no "File Name" plug
    std::u16string loaded_name_;
    // A bank read for a [LOAD] choice, until the value naming it is stored.
    std::u16string chosen_name_;
    std::unique_ptr<CSoundFont> chosen_bank_;
    channel_setting channels_[CSoundFont::kChannels];
    soundfont_bank_holder holder_;
    module_parameter_watch file_watch_;
};

class Ctl_SamplePlay2 : public Ctl_Soundfont_base {
    TL_DECLARE_SERIAL(Ctl_SamplePlay2)

public:
    Ctl_SamplePlay2() = default;  // NOLINT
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
