#pragma once
// GUI pins: typed inputs and outputs of panel objects and GUI modules, seen through one
// small interface that deals in raw bytes per voice. A scalar output pin is a variable, a
// scalar input pin is a control (they bind by the rules of the value layer); array pins
// hold one value per voice. GUI thread only.
//
// Raw blocks handed out by GetValueRaw are malloc'd; the receiver frees them with free().

#include <cstdint>
#include <string>
#include <vector>

#include "document/values/GuiPinUpdateDelegate.h"
#include "document/values/HasGuiPins.h"
#include "document/values/control_std.h"
#include "document/values/gui_value_traits.h"
#include "document/values/variable.h"

namespace gui_pin_direction {
inline constexpr int32_t input = 0;
inline constexpr int32_t output = 1;
}  // namespace gui_pin_direction

class IGuiPin {
public:
    virtual ~IGuiPin() = default;
    virtual void SetDefaultFromText(const std::u16string& text) = 0;
    virtual void SetValueRaw(const void* block, int32_t size, int32_t voice) = 0;
    // Fills a newly malloc'd copy of the value for the voice and its size in bytes.
    virtual void GetValueRaw(void** block, int32_t* size, int32_t voice) = 0;
    // Registers with the owner (not owned by it) at `index` and adds the delegate, if any.
    virtual void Register(HasGuiPins* owner, int32_t index, IGuiPinUpdateDelegate* delegate) = 0;
    virtual int32_t GetDatatype() const = 0;
    // 1 for outputs, 0 for inputs.
    virtual int32_t GetDirection() const = 0;
};

class GuiPin : public IGuiPin {
public:
    GuiPin() = default;
    GuiPin(const GuiPin&) = delete;
    GuiPin& operator=(const GuiPin&) = delete;
    // Releases every delegate in order.
    ~GuiPin() override;

    void Register(HasGuiPins* owner, int32_t index, IGuiPinUpdateDelegate* delegate) override;
    // Appends the delegate; the pin owns it from then on.
    virtual void AddDelegate(IGuiPinUpdateDelegate* delegate);
    // OnUpdate(0) on every delegate in order.
    virtual void NotifyUpdate();
    // OnDisconnect on the delegates in order until one answers true.
    virtual void NotifyDisconnect();

protected:
    void NotifyDelegates(int32_t voice);

    std::vector<IGuiPinUpdateDelegate*> delegates_;  // owned
};

// The number of voices of an array pin.
inline constexpr int32_t gui_pin_voice_count = 128;

template <typename T>
class GuiPinOut : public variable<T, MetaData_none>, public GuiPin {
public:
    using traits = gui_value_traits<T>;

    // A set made from inside the notifications of a set on this pin is ignored, but for the
    // owner's answer to a control's set (a parameter that took another value than the one
    // asked, fitting it to its range): the pin keeps the value taken, the listeners still to
    // be told read it, and the control that made the set hears it last. Sets made while it is
    // told are ignored as well, so an answer cannot start a loop.
    void SetValue(const T& value, generic_control* source) override {
        if (busy_ != busy::idle) return;
        busy_ = busy::control_set;
        answered_ = false;
        variable<T, MetaData_none>::SetValue(value, source);
        if (answered_ && source != nullptr && this->IsListening(source)) source->OnFeatureValueChanged();
        answered_ = false;
        busy_ = busy::idle;
    }
    void SetValueFromOwner(const T& value) override {
        if (busy_ == busy::control_set) {
            if (traits::equal(value, this->value_)) return;
            this->value_ = value;
            answered_ = true;
            return;
        }
        if (busy_ != busy::idle) return;
        busy_ = busy::owner_set;
        variable<T, MetaData_none>::SetValueFromOwner(value);
        busy_ = busy::idle;
    }
    // A changing SetValue tells the delegates (voice 0) before the listeners.
    void OnValueChanged() override { NotifyUpdate(); }
    void RemoveListener(generic_control* control) override {
        this->UnlinkListener(control);
        NotifyDisconnect();
    }

    // Delegates and every listener are told.
    void SetDefaultFromText(const std::u16string& text) override { SetValue(traits::parse(text), nullptr); }
    // Every listener is told, the delegates are not. The voice is ignored.
    void SetValueRaw(const void* block, int32_t size, int32_t) override {
        T value{};
        if (traits::from_raw(block, size, &value)) SetValueFromOwner(value);
    }
    void GetValueRaw(void** block, int32_t* size, int32_t) override {
        *block = traits::to_raw(this->value_, size);
    }
    int32_t GetDatatype() const override { return traits::datatype; }
    int32_t GetDirection() const override { return gui_pin_direction::output; }

private:
    enum class busy { idle, control_set, owner_set };
    busy busy_ = busy::idle;
    bool answered_ = false;  // the owner answered the running control set with another value
};

template <typename T>
class GuiPinIn : public control_std<T, MetaData_none>, public GuiPin {
public:
    using traits = gui_value_traits<T>;

    // Leaves the watched feature while the pin is whole (the feature may call back).
    ~GuiPinIn() override { this->Leave(); }

    void OnFeatureValueChanged() override { NotifyUpdate(); }
    void LetGo() override {
        control_std<T, MetaData_none>::LetGo();
        NotifyDisconnect();
    }

