#pragma once
// A Notifier with a uniform, text-based value interface (value as text, normalised value,
// datatype, enum list, range, name, hint), through which a widget shows and edits any
// parameter-like object: a panel module, a plug or a property row. GUI thread only.
//
// Datatype codes are the plug datatype codes (0 enum, 1 text, 3 double, 4 bool, 6 float,
// 8 int, 10 blob). Enum values travel as base-10 integer texts; bools as "0" and "1".
//
// The operations named Option*/Action*/ExtraText* have no fixed meaning at this level:
// their defaults are fixed here, and the objects listed beside them override them.

#include <cstdint>
#include <string>

#include "document/values/Notifier.h"

class CVisualOb;

class generic_parameter : public Notifier {
public:
    // Broadcasts code 8 once; clients that detach then are not told again by the
    // Notifier destruction that follows.
    ~generic_parameter() override;

    virtual bool OptionBool1() { return false; }  // true in the slider panel and the control GUI module
    virtual bool OptionBool2() { return false; }
    virtual int32_t OptionInt1() { return -1; }
    virtual int32_t OptionInt2() { return -1; }  // 0 in the control GUI module
    virtual void Action1() {}
    virtual void Action2() {}
    // A property editor of the parameter's own; null: none.
    virtual CVisualOb* CreateCustomEditor() { return nullptr; }
    // 0 enum: the value's position in the enum list; 3: the value (0..10) times 0.1;
    // 4 bool: 1.0 when the value text is exactly "1"; otherwise 0.0.
    virtual float GetNormalized();
    // 0 enum: the entry at floor((count - 0.00001) * position); 4 bool: "1" above 0.5,
    // else "0"; otherwise nothing.
    virtual void SetNormalized(float position);
    virtual std::u16string ExtraText1() = 0;  // panel modules, plugs, property rows: empty
    virtual bool ExtraBool1() = 0;  // panel modules: true when they keep more than one program's value
    virtual bool ExtraBool2() = 0;  // panel modules true; plugs and property rows false
    virtual bool IsEditable() = 0;
    virtual std::u16string GetValueText() = 0;
    // 0 enum: the text of the entry at min(int(count * position), count - 1); 4 bool:
    // "true" above 0.5, else "false"; otherwise GetValueText.
    virtual std::u16string NormalizedToText(float position);
    // 0 enum: the text of the entry with the value; 4 bool: "true"/"false"; otherwise
    // GetValueText.
    virtual std::u16string GetDisplayText();
    virtual void SetValueFromText(const std::u16string& text) = 0;
    virtual std::u16string GetName() = 0;
    virtual void SetName(const std::u16string& name) = 0;
    virtual int32_t GetDatatype() = 0;
    virtual std::u16string GetEnumListText() = 0;
    // The first and last value of the enum list.
    virtual int32_t GetMinimum();
    virtual int32_t GetMaximum();
    virtual std::u16string GetHint() = 0;
    virtual std::u16string ExtraText2() = 0;  // panel modules and plugs empty; property rows "err"
    virtual bool ExtraBool3() = 0;            // false in every class
    virtual int32_t ExtraInt1() { return 0; }

    // Code 31 with data 0 (or with `data` in the second form).
    void NotifyValueChanged() { Notify(notify_code::value_changed, 0); }
    void NotifyValueChanged(int32_t data) { Notify(notify_code::value_changed, data); }
    void NotifyEnumListChanged() { Notify(notify_code::enum_list_changed, 0); }
    void NotifyEditableChanged() { Notify(notify_code::editable_changed, 0); }
};
