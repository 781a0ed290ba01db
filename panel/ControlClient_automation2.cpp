/*
 * Shows host parameters as a table, one row for each under a heading row, and edits them in place.
 * Build fills the rows in path order, ReadRow caches a row's texts and knob position, and Draw
 * paints from that cache without asking the host. Edits run the other way: keys, a knob drag or an
 * editor placed over a cell write to the host parameter, and OnParameterChanged rereads the row.
 * Editors reach the table through a weak pointer, so a result that comes after its destruction is
 * dropped. A parameter obtained from the host has to be released on every path.
 */
#include "panel/ControlClient_automation2.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>

#include "panel/CAnimBitmap.h"
#include "panel/CMyView.h"
#include "panel/IContextMenuBuilder.h"
#include "panel/NativeControlSupport.h"
#include "panel/SkinFontSelection.h"
#include "panel/SkinInfo.h"
#include "panel/TableCellEdit.h"
#include "panel/TableCellList.h"
#include "params/FieldTypes.h"
#include "platform/Text.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Font.h"
#include "platform/window/Screen.h"
#include "platform/window/Window.h"
#include "platform/window/WindowTypes.h"
#include "registry/InterfaceObject.h"

namespace {

struct raw_field {
    std::vector<uint8_t> bytes;
    // Tells a value that was delivered with no bytes from one that was not delivered at all.
    bool present = false;
};

// Copies one field into a buffer of its own, so the result stays usable after the parameter is
// released. When the host delivers nothing, the block stays null and the result is empty and not
// present.
raw_field read(IGuiHostParameter* p, int32_t field) {
    raw_field out;
    void* block = nullptr;
    int32_t size = 0;
    p->GetSize(field, 0, &size);
    p->GetValueRaw(field, 0, &block);
    if (block != nullptr) {
        out.present = true;
        if (size > 0) out.bytes.assign(static_cast<uint8_t*>(block), static_cast<uint8_t*>(block) + size);
    }
    // The block handed out by GetValueRaw is freed here on both paths; free accepts null.
    std::free(block);
    return out;
}

std::u16string text_of(const raw_field& f) {
    // The bytes are UTF-16 units without a terminator. An odd last byte is dropped: 7 bytes give 3
    // units.
    return std::u16string(reinterpret_cast<const char16_t*>(f.bytes.data()), f.bytes.size() / 2);
}

template <class T>
T value_of(const raw_field& f) {
    T v{};
    // A size that does not match exactly yields zero instead of a partial copy, so a missing flag
    // reads as false and a missing number as 0.
    if (f.bytes.size() == sizeof(T)) std::memcpy(&v, f.bytes.data(), sizeof(T));
    return v;
}

// The shown text of a field by its datatype.
std::u16string shown(IGuiHostParameter* p, int32_t field) {
    // Stays at -1 unless the host sets it, so an untouched type matches none of the cases below.
    int32_t type = -1;
    if (p->GetFieldType(field, &type) != 0) return {};
    const raw_field f = read(p, field);
    if (!f.present) return {};
    switch (type) {
        case DT_TEXT:
            return text_of(f);
        case DT_BOOL:
            return value_of<uint8_t>(f) != 0 ? u"true" : u"false";
        case DT_FLOAT:
            return platform::uformat("%.3f", static_cast<double>(value_of<float>(f)));
        case DT_INT:
            return platform::uformat("%d", value_of<int32_t>(f));
        default:
            return {};
    }
}

// The controller an id names, as the controller column shows it.
std::u16string controller_text(int32_t id) {
    const auto kind = static_cast<int32_t>(static_cast<int8_t>(static_cast<uint32_t>(id) >> 24));
    switch (kind) {
        case -1: return u"<none>";
        case 2: return platform::uformat("CC %d", id & 0xFF);
        case 3: return platform::uformat("RPN %d", id & 0xFFFF);
        case 4: return platform::uformat("NRPN %d", id & 0xFFFF);
        case 5: return u"SYSEX";
        case 6: return u"Bender";
        case 7: return u"Channel Pressure";
        case 27: return u"Voice ID";
        default: return platform::uformat("Poly %d", id & 0x7F);
    }
}

}  // namespace

