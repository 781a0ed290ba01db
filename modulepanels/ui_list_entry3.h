#pragma once
// "ListEntry3": shows the text of the "Item List" entry whose value is "Choice" (empty when
// there is none). When it receives the keyboard focus and "Writeable" is true, it opens a
// drop-down list widget over itself, bound to the same "Choice", "Item List" and "Style" as
// it is; a click opens that list dropped down at once. The widget removes itself when it
// loses the focus and writes the user's choice into what "Choice" observes. GUI thread only.

#include "modulepanels/ui_entry_base.h"

class ui_list_entry3 : public ui_entry_base {
public:
    enum pin { PN_CHOICE = 0, PN_ITEM_LIST = 1, PN_STYLE = 2, PN_COUNT = 8 };

    explicit ui_list_entry3(CDocOb* owner = nullptr);

    // What the drop-down list widget is made from: the features this object's "Choice",
    // "Item List" and "Style" observe, and whether to drop the list down at once.
    struct editor_request {
        generic_feature* choice = nullptr;
        generic_feature* item_list = nullptr;
        generic_feature* style = nullptr;
        bool drop_down = false;
    };
    // Makes the list widget (owned by the caller from then on; null for none): the panel's
    // drop-down list (CMyComboBox3) unless another factory is set (null sets it back).
    using editor_factory_fn = CVisualOb* (*)(const editor_request& request);
    static void SetEditorFactory(editor_factory_fn factory);

    static void Info(module_callback_info& info);
    static bool PinInfo(int32_t index, sdk2_plug_record& record);
    static CVisualOb* Create(Module_Info* type);

    std::u16string ShownText() override;
    void DoLButtonDown(std::uint32_t flags, int x, int y) override;
    void SetFocus() override;

    GuiPinIn<int32_t>& Choice() { return choice_; }
    GuiPinIn<std::u16string>& ItemList() { return item_list_; }

private:
    GuiPinIn<int32_t> choice_;
    GuiPinIn<std::u16string> item_list_;
    bool mouse_down_ = false;
};