    // Bound: sets the feature with the pin as source, then tells the pin's own delegates.
    // Unbound: watches a private default variable holding the value, which goes away when
    // the pin is bound elsewhere or destroyed.
    void SetDefaultFromText(const std::u16string& text) override {
        const T value = traits::parse(text);
        if (this->IsBound()) {
            this->feature_->SetValue(value, this);
            OnFeatureValueChanged();
        } else {
            this->Attach(new gui_default_variable<T>(value));
        }
    }
    // Sets the feature with no source: the pin's own delegates hear it like every other
    // listener. The voice is ignored.
    void SetValueRaw(const void* block, int32_t size, int32_t) override {
        T value{};
        if (traits::from_raw(block, size, &value)) this->feature_->SetValue(value, nullptr);
    }
    void GetValueRaw(void** block, int32_t* size, int32_t) override {
        *block = traits::to_raw(this->feature_->GetValue(), size);
    }
    int32_t GetDatatype() const override { return traits::datatype; }
    int32_t GetDirection() const override { return gui_pin_direction::input; }
};

template <typename T, int N>
class StoragePolicyInput;

// One value per voice, zero or empty at start. Listeners are input array pins.
template <typename T, int N>
class StoragePolicyOutput : public generic_feature {
public:
    void NotifyListeners(generic_control*) override {}
    void OnValueChanged() override {}
    // The output pin's own delegates hear the voice.
    virtual void NotifyOwnerVoice(int32_t) {}

    // Stores a changed value and tells every attached input pin's delegates for the voice.
    // A voice outside 0..N-1 is ignored.
    void SetVoiceValue(int32_t voice, const T& value) {
        if (voice < 0 || voice >= N) return;
        if (gui_value_traits<T>::equal(values_[voice], value)) return;
        values_[voice] = value;
        for (size_t i = 0; i < this->listeners_.size(); ++i) {
            if (auto* input = dynamic_cast<StoragePolicyInput<T, N>*>(this->listeners_[i]))
                input->NotifyVoiceUpdate(voice);
        }
    }
    T GetVoiceValue(int32_t voice) const { return voice >= 0 && voice < N ? values_[voice] : T{}; }

protected:
    T values_[N]{};
};

template <typename T, int N>
class StoragePolicyInput : public generic_control {
public:
    ~StoragePolicyInput() override { Leave(); }

    // Joins an output array pin of the same T (any other feature is refused, false), then
    // tells the own delegates about every voice, voice 0 first.
    bool Attach(generic_feature* feature) override {
        if (feature != output_) Leave();
        auto* output = dynamic_cast<StoragePolicyOutput<T, N>*>(feature);
        if (output == nullptr) return false;
        output_ = output;
        output->AddListener(this);
        for (int32_t voice = 0; voice < N; ++voice) NotifyVoiceUpdate(voice);
        return true;
    }
    void LetGo() override { output_ = nullptr; }
    generic_feature* GetFeature() const override { return output_; }
    bool IsBound() const override { return output_ != nullptr; }
    virtual void NotifyVoiceUpdate(int32_t) {}

protected:
    void Leave() {
        StoragePolicyOutput<T, N>* old = output_;
        output_ = nullptr;
        if (old != nullptr) old->RemoveListener(this);
    }

    StoragePolicyOutput<T, N>* output_ = nullptr;  // not owned
};

template <typename T, template <typename, int> class Storage, int N = gui_pin_voice_count>
class GuiArrayPin;

template <typename T, int N>
class GuiArrayPin<T, StoragePolicyOutput, N> : public GuiPin, public StoragePolicyOutput<T, N> {
public:
    using traits = gui_value_traits<T>;

    // Writes the voice; attached input pins hear a change, this pin's delegates do not.
    void SetValueRaw(const void* block, int32_t size, int32_t voice) override {
        T value{};
        if (traits::from_raw(block, size, &value)) this->SetVoiceValue(voice, value);
    }
    void GetValueRaw(void** block, int32_t* size, int32_t voice) override {
        *block = traits::to_raw(this->GetVoiceValue(voice), size);
    }
    void SetDefaultFromText(const std::u16string&) override {}
    void NotifyOwnerVoice(int32_t voice) override { NotifyDelegates(voice); }
    int32_t GetDatatype() const override { return traits::datatype; }
    int32_t GetDirection() const override { return gui_pin_direction::output; }
};

template <typename T, int N>
class GuiArrayPin<T, StoragePolicyInput, N> : public GuiPin, public StoragePolicyInput<T, N> {
public:
    using traits = gui_value_traits<T>;

    // OnUpdate with the voice on every own delegate in order.
    void NotifyVoiceUpdate(int32_t voice) override { NotifyDelegates(voice); }

    // Writes the connected output's voice (every attached input, this one included, hears
    // a change), then tells the output's owner whether or not the value changed. Nothing
    // happens while no output is connected.
    void SetValueRaw(const void* block, int32_t size, int32_t voice) override {
        if (this->output_ == nullptr || voice < 0 || voice >= N) return;
        T value{};
        if (!traits::from_raw(block, size, &value)) return;
        StoragePolicyOutput<T, N>* output = this->output_;
        output->SetVoiceValue(voice, value);
        output->NotifyOwnerVoice(voice);
    }
    // The connected output's voice; the type's default while none is connected.
    void GetValueRaw(void** block, int32_t* size, int32_t voice) override {
        const T value = this->output_ != nullptr ? this->output_->GetVoiceValue(voice) : T{};
        *block = traits::to_raw(value, size);
    }
    void SetDefaultFromText(const std::u16string&) override {}
    int32_t GetDatatype() const override { return traits::datatype; }
    int32_t GetDirection() const override { return gui_pin_direction::input; }
};

template <typename T>
using GuiArrayPinOut = GuiArrayPin<T, StoragePolicyOutput>;
template <typename T>
using GuiArrayPinIn = GuiArrayPin<T, StoragePolicyInput>;