ControlClient_automation2::ControlClient_automation2(IGuiHost* host, std::vector<int32_t> handles, bool reduced,
                                                     bool always_knob)
    : CPaintObject(nullptr),
      host_(host),
      alive_(std::make_shared<ControlClient_automation2*>(this)),
      reduced_(reduced),
      always_knob_(always_knob) {
    SetFlag(VF_OWNED | VF_FOCUSABLE, true);
    Build(handles);
    // Registered after Build, so the rows are complete before change notices can arrive.
    if (host_ != nullptr) host_->AddGuiClient(this);
}

// The pointer shared with open editors is cleared before anything else. Those editors belong to
// the view, not to this table, and can outlive it.
ControlClient_automation2::~ControlClient_automation2() {
    *alive_ = nullptr;
    if (host_ != nullptr) host_->RemoveGuiClient(this);
}

void ControlClient_automation2::Build(const std::vector<int32_t>& handles) {
    if (host_ == nullptr) return;
    // Sorts by path in code unit order, so "Z" comes before "a". A multimap keeps parameters that
    // have the same path, each with its own row.
    std::multimap<std::u16string, int32_t> by_path;
    for (int32_t handle : handles) {
        IGuiHostParameter* p = nullptr;
        if (host_->GetParameter(handle, &p) != 0 || p == nullptr) continue;
        const raw_field host_flag = read(p, FT_IS_HOST_PARAMETER);
        const std::u16string path = text_of(read(p, FT_LONG_NAME));
        // Released before the host-parameter test, because the fields are already copied and both
        // outcomes are then balanced.
        p->Release();
        if (value_of<uint8_t>(host_flag) != 0) continue;
        by_path.emplace(path, handle);
    }
    for (const auto& [path, handle] : by_path) {
        row r{};
        r.handle = handle;
        // When the parameter can't be fetched here, the row is still added, just with empty cells.
        ReadRow(r);
        rows_.push_back(std::move(r));
    }
}

// Refreshes the cached state of one row from the host. If the parameter can't be fetched, the row
// keeps what it had.
void ControlClient_automation2::ReadRow(row& r) {
    IGuiHostParameter* p = nullptr;
    if (host_->GetParameter(r.handle, &p) != 0 || p == nullptr) return;
    bool polyphonic = false;
    p->IsPolyphonic(&polyphonic);
    int32_t type = -1;
    p->GetFieldType(FT_VALUE, &type);
    // With always_knob_ the type does not matter. Otherwise a knob needs a single value that is
    // neither text nor a blob, so a boolean gets one too.
    r.knob = always_knob_ || (!polyphonic && type != DT_TEXT && type != DT_BLOB);
    r.cells[0] = text_of(read(p, FT_LONG_NAME));
    r.cells[2] = text_of(read(p, FT_SHORT_NAME));
    // A polyphonic parameter has no single value to show, so its cell is not filled.
    if (!polyphonic) r.cells[4] = shown(p, FT_VALUE);
    if (type == DT_FLOAT || type == DT_INT) {
        r.cells[5] = shown(p, FT_RANGE_LO);
        r.cells[6] = shown(p, FT_RANGE_HI);
    }
    r.cells[7] = controller_text(value_of<int32_t>(read(p, FT_AUTOMATION)));
    r.cells[8] = shown(p, FT_IGNORE_PROGRAM_CHANGE);
    r.cells[9] = shown(p, FT_PRIVATE);
    // A missing normalized value reads as 0, which puts the knob at its lowest position.
    r.normalized = value_of<float>(read(p, FT_NORMALIZED));
    p->Release();
}

int32_t ControlClient_automation2::OnParameterChanged(int32_t handle, int32_t, int32_t, const void*, int32_t) {
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].handle == handle) {
            // The whole row is reread whichever field changed, since a new type or value can
            // affect several cells. The loop goes on afterwards, so a handle listed twice has both
            // rows refreshed.
            ReadRow(rows_[i]);
            // The heading takes the first band, so row 0 starts at kRowHeight.
            const int top = kRowHeight * static_cast<int>(i + 1);
            InvalidateRect(RECT{0, top, GetClientRect().right, top + kRowHeight});
        }
    return 0;
}

