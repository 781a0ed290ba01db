/*
 * Shows a text and, when it takes the focus while writeable, has an edit box made over it.
 * SetFocus gathers the features behind the pins into a request, passes it to the factory kept in
 * g_editor and hands the result to OpenEditor of the base class. Entry and edit box share those
 * features, so the text is not passed back by a call here. The pin table, the registrations in the
 * constructor and the pin enum must agree on the same indices.
 */
#include "modulepanels/ui_text_entry3.h"

#include <atomic>
#include <iterator>

#include "panel/CMyEdit2.h"
#include "platform/gfx/GfxTypes.h"

namespace {

// A row's position is its pin number. The assert below catches a wrong count, not two rows
// swapped.
constexpr sdk2_plug_record kTextEntry3Pins[] = {
    {u"Text", DR_IN, DT_TEXT, nullptr, nullptr, 0, nullptr},
    {u"Style", DR_IN, DT_TEXT, u"normal", nullptr, 0, nullptr},
    {u"Multiline", DR_IN, DT_BOOL, nullptr, nullptr, 0, nullptr},
    {u"Writeable", DR_IN, DT_BOOL, u"1", nullptr, 0, nullptr},
    {u"Greyed", DR_IN, DT_BOOL, nullptr, nullptr, 0, nullptr},
    {u"Hint", DR_IN, DT_TEXT, nullptr, nullptr, 0, nullptr},
    {u"Menu Items", DR_IN, DT_TEXT, nullptr, nullptr, 0, nullptr},
    {u"Menu Selection", DR_IN, DT_INT, nullptr, nullptr, 0, nullptr},
    {u"Mouse Down", DR_OUT, DT_BOOL, nullptr, nullptr, 0, nullptr},
};
static_assert(std::size(kTextEntry3Pins) == ui_text_entry3::PN_COUNT);

// The panel's edit box on the same values as the entry, closing when it loses the focus.
CVisualOb* make_edit_box(const ui_text_entry3::editor_request& r) {
    auto* edit = new CMyEdit3();
    edit->Text().Attach(r.text);
    edit->Style().Attach(r.style);
    edit->Multiline().Attach(r.multiline);
    edit->SetCloseOnFocusLoss(true);
    return edit;
}

// Holds the default from the start, and SetEditorFactory puts the default in place of a null.
std::atomic<ui_text_entry3::editor_factory_fn> g_editor{&make_edit_box};

}  // namespace

void ui_text_entry3::SetEditorFactory(editor_factory_fn factory) {
    g_editor.store(factory != nullptr ? factory : &make_edit_box);
}

void ui_text_entry3::Info(module_callback_info& info) {
    info = {"TextEntry3", u"Sub-Controls/Text Entry3", 0x180};
}

bool ui_text_entry3::PinInfo(int32_t index, sdk2_plug_record& record) {
    if (index < 0 || index >= PN_COUNT) return false;
    record = kTextEntry3Pins[index];
    return true;
}

CVisualOb* ui_text_entry3::Create(Module_Info*) {
    return new ui_text_entry3();
}

ui_text_entry3::ui_text_entry3(CDocOb* owner) : ui_entry_base(owner) {
    text_.Register(this, PN_TEXT, Repaint());
    RegisterCommonPins(PN_STYLE);
    multiline_.Register(this, PN_MULTILINE, Repaint());
    // No repaint callback here, since this output does not affect what is drawn.
    mouse_down_.Register(this, PN_MOUSE_DOWN, nullptr);
}

unsigned ui_text_entry3::TextFlags() {
    return multiline_.GetValue() ? platform::gfx::DT_WORDBREAK
                                 : platform::gfx::DT_WORDBREAK | platform::gfx::DT_SINGLELINE;
}

void ui_text_entry3::DoLButtonDown(std::uint32_t flags, int x, int y) {
    ui_entry_base::DoLButtonDown(flags, x, y);
    mouse_down_.SetValueFromOwner(true);
}

void ui_text_entry3::DoLButtonUp(std::uint32_t flags, int x, int y) {
    mouse_down_.SetValueFromOwner(false);
    ui_entry_base::DoLButtonUp(flags, x, y);
}

void ui_text_entry3::SetFocus() {
    ui_entry_base::SetFocus();
    // A second focus while the box is open must not put another one over it.
    if (!IsWriteable() || EditorOpen()) return;
    const editor_factory_fn factory = g_editor.load();
    if (factory == nullptr) return;
    editor_request request;
    generic_feature* source = edit_source_ ? edit_source_() : nullptr;
    // An edit source replaces only the text; style and multiline still come from this entry's own
    // pins.
    request.text = source != nullptr ? source : text_.GetFeature();
    request.style = style_.GetFeature();
    request.multiline = multiline_.GetFeature();
    OpenEditor(factory(request));
}
