#include "modulepanels/ui_entry_base.h"

#include "engine/it_enum_list.h"
#include "panel/IContextMenuBuilder.h"
#include "panel/SkinFontInfo.h"
#include "panel/SkinFontSelection.h"
#include "panel/SkinInfo.h"
#include "panel/fit_readout_text.h"
#include "platform/Text.h"
#include "platform/gfx/Font.h"
#include "platform/gfx/SystemColours.h"

using namespace platform::gfx;

namespace {

const SkinFontInfo& font_of(const SkinInfo* skin, std::u16string_view category) {
    static const SkinFontInfo no_skin(u"", u"Arial", 12, 0);
    return skin != nullptr ? skin->FindFont(category) : no_skin;
}

}  // namespace

ui_entry_base::ui_entry_base(CDocOb* owner) : CPaintObject(owner) {
    SetFlag(VF_FOCUSABLE | VF_HAS_TOOLTIP | VF_STRETCH_ROW | VF_OWNED | VF_KEEP_HEIGHT | VF_STRETCH_COLUMN |
                VF_KEEP_WIDTH | 0x80,
            true);
}

ui_entry_base::~ui_entry_base() {
    DeleteOwnedChildren();
}

void ui_entry_base::OpenEditor(CVisualOb* editor) {
    if (editor == nullptr) return;
    if (!children_.empty()) {
        delete editor;
        return;
    }
    editor->SetRect(RECT{0, 0, rect_.Width(), rect_.Height()});
    AddOwnedChild(editor);
    editor->Attach();
    editor->SetFocus();
}

IGuiPinUpdateDelegate* ui_entry_base::Repaint() {
    return new GuiPinUpdateDelegate_A<ui_entry_base>(this, &ui_entry_base::OnRepaint);
}

void ui_entry_base::RegisterCommonPins(int32_t style_index) {
    style_.Register(this, style_index, Repaint());
    writeable_.Register(this, 3, Repaint());
    greyed_.Register(this, 4, Repaint());
    hint_.Register(this, 5, nullptr);
    menu_items_.Register(this, 6, nullptr);
    menu_selection_.Register(this, 7, nullptr);
    // The defaults of the pins until the module's panel joins them.
    style_.SetDefaultFromText(u"normal");
    writeable_.SetDefaultFromText(u"1");
}

void ui_entry_base::Draw(Canvas& dc) {
    const std::u16string category = platform::to_lower(style_.GetValue());
    SkinInfo* skin = GetSkin();
    SkinFontSelection selection(skin, dc, category, -1);
    const SkinFontInfo& font = font_of(skin, category);
    RECT r = GetClientRect();
    r = RECT{r.left + kInset, r.top + kInset, r.right - kInset, r.bottom - kInset};
    if ((font.flags & SkinFontInfo::kTransparent) == 0 && font.background >= 0)
        dc.FillSolidRect(r, static_cast<COLORREF>(font.background));
    dc.SetTextAlign(TA_LEFT | TA_TOP);
    if (greyed_.GetValue()) dc.SetTextColor(GetSysColor(COLOR_GRAYTEXT));
    unsigned flags = TextFlags();
    if (font.flags & SkinFontInfo::kCentred)
        flags |= DT_CENTER;
    else if (font.flags & SkinFontInfo::kRightAligned)
        flags |= DT_RIGHT;
    // One line that does not fit: a number sheds decimals, then its unit (never its sign or
    // leading digits); any other text ends in an ellipsis rather than being cut mid-letter.
    // (A readout's number is a few dozen characters at most; a longer text only gets the
    // ellipsis, so the work stays bounded by the box.)
    std::u16string text = ShownText();
    if ((flags & platform::gfx::DT_SINGLELINE) != 0) {
        constexpr std::size_t kLongestReadout = 64;
        // (A pixel more: the extent ends in the last letter's spacing, which the clip at the
        // box's edge may take; a unit label sized to its text a pixel short keeps its text.)
        const int room = r.right - r.left + 1;
        const auto width_of = [&dc](std::u16string_view t) { return static_cast<int>(dc.GetTextExtent(t).cx); };
        if (text.size() <= kLongestReadout) text = fit_readout_text(text, room, width_of);
        text = fit_with_ellipsis(text, room, width_of);
    }
    dc.DrawText(text, r, flags);
    selection.Restore();
    CPaintObject::Draw(dc);
}

SIZE ui_entry_base::CalcLayout(int max_width, int max_height) {
    const SkinFontInfo& font = font_of(GetSkin(), platform::to_lower(style_.GetValue()));
    SIZE extent{40, 14};
    if (auto f = font.GetFont()) extent = f->GetTextExtent(u"8888.8");
    return ClampLayoutSize(max_width, max_height, extent.cx + 6, extent.cy + 6, 4, 4);
}

void ui_entry_base::AddContextMenuItems(IContextMenuBuilder* builder, int x, int y) {
    CPaintObject::AddContextMenuItems(builder, x, y);
    it_enum_list items(menu_items_.GetValue());
    for (items.First(); !items.IsDone(); items.Next()) {
        const enum_entry* e = items.CurrentItem();
        builder->AddItem(this, kMenuItemsFirstId + e->value, e->text, 101, IContextMenuBuilder::kPlain);
    }
}

void ui_entry_base::OnContextMenuCommand(int id, int x, int y) {
    if (id >= kMenuItemsFirstId && id <= LastMenuSelectionId()) {
        menu_selection_.SetValue(id - kMenuItemsFirstId);
        menu_selection_.SetValue(0);
        return;
    }
    CPaintObject::OnContextMenuCommand(id, x, y);
}