// Hidden columns take no width. Passing kColumns gives the width of the whole table, which is how
// CalcLayout uses it.
int ControlClient_automation2::ColumnLeft(int column) const {
    int x = 0;
    for (int c = 0; c < column; ++c)
        if (ColumnShown(c)) x += kWidths[c];
    return x;
}

int ControlClient_automation2::ColumnAt(int x) const {
    int left = 0;
    for (int c = 0; c < kColumns; ++c) {
        if (!ColumnShown(c)) continue;
        // The right edge belongs to the next column, so neighbours never both match. A point left
        // of the table or past the last shown column gives -1.
        if (x >= left && x < left + kWidths[c]) return c;
        left += kWidths[c];
    }
    return -1;
}

SIZE ControlClient_automation2::CalcLayout(int, int) {
    // One extra row for the heading and one extra pixel for the closing line: three parameters
    // need 4 * kRowHeight + 1.
    const SIZE size{ColumnLeft(kColumns), kRowHeight * static_cast<int>(rows_.size() + 1) + 1};
    cached_width_ = size.cx;
    cached_height_ = size.cy;
    return size;
}

void ControlClient_automation2::Draw(platform::gfx::Canvas& dc) {
    using namespace platform::gfx;
    const RECT client = GetClientRect();
    dc.FillSolidRect(client, 0xFFFFFF);
    const int saved = dc.SaveDC();
    auto cell_text = [&](int row_index, int column, const std::u16string& text) {
        const int left = ColumnLeft(column);
        const int top = kRowHeight * row_index;
        // Saved for each cell because IntersectClipRect can only shrink the clip; without the
        // restore the next cell would be cut by this one.
        dc.SaveDC();
        dc.IntersectClipRect(RECT{left + 2, top, left + kWidths[column] - 2, top + kRowHeight});
        // Centres by the height of "M", so all cells share a baseline whatever letters they hold.
        // A row of 20 with a text height of 14 starts the text 3 down.
        dc.TextOut(left + 4, top + (kRowHeight - dc.GetTextExtent(u"M").cy) / 2, text);
        dc.RestoreDC();
    };
    // The headings on the skin's heading band, the cells in its edit fields' font.
    SkinInfo* skin = GetSkin();
    {
        SkinFontSelection font(skin, dc, u"properties_heading", -1);
        const SkinFontInfo& heading = SkinFontOf(*this, u"properties_heading");
        // A negative background means the skin gives no heading colour, and the white fill stays.
        if (heading.background >= 0)
            dc.FillSolidRect(RECT{0, 0, client.right, kRowHeight}, static_cast<COLORREF>(heading.background));
        for (int c = 0; c < kColumns; ++c)
            if (ColumnShown(c)) cell_text(0, c, kHeadings[c]);
        // The heading font is put back before the cell font is selected further down, so the two
        // selections do not overlap.
        font.Restore();
    }
    // Null without a skin or without the image; the rows then get a drawn dial instead.
    CAnimBitmap* knob = skin != nullptr ? skin->GetImage(kKnobImage, 0) : nullptr;
    SkinFontSelection font(skin, dc, u"control_edit", -1);
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const row& r = rows_[i];
        const int index = static_cast<int>(i + 1);
        for (int c = 0; c < kColumns; ++c)
            if (ColumnShown(c) && c != kKnobColumn && !r.cells[c].empty()) cell_text(index, c, r.cells[c]);
        if (r.knob && ColumnShown(kKnobColumn)) {
            const int cx = ColumnLeft(kKnobColumn) + kWidths[kKnobColumn] / 2;
            const int cy = kRowHeight * index + kRowHeight / 2;
            if (knob != nullptr && knob->frame_width > 0 && knob->frame_height > 0) {
                // The frame the skin's small knob shows at this value, as its panel control
                // picks it.
                const double v = std::clamp(static_cast<double>(r.normalized), 0.0, 1.0);
                // Rounds to the nearest frame: with last_frame 60 and a value of 0.26, 15.6 + 0.5
                // is cut to frame 16.
                const int frame = static_cast<int>(
                    std::floor(static_cast<double>(std::max(knob->last_frame, 0)) * v + 0.5));
                // A frame taller than the row is cropped equally at top and bottom. With a frame
                // height of 32 and a row of 20, the copy begins 6 lines into the frame. Frames lie
                // one below the other in the image, hence the multiplication by frame_height.
                const int h = std::min(knob->frame_height, kRowHeight);
                knob->BlendGamma(dc, cx - knob->frame_width / 2, cy - h / 2, knob->frame_width, h, 0,
                                 frame * knob->frame_height + (knob->frame_height - h) / 2);
            } else {
                const int radius = kRowHeight / 2 - 2;
                dc.SelectPen(Pen{PS_SOLID, 1, 0x404040});
                dc.SelectBrush(Brush::Solid(0xD8D8D8));
                dc.Ellipse(RECT{cx - radius, cy - radius, cx + radius + 1, cy + radius + 1});
                // Without a skin image: 0 at seven o'clock, 1 at five o'clock, clockwise.
                const double v = std::clamp(static_cast<double>(r.normalized), 0.0, 1.0);
                // A value of 0 gives 225 degrees, 0.5 gives 90 (straight up) and 1 gives -45. The
                // sine is subtracted below because y grows downwards on the canvas.
                const double angle = (225.0 - 270.0 * v) * 3.14159265358979 / 180.0;
                dc.SelectPen(Pen{PS_SOLID, 2, 0x000000});
                dc.MoveTo(cx, cy);
                dc.LineTo(cx + static_cast<int>(std::lround(std::cos(angle) * (radius - 1))),
                          cy - static_cast<int>(std::lround(std::sin(angle) * (radius - 1))));
            }
        }
    }
    font.Restore();
    // Row lines.
    dc.SelectPen(Pen{PS_SOLID, 1, 0xC0C0C0});
    // Counts one line more than there are bands: three parameters and the heading need five lines.
    // The last falls on the extra pixel that CalcLayout adds.
    for (std::size_t i = 0; i <= rows_.size() + 1; ++i) {
        const int y = kRowHeight * static_cast<int>(i);
        dc.MoveTo(0, y);
        dc.LineTo(client.right, y);
    }
    // The cell that has the keyboard.
    if (current_row_ >= 0 && current_row_ < static_cast<int>(rows_.size()) && current_column_ >= 0) {
        // The frame lies one pixel inside the cell, which keeps it clear of the row lines.
        const int left = ColumnLeft(current_column_);
        const int top = kRowHeight * (current_row_ + 1);
        dc.FrameRect(RECT{left + 1, top + 1, left + kWidths[current_column_] - 1, top + kRowHeight},
                     Brush::Solid(0xD07020));
    }
    dc.RestoreDC(saved);
}

