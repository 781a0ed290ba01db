/*
 * Shows a list entry as text and, on gaining the focus, lays an editing widget over itself.
 * SetFocus collects the features behind the pins into a request, passes it to the current factory
 * and gives the result to OpenEditor. DoLButtonDown marks the time of a click, which is how
 * SetFocus tells a click from other ways of gaining the focus.
 */
#include "modulepanels/ui_list_entry3.h"

#include <atomic>
#include <iterator>

#include "engine/it_enum_list.h"
#include "panel/CMyComboBox2.h"

namespace {

// The row number is the pin id, so the rows must stay in the order of the pin enum; the assertion
// below checks only their count.
constexpr sdk2_plug_record kListEntry3Pins[] = {
    {u"Choice", DR_IN, DT_INT, nullptr, nullptr, 0, nullptr},
    {u"Item List", DR_IN, DT_TEXT, nullptr, nullptr, 0, nullptr},
    {u"Style", DR_IN, DT_TEXT, u"normal", nullptr, 0, nullptr},
    {u"Writeable", DR_IN, DT_BOOL, u"1", nullptr, 0, nullptr},
    {u"Greyed", DR_IN, DT_BOOL, nullptr, nullptr, 0, nullptr},
    {u"Hint", DR_IN, DT_TEXT, nullptr, nullptr, 0, nullptr},
    {u"Menu Items", DR_IN, DT_TEXT, nullptr, nullptr, 0, nullptr},
    {u"Menu Selection", DR_IN, DT_INT, nullptr, nullptr, 0, nullptr},
};
static_assert(std::size(kListEntry3Pins) == ui_list_entry3::PN_COUNT);

// The panel's drop-down list on the same values as the entry, closing when it loses the focus.
CVisualOb* make_combo_box(const ui_list_entry3::editor_request& r) {
    // The box is attached to the observed features themselves, not to this object's pins, so a
    // choice goes straight to what "Choice" observes.
    auto* box = new CMyComboBox3();
    box->ValuePin().Attach(r.choice);
    box->ListPin().Attach(r.item_list);
    box->StylePin().Attach(r.style);
    box->SetCloseOnFocusLoss(true);
    return box;
}

std::atomic<ui_list_entry3::editor_factory_fn> g_editor{&make_combo_box};

}  // namespace

void ui_list_entry3::SetEditorFactory(editor_factory_fn factory) {
    // Null puts the default back, so the stored pointer is never null.
    g_editor.store(factory != nullptr ? factory : &make_combo_box);
}

void ui_list_entry3::Info(module_callback_info& info) {
    info = {"ListEntry3", u"Sub-Controls/List Entry3", 0x180};
}

bool ui_list_entry3::PinInfo(int32_t index, sdk2_plug_record& record) {
    if (index < 0 || index >= PN_COUNT) return false;
    record = kListEntry3Pins[index];
    return true;
}

CVisualOb* ui_list_entry3::Create(Module_Info*) {
    return new ui_list_entry3();
}

ui_list_entry3::ui_list_entry3(CDocOb* owner) : ui_entry_base(owner) {
    choice_.Register(this, PN_CHOICE, Repaint());
    item_list_.Register(this, PN_ITEM_LIST, Repaint());
    RegisterCommonPins(PN_STYLE);
}

std::u16string ui_list_entry3::ShownText() {
    return EnumValueToText(item_list_.GetValue(), choice_.GetValue());
}

void ui_list_entry3::DoLButtonDown(std::uint32_t flags, int x, int y) {
    // The flag holds only while the base class handles the press, so a SetFocus called from within
    // it asks for a dropped-down list, and a later one does not.
    mouse_down_ = true;
    ui_entry_base::DoLButtonDown(flags, x, y);
    mouse_down_ = false;
}

void ui_list_entry3::SetFocus() {
    ui_entry_base::SetFocus();
    // The base class has handled the focus by now; a read-only entry, or one whose editor is
    // already open, stops here.
    if (!IsWriteable() || EditorOpen()) return;
    const editor_factory_fn factory = g_editor.load();
    if (factory == nullptr) return;
    editor_request request;
    request.choice = choice_.GetFeature();
    request.item_list = item_list_.GetFeature();
    request.style = style_.GetFeature();
    request.drop_down = mouse_down_;
    CVisualOb* editor = factory(request);
    // The factory may return null or a widget that is not a ComboBox, so the drop-down below is
    // tried only after checking both that an editor is open and its type.
    OpenEditor(editor);
    // A click drops the list down at once.
    if (request.drop_down && EditorOpen())
        if (auto* box = dynamic_cast<platform::window::ComboBox*>(editor)) box->ShowDropDown(true);
}
