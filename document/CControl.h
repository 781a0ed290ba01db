#pragma once
// Document objects of module types that differ a little from the plain module:
//   CControl         base of the panel controls: a module that is also one generic_parameter,
//                    with a value per program and voice, a value datatype and a panel rectangle;
//   control_ob_base, control_ob   panel objects of older projects (read only);
//   CUG2             module types whose GUI object comes from the type (SDK3 module plug-ins);
//   CFeedbackDelay   builds the two engine halves of "Feedback Delay";
//   CControlPlugs, CMidiAutomator modules under class names of their own.
// GUI thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "document/CUG.h"
#include "document/module_panel_rect.h"
#include "document/values/generic_parameter.h"

class CControl : public CUG, public generic_parameter {
    TL_DECLARE_SERIAL(CControl)

public:
    // Value datatypes with a value conversion.
    static constexpr int32_t kDatatypeInt = 0;
    static constexpr int32_t kDatatypeReal = 3;
    static constexpr int32_t kDatatypeReal2 = 6;

    CControl() = default;
    explicit CControl(Module_Info* type) : CUG(type) {}

    // ---- CDocOb / CUG ----
    void Serialize(CArchive& ar) override;
    void GetViewRect(DocRect& out, int32_t kind) override;
    void SetViewRect(int32_t kind, const DocRect& rect) override;
    void SetTitle(const std::u16string& title) override;
    bool ShowTitleOnPanel() override { return true; }
    void PlugValueChanged(IPlug* plug) override;

    // ---- Values (panel classes store them; the base keeps none) ----
    // Code 31 to the parameter's clients: 0 when `flag` is true, 1 when false.
    virtual void NotifyValueChanged(bool flag);
    virtual void SetIntValue(int32_t voice, int32_t value) {
        (void)voice;
        (void)value;
    }
    virtual void SetRealValue(int32_t voice, double value) {
        (void)voice;
        (void)value;
    }
    virtual void SetValueFromText(int32_t voice, const std::u16string& text);
    virtual double GetRealValue(int32_t voice) {
        (void)voice;
        return 0.0;
    }
    virtual int32_t GetIntValue(int32_t voice) {
        (void)voice;
        return 0;
    }
    virtual void GetValueText(std::u16string& out, int32_t voice);
    virtual void RefreshValue() { NotifyValueChanged(false); }

    void SetDatatype(int32_t datatype) { datatype_ = datatype; }
    // Programs for which the control keeps a value (1 for displays).
    void SetPatchCount(int32_t count) { patch_count_ = count; }
    // 1 without an "Ignore Program Change" plug or when it reads "1"; otherwise 128.
    int32_t GetPatchCount() const;
    int32_t GetCurrentPatch();
    void SetInitialValueText(const std::u16string& text);
    void NotifyParentAndRefresh();
    const std::u16string& GetText() const { return text_; }
    void SetText(const std::u16string& text) { text_ = text; }

    // ---- generic_parameter ----
    std::u16string ExtraText1() override { return {}; }
    bool ExtraBool1() override { return GetPatchCount() > 1; }
    bool ExtraBool2() override { return true; }
    bool IsEditable() override { return true; }
    std::u16string GetValueText() override;
    void SetValueFromText(const std::u16string& text) override { SetValueFromText(-1, text); }
    std::u16string GetName() override { return GetTitle(); }
    void SetName(const std::u16string& name) override { SetTitle(name); }
    int32_t GetDatatype() override { return datatype_; }
    std::u16string GetEnumListText() override { return {}; }
    std::u16string GetHint() override;
    std::u16string ExtraText2() override { return {}; }
    bool ExtraBool3() override { return false; }

    // Two notifier parts: the module's (document codes) and the parameter's (code 31 ...).
    Notifier& ModuleNotifier() { return static_cast<CDocOb&>(*this); }
    Notifier& ParameterNotifier() { return static_cast<generic_parameter&>(*this); }

private:
    int32_t patch_count_ = 128;
    std::u16string text_;
    int32_t datatype_ = kDatatypeReal;
    DocRect panel_rect_;
};