// Lists the cells that TAB can stop at, row by row and from left to right. It is worked out anew
// on each call because whether a cell can be edited depends on the parameter's present state in
// the host.
std::vector<std::pair<int, int>> ControlClient_automation2::TabOrder() const {
    std::vector<std::pair<int, int>> cells;
    for (int i = 0; i < static_cast<int>(rows_.size()); ++i)
        for (int c = 0; c < kColumns; ++c) {
            if (!ColumnShown(c)) continue;
            const bool knob = c == kKnobColumn && rows_[static_cast<std::size_t>(i)].knob;
            if (knob || CellEditable(i, c) || CellList(i, c, nullptr, nullptr)) cells.emplace_back(i, c);
        }
    return cells;
}

void ControlClient_automation2::SetCurrentCell(int row_index, int column) {
    // Selecting the same cell again causes no repaint.
    if (row_index == current_row_ && column == current_column_) return;
    current_row_ = row_index;
    current_column_ = column;
    Invalidate(false);
}

// Reports the keys that DoKeyDown acts on for the current cell, so the two must be changed
// together. TAB counts only while there is a cell to stop at, and the arrows only on a knob.
bool ControlClient_automation2::UsesKey(std::uint32_t key) {
    using namespace platform::window;
    if (key == VK_TAB) return !TabOrder().empty();
    if (current_row_ < 0) return false;
    if (current_column_ == kKnobColumn)
        return key == VK_UP || key == VK_DOWN || key == VK_LEFT || key == VK_RIGHT;
    return key == VK_RETURN || key == VK_SPACE;
}

