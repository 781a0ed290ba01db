#pragma once
// parameter_vst_gui: a hosted plug-in's parameter as GUI clients see it (the IGuiHostParameter
// view the panel, the parameter table and the Assign Controller dialog use). Its handle is the
// plug-in's parameter index. FT_VALUE is the plug-in's display text followed by its label
// ("-6.0 dB"), FT_NORMALIZED its 0-1
// value, FT_AUTOMATION the MIDI controller assigned to it; its menu ("Edit...=1,Clear") opens
// the Assign Controller dialog or clears the controller. Every change is told to the owner's
// clients with the data given; a cleared controller is told as FT_AUTOMATION -1 as well.
//
// GUI thread only (the audio-side part is parameter_vst's). The GUI side runs on the host's
// editor thread and on our idle timer's thread, but the plug-in is asked for its texts (name,
// display text and label, whether it can be automated) only on the host's: on the timer's
// thread the texts last read stand, and the owner has them read again on the host's thread
// and told to the clients (TellFreshTexts).

#include <cstdint>
#include <string>
#include <vector>

#include "document/values/IGuiHost.h"
#include "hosting/parameter_vst.h"

class Ctl_VST_Plugin;

class parameter_vst_gui : public parameter_vst, public IGuiHostParameter {
public:
    static constexpr char16_t kMenuItems[] = u"Edit...=1,Clear";
    static constexpr int32_t kMenuEdit = 1;
    static constexpr int32_t kMenuClear = 2;

    parameter_vst_gui(Ctl_VST_Plugin* owner, int32_t index) : parameter_vst(index), owner_(owner) {}

    // ---- IGuiHostParameter ----
    int32_t Release() override { return 0; }
    int32_t IsPolyphonic(bool* polyphonic) override;
    int32_t GetFieldType(int32_t field, int32_t* datatype) override;
    int32_t SetValueRaw(int32_t field, int32_t voice, const void* block, int32_t size) override;
    int32_t GetSize(int32_t field, int32_t voice, int32_t* size) override;
    int32_t GetValueRaw(int32_t field, int32_t voice, void** block) override;

    int32_t GetHandle() const { return GetIndex(); }
    bool CanBeAutomated();
    // Stores the id and has the audio side rebuild its controller map.
    void SetControllerIdAndRebuild(int32_t id);
    std::u16string GetDisplayText();
    std::u16string GetName();
    float GetNormalized();
    void SetNormalized(float value);
    // A typed value: given to the plug-in as text when it reads typed text (TakesTypedText),
    // else the text as a number, the 0-1 value (kept in range; what is no finite number
    // changes nothing).
    void SetFromText(const std::u16string& text);
    // Asked of the plug-in once, on first use: its own text handed back to it
    // (effString2Parameter), the value put back as it was should the plug-in read its text
    // to a slightly different value.
    bool TakesTypedText() override;
    int32_t GetUserValue() const { return user_value_; }
    void SetUserValue(int32_t value) { user_value_ = value; }

    // The field's bytes (empty with `known` false for a field above 16).
    std::vector<uint8_t> FieldBytes(int32_t field, bool* known = nullptr);

    // On the host's thread: texts that were asked for on the idle timer's thread are read from
    // the plug-in and told to the clients (FT_VALUE; the names when they changed).
    void TellFreshTexts();

private:
    // True on the idle timer's thread, where the plug-in is not asked: the texts are marked
    // for the host's thread.
    bool FromIdleTimer();

    Ctl_VST_Plugin* owner_;
    int32_t user_value_ = 0;
    // The texts as the plug-in last gave them (on the host's thread).
    std::u16string shown_text_;
    std::u16string name_;
    int8_t automatable_ = -1;  // -1 not asked yet
    bool texts_stale_ = false;
    enum class typed_text { unknown, taken, refused };
    typed_text typed_text_ = typed_text::unknown;
};