// Panel objects of older projects. Declared base of the run-time class: CDocOb.
class control_ob_base : public CUG {
    TL_DECLARE_SERIAL(control_ob_base)

public:
    control_ob_base() = default;
    void Serialize(CArchive& ar) override;
    void GetViewRect(DocRect& out, int32_t kind) override;
    void SetViewRect(int32_t kind, const DocRect& rect) override;
    CDocOb* GetLinkedObject() const { return linked_; }

private:
    DocRect panel_rect_{0, 0, 20, 20};
    CDocOb* linked_ = nullptr;  // read from the record, not used otherwise; not owned
};

class control_ob : public control_ob_base {
    TL_DECLARE_SERIAL(control_ob)

public:
    control_ob() = default;
    // The base record, then legacy records of three int32 ended by -1 (read and dropped).
    void Serialize(CArchive& ar) override;
    bool GetFeatureInfo(int32_t, feature_info&) override { return false; }
};

// Module types whose GUI object comes from the type.
class CUG2 : public CUG {
    TL_DECLARE_SERIAL(CUG2)

public:
    CUG2() = default;
    explicit CUG2(Module_Info* type) : CUG(type) {}
    static CDocOb* Factory(Module_Info* type) { return new CUG2(type); }

    void Serialize(CArchive& ar) override;
    void GetViewRect(DocRect& out, int32_t kind) override;
    void SetViewRect(int32_t kind, const DocRect& rect) override;
    // "sdk": int32 value, int32 size, then size bytes; code 60 to the clients, who read the
    // message through GetSdkMessage while they handle it. Others as CUG.
    void OnMessage(int32_t id, std::span<const uint8_t> payload) override;

    struct sdk_message {
        int32_t value = 0;
        int32_t size = 0;
        const uint8_t* bytes = nullptr;
    };
    // Valid only while code 60 is being delivered.
    const sdk_message* GetSdkMessage() const { return sdk_message_; }

private:
    module_panel_rect panel_rect_;
    const sdk_message* sdk_message_ = nullptr;
};

class ug_feedback_delay_out;

// "Feedback Delay": two engine objects not joined by any line, so the loop through the
// module does not count as a feedback loop.
class CFeedbackDelay : public CUG {
    TL_DECLARE_SERIAL(CFeedbackDelay)

public:
    CFeedbackDelay() = default;
    explicit CFeedbackDelay(Module_Info* type) : CUG(type) {}
    static CDocOb* Factory(Module_Info* type) { return new CFeedbackDelay(type); }

    ug_base* CreateDspObject() override;
    void BuildDsp(ug_container* target, ug_container* patch_owner) override;
    ug_base* GetOutputHalf() const { return output_half_; }

    // The output half's factory and the joining of the halves live with the module's engine
    // classes; set at start-up. Without them no output half is made.
    struct services {
        ug_base* (*make_output_half)() = nullptr;
        // Each half records the other; the input half's "Audio Out" and "Delay Time Out"
        // redirect to the output half's plugs of the same names.
        void (*join_halves)(ug_base* input_half, ug_base* output_half) = nullptr;
    };
    static services& Services();

private:
    ug_base* output_half_ = nullptr;  // owned by the engine container
};

class CControlPlugs : public CUG {
    TL_DECLARE_SERIAL(CControlPlugs)

public:
    CControlPlugs() = default;
    explicit CControlPlugs(Module_Info* type) : CUG(type) {}
    static CDocOb* Factory(Module_Info* type) { return new CControlPlugs(type); }
    bool GetFeatureInfo(int32_t, feature_info&) override { return false; }
    // "refr" (the plugs' values moved) as every module; "updt" carries a text input's new
    // text (int32 DSP plug index, int32 length, UTF-16 units), kept for the panel.
    void OnMessage(int32_t id, std::span<const uint8_t> payload) override;

    // The last text received for a DSP plug index; empty when none came.
    std::u16string UpdatedText(int32_t dsp_plug_index) const;
    // Texts received since the module was made.
    int32_t UpdateCount() const { return update_count_; }

private:
    std::vector<std::pair<int32_t, std::u16string>> updated_texts_;
    int32_t update_count_ = 0;
};

class CMidiAutomator : public CUG {
    TL_DECLARE_SERIAL(CMidiAutomator)

public:
    CMidiAutomator() = default;
    explicit CMidiAutomator(Module_Info* type) : CUG(type) {}
    static CDocOb* Factory(Module_Info* type) { return new CMidiAutomator(type); }
};

// Enters the archived classes of modules, containers, controls and embedded files.
void RegisterModuleDocumentClasses(CClassRegistry& registry);