void ControlClient_automation2::DoKeyDown(std::uint32_t key, std::uint32_t repeat, std::uint32_t flags) {
    using namespace platform::window;
    if (key == VK_TAB) {
        const std::vector<std::pair<int, int>> order = TabOrder();
        if (order.empty()) return;
        platform::window::Window* host = GetHostWnd();
        // The Shift state comes from the screen. Without a host window TAB walks forward.
        const bool back = host != nullptr && host->GetScreen() != nullptr &&
                          (host->GetScreen()->KeyState() & MK_SHIFT) != 0;
        // When the current cell is not in the list, for instance before any was chosen, the walk
        // enters at the first cell, or at the last one when going back.
        auto at = std::find(order.begin(), order.end(), std::make_pair(current_row_, current_column_));
        std::size_t next = 0;
        if (at == order.end())
            next = back ? order.size() - 1 : 0;
        else {
            const auto i = static_cast<std::size_t>(at - order.begin());
            // The size is added before subtracting because the index is unsigned. Going back from
            // cell 0 of 5 gives (0 + 5 - 1) % 5 = 4.
            next = back ? (i + order.size() - 1) % order.size() : (i + 1) % order.size();
        }
        SetCurrentCell(order[next].first, order[next].second);
        return;
    }
    if (current_row_ < 0 || current_row_ >= static_cast<int>(rows_.size())) return;
    if (current_column_ == kKnobColumn) {
        // The arrows step the knob as the panel's knobs step: a hundredth of the range.
        int step = 0;
        if (key == VK_UP || key == VK_RIGHT) step = 1;
        if (key == VK_DOWN || key == VK_LEFT) step = -1;
        if (step != 0)
            SetNormalized(current_row_, rows_[static_cast<std::size_t>(current_row_)].normalized +
                                            0.01f * static_cast<float>(step));
        return;
    }
    if (key == VK_RETURN || key == VK_SPACE) {
        // The list is tried first; a cell that has none falls through to the text editor, which
        // refuses cells it can't edit.
        if (!OpenList(current_row_, current_column_)) EditCell(current_row_, current_column_);
        return;
    }
    CPaintObject::DoKeyDown(key, repeat, flags);
}

void ControlClient_automation2::SetNormalized(int row_index, float value) {
    if (row_index < 0 || row_index >= static_cast<int>(rows_.size()) || host_ == nullptr) return;
    // Callers may pass a value beyond the range: a step up from 0.995 asks for 1.005 and is stored
    // as 1.
    value = std::clamp(value, 0.0f, 1.0f);
    IGuiHostParameter* p = nullptr;
    if (host_->GetParameter(rows_[static_cast<std::size_t>(row_index)].handle, &p) != 0 || p == nullptr)
        return;
    p->SetValueRaw(FT_NORMALIZED, 0, &value, sizeof value);
    p->Release();
    // The knob shows its new place at once; the host's notice of the change confirms it.
    rows_[static_cast<std::size_t>(row_index)].normalized = value;
    Invalidate(false);
}

bool ControlClient_automation2::CellEditable(int row_index, int column) const {
    if (host_ == nullptr || row_index < 0 || row_index >= static_cast<int>(rows_.size()) || !ColumnShown(column))
        return false;
    // A hosted plug-in names its parameters itself: their labels are not renamed here.
    if (column == 2) return !always_knob_;
    // Past this line only the value column is left, and a value with a fixed choice is left to the
    // list instead of free text.
    if (column != 4 || CellList(row_index, column, nullptr, nullptr)) return false;
    IGuiHostParameter* p = nullptr;
    if (host_->GetParameter(rows_[row_index].handle, &p) != 0 || p == nullptr) return false;
    bool polyphonic = false;
    p->IsPolyphonic(&polyphonic);
    int32_t type = -1;
    p->GetFieldType(FT_VALUE, &type);
    // Released before the decisions below, so each of their returns is balanced.
    p->Release();
    if (polyphonic) return false;
    if (type == DT_FLOAT || type == DT_INT) return true;
    // A text value can be typed in the full table; in the reduced one this needs always_knob_ as
    // well.
    return type == DT_TEXT && (!reduced_ || always_knob_);
}

