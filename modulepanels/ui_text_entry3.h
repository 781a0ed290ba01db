#pragma once
// "TextEntry3": draws its "Text" (word-wrapped when "Multiline" is true, else on one line).
// "Mouse Down" is true while the left button is held on it. When it receives the keyboard
// focus and "Writeable" is true, it opens an edit box over itself, bound to the same "Text",
// "Style" and "Multiline" as it is; the edit box removes itself when it loses the focus and
// writes what the user typed into what "Text" observes. GUI thread only.

#include <functional>

#include "modulepanels/ui_entry_base.h"

class ui_text_entry3 : public ui_entry_base {
public:
    enum pin { PN_TEXT = 0, PN_STYLE = 1, PN_MULTILINE = 2, PN_MOUSE_DOWN = 8, PN_COUNT = 9 };

    explicit ui_text_entry3(CDocOb* owner = nullptr);

    // What the edit box is made from: the features this object's "Text", "Style" and
    // "Multiline" observe.
    struct editor_request {
        generic_feature* text = nullptr;
        generic_feature* style = nullptr;
        generic_feature* multiline = nullptr;
    };
    // Makes the edit box (owned by the caller from then on; null for none): the panel's edit
    // box (CMyEdit3) unless another factory is set (null sets it back).
    using editor_factory_fn = CVisualOb* (*)(const editor_request& request);
    static void SetEditorFactory(editor_factory_fn factory);
    // What the edit box edits when it is not the shown text (a parameter shown as its
    // plug-in's text and typed as a 0-1 value): asked each time the box opens; null (or no
    // source) edits the shown text. Not a pin: whoever makes the entry sets it.
    using edit_source_fn = std::function<generic_feature*()>;
    void SetEditSource(edit_source_fn source) { edit_source_ = std::move(source); }

    static void Info(module_callback_info& info);
    static bool PinInfo(int32_t index, sdk2_plug_record& record);
    static CVisualOb* Create(Module_Info* type);

    std::u16string ShownText() override { return text_.GetValue(); }
    unsigned TextFlags() override;
    void DoLButtonDown(std::uint32_t flags, int x, int y) override;
    void DoLButtonUp(std::uint32_t flags, int x, int y) override;
    void SetFocus() override;

private:
    GuiPinIn<std::u16string> text_;
    GuiPinIn<bool> multiline_;
    GuiPinOut<bool> mouse_down_;
    edit_source_fn edit_source_;
};