bool ControlClient_automation2::EditCell(int row_index, int column) {
    if (!CellEditable(row_index, column)) return false;
    const int32_t handle = rows_[static_cast<std::size_t>(row_index)].handle;
    // The callback holds a weak pointer and the parameter's handle, not this table or the row
    // number, so it stays valid however long the editor lives.
    std::weak_ptr<ControlClient_automation2*> alive = alive_;
    auto* edit = new TableCellEdit(rows_[static_cast<std::size_t>(row_index)].cells[column],
                                   [alive, handle, column](const std::u16string& text) {
                                       std::shared_ptr<ControlClient_automation2*> table = alive.lock();
                                       if (table != nullptr && *table != nullptr) (*table)->CommitCell(handle, column, text);
                                   });
    if (!PlaceOverCell(edit, row_index, column)) {
        // The editor belongs to this method until PlaceOverCell succeeds; after that the view owns
        // it and it must not be deleted here.
        delete edit;
        return false;
    }
    edit->RequestFocusFromParent();
    return true;
}

// Decides whether a cell is chosen from a list and, when asked, returns the items and the current
// choice. Both outputs may be null, as when TabOrder just needs the answer, and they are left
// untouched when the result is false.
bool ControlClient_automation2::CellList(int row_index, int column, std::u16string* list, int32_t* value) const {
    if (host_ == nullptr || row_index < 0 || row_index >= static_cast<int>(rows_.size()) || !ColumnShown(column))
        return false;
    if (column != 4 && column != 8 && column != 9) return false;
    IGuiHostParameter* p = nullptr;
    if (host_->GetParameter(rows_[row_index].handle, &p) != 0 || p == nullptr) return false;
    const int32_t field = column == 4 ? FT_VALUE : column == 8 ? FT_IGNORE_PROGRAM_CHANGE : FT_PRIVATE;
    bool polyphonic = false;
    p->IsPolyphonic(&polyphonic);
    int32_t type = -1, list_type = -1;
    p->GetFieldType(field, &type);
    p->GetFieldType(FT_ENUM_LIST, &list_type);
    bool is_list = false;
    std::u16string items;
    int32_t current = 0;
    // Being polyphonic rules out a list for the value column alone; the two flag columns are not
    // per voice and keep theirs.
    if (type == DT_BOOL && (column != 4 || !polyphonic)) {
        is_list = true;
        items = u"false,true";
        current = value_of<uint8_t>(read(p, field)) != 0 ? 1 : 0;
    } else if (column == 4 && type == DT_INT && list_type == DT_TEXT && !polyphonic) {
        is_list = true;
        // An integer whose enum list is text takes its choices from that list, and the stored
        // integer is passed on as the current one.
        items = text_of(read(p, FT_ENUM_LIST));
        current = value_of<int32_t>(read(p, field));
    }
    p->Release();
    if (is_list && list != nullptr) *list = std::move(items);
    if (is_list && value != nullptr) *value = current;
    return is_list;
}

bool ControlClient_automation2::OpenList(int row_index, int column) {
    std::u16string items;
    int32_t value = 0;
    if (!CellList(row_index, column, &items, &value)) return false;
    const int32_t handle = rows_[static_cast<std::size_t>(row_index)].handle;
    std::weak_ptr<ControlClient_automation2*> alive = alive_;
    auto* list = new TableCellList(std::move(items), value, [alive, handle, column](int32_t chosen) {
        std::shared_ptr<ControlClient_automation2*> table = alive.lock();
        if (table != nullptr && *table != nullptr) (*table)->CommitChoice(handle, column, chosen);
    });
    // Allows 8 pixels for a character, so a column of 120 pixels gives 15.
    list->SetWidthInCharacters(kWidths[column] / 8);
    if (!PlaceOverCell(list, row_index, column)) {
        delete list;
        return false;
    }
    list->RequestFocusFromParent();
    return true;
}

// Puts an editor over a cell as a child of the nearest enclosing view, not of the table. Returns
// false without touching the editor when there is no such view, and the caller then still owns it.
bool ControlClient_automation2::PlaceOverCell(CVisualOb* editor, int row_index, int column) {
    CVisualOb* view = GetParent();
    while (view != nullptr && dynamic_cast<CMyView_base*>(view) == nullptr) view = view->GetParent();
    if (view == nullptr) return false;
    // Mapped into the view's coordinates because the view becomes the parent. The row is shifted
    // by one for the heading.
    const POINT o = MapPointTo(view, POINT{ColumnLeft(column), kRowHeight * (row_index + 1)});
    // The extra pixel of height covers the line below the row.
    editor->SetRect(RECT{o.x, o.y, o.x + kWidths[column], o.y + kRowHeight + 1});
    // Ownership passes to the view here, and attaching comes after, when the editor has its place
    // and its parent.
    view->AddOwnedChild(editor);
    editor->Attach();
    return true;
}

void ControlClient_automation2::CommitChoice(int32_t handle, int column, int32_t value) {
    IGuiHostParameter* p = nullptr;
    if (host_ == nullptr || host_->GetParameter(handle, &p) != 0 || p == nullptr) return;
    // The mapping from column to field must match the one in CellList, or a choice would be
    // written to a different field from the one it was read from.
    const int32_t field = column == 4 ? FT_VALUE : column == 8 ? FT_IGNORE_PROGRAM_CHANGE : FT_PRIVATE;
    int32_t type = -1;
    p->GetFieldType(field, &type);
    if (type == DT_BOOL) {
        // A boolean field is one byte, so the chosen position 0 or 1 is narrowed first; value_of
        // would read any other size as zero.
        const uint8_t b = value != 0 ? 1 : 0;
        p->SetValueRaw(field, 0, &b, 1);
    } else if (type == DT_INT) {
        p->SetValueRaw(field, 0, &value, sizeof value);
    }
    p->Release();
}

void ControlClient_automation2::CommitCell(int32_t handle, int column, const std::u16string& text) {
    IGuiHostParameter* p = nullptr;
    if (host_ == nullptr || host_->GetParameter(handle, &p) != 0 || p == nullptr) return;
    const int32_t field = column == 2 ? FT_SHORT_NAME : FT_VALUE;
    int32_t type = -1;
    // The type is asked for again at commit time, as the editor may have been open for a while. If
    // it stays -1, nothing is written.
    p->GetFieldType(field, &type);
    // The text in the field's own form; a number that does not read leaves the field alone.
    std::size_t used = 0;
    if (type == DT_FLOAT) {
        const double v = platform::parse_double(text, &used);
        const auto f = static_cast<float>(v);
        // The test is made on the float, not the double: "1e39" fits a double but not a float and
        // is rejected. A used count of 0 means no number was read.
        if (used > 0 && std::isfinite(f)) p->SetValueRaw(field, 0, &f, sizeof f);
    } else if (type == DT_INT) {
        const long v = platform::parse_long(text, 10, &used);
        // Limits the number instead of letting it wrap: where long has 64 bits, 3000000000 is
        // stored as 2147483647.
        const auto i = static_cast<int32_t>(std::clamp<long>(v, INT32_MIN, INT32_MAX));
        if (used > 0) p->SetValueRaw(field, 0, &i, sizeof i);
    } else if (type == DT_TEXT) {
        // The size is in bytes and leaves out a terminator, as text_of expects: "abc" is written
        // as 6 bytes.
        p->SetValueRaw(field, 0, text.data(), static_cast<int32_t>(2 * text.size()));
    }
    p->Release();
}

void ControlClient_automation2::DoLButtonDown(std::uint32_t, int x, int y) {
    // The heading gives -1. With a row height of 20, y = 25 gives 25 / 20 - 1 = 0, the first
    // parameter.
    const int index = y / kRowHeight - 1;
    const int column = ColumnAt(x);
    if (index >= 0 && index < static_cast<int>(rows_.size()) && column >= 0) {
        // The clicked cell takes the keyboard (TAB walks on from it).
        RequestFocusFromParent();
        SetCurrentCell(index, column);
    }
    if (column != kKnobColumn) {
        // A row outside the table needs no test here, because both methods check it and return
        // false.
        if (!OpenList(index, column)) EditCell(index, column);
        return;
    }
    if (index < 0 || index >= static_cast<int>(rows_.size()) || !rows_[index].knob) return;
    // The drag state is complete before the capture is taken, so the first captured move finds a
    // valid row and start.
    drag_row_ = index;
    drag_y_ = y;
    drag_start_ = rows_[index].normalized;
    SetCapture();
}

void ControlClient_automation2::DoMouseMove(std::uint32_t flags, int, int y) {
    if (drag_row_ < 0 || host_ == nullptr) return;
    // The rate of the panel's knobs: 200 pixels for the whole range, 1000 with Ctrl held.
    const float rate = (flags & platform::window::MK_CONTROL) != 0 ? kFineDragPerPixel : kDragPerPixel;
    // Moving up raises the value: from y = 120 to 100 the change is +20 times the rate.
    const float change = static_cast<float>(drag_y_ - y) * rate;
    // Measured from the last move, not from the press, so pressing or releasing Ctrl midway
    // changes the rate from here on without a jump.
    drag_y_ = y;
    // The running value is kept apart from the row's, which a change notice can overwrite during
    // the drag. Clamping it at each move means that turning back after overshooting an end takes
    // effect at once.
    drag_start_ = std::clamp(drag_start_ + change, 0.0f, 1.0f);
    SetNormalized(drag_row_, drag_start_);
}

void ControlClient_automation2::DoLButtonUp(std::uint32_t flags, int x, int y) {
    if (drag_row_ >= 0) {
        DoMouseMove(flags, x, y);
        // Cleared before the mouse is released, so a move that arrives because of the release
        // changes nothing.
        drag_row_ = -1;
        ReleaseMouse();
    }
}

void ControlClient_automation2::AddContextMenuItems(IContextMenuBuilder* builder, int x, int y) {
    // Forgets the row of an earlier menu, so that a command from a menu opened elsewhere is not
    // applied to it.
    menu_row_ = -1;
    const int index = y / kRowHeight - 1;
    if (host_ != nullptr && index >= 0 && index < static_cast<int>(rows_.size()) && ColumnAt(x) == 7) {
        IGuiHostParameter* p = nullptr;
        if (host_->GetParameter(rows_[index].handle, &p) == 0 && p != nullptr) {
            // Copied out so that the parameter can be released before the parsing starts.
            const std::u16string items = text_of(read(p, FT_MENU_ITEMS));
            p->Release();
            // "text=value" items, the values of the others counting on from the one before.
            int value = 0;
            std::size_t start = 0;
            while (start < items.size()) {
                std::size_t end = items.find(u',', start);
                if (end == std::u16string::npos) end = items.size();
                std::u16string item = items.substr(start, end - start);
                const std::size_t equals = item.find(u'=');
                if (equals != std::u16string::npos) {
                    int v = 0;
                    // Stops at the first character that is not a digit, so "=abc" reads as 0. The
                    // bound on v allows at most six digits of value, 999999, which can't overflow
                    // an int.
                    for (std::size_t i = equals + 1; i < item.size() && item[i] >= u'0' && item[i] <= u'9' && v < 100000; ++i)
                        v = v * 10 + (item[i] - u'0');
                    value = v;
                    item.resize(equals);
                }
                while (!item.empty() && item.front() == u' ') item.erase(item.begin());
                // An empty item gets no entry but still uses up its number: in "A,,C" the C has
                // the value 2. The value is the entry's own id, which the client gets back as the
                // command.
                if (!item.empty()) builder->AddItem(this, value, item, 100, IContextMenuBuilder::kPlain);
                ++value;
                start = end + 1;
            }
            // Remembered for OnContextMenuCommand, which receives an id and a point but no row.
            menu_row_ = index;
        }
    }
    CPaintObject::AddContextMenuItems(builder, x, y);
}

void ControlClient_automation2::OnContextMenuCommand(int id, int x, int y) {
    if (menu_row_ >= 0 && menu_row_ < static_cast<int>(rows_.size()) && host_ != nullptr) {
        IGuiHostParameter* p = nullptr;
        const int32_t choice = id;
        if (host_->GetParameter(rows_[menu_row_].handle, &p) == 0 && p != nullptr) {
            // Used up by this command, so a later one without a new menu goes to the base class.
            menu_row_ = -1;
            // The item's value is written as the selection; how it changes the controller is left
            // to the host.
            p->SetValueRaw(FT_MENU_SELECTION, 0, &choice, sizeof choice);
            p->Release();
            return;
        }
    }
    CPaintObject::OnContextMenuCommand(id, x, y);
}
