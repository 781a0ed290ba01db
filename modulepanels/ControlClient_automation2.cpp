/*
 * Shows a set of parameters as a table: a row of headings, then a row of cells for each parameter
 * that is not the host's own, on a white ground. The constructor builds everything once; handles
 * are sorted by path, and the value type, polyphony and hosting of a parameter decide which cells
 * its row gets. Most cells are tied through the automator to a field of their parameter, directly
 * or through a converter object placed in a further column of the same row. Because of these ties
 * the automator has to outlive the cells.
 */
#include "modulepanels/ControlClient_automation2.h"

#include <cstdlib>
#include <map>

#include "document/values/GuiPatchAutomator.h"
#include "document/values/IGuiHost.h"
#include "hosting/parameter_vst.h"
#include "modulepanels/ui_conv_invisible.h"
#include "modulepanels/ui_list_entry3.h"
#include "modulepanels/ui_menu_popup.h"
#include "modulepanels/ui_text_entry3.h"
#include "panel/CMyBmpCtrl3.h"
#include "panel/CMyBrowseButton2.h"
#include "params/FieldTypes.h"
#include "params/PatchParameter_base.h"
#include "platform/gfx/Canvas.h"
#include "registry/InterfaceObject.h"

namespace {

// The pins every entry object has at the same index.
constexpr int32_t kWriteablePin = 3;
constexpr int32_t kHintPin = 5;

// A parameter of the host for the time of one use.
struct parameter_use {
    // Null when there is no host or the handle finds nothing. The methods below use it unchecked,
    // so test it first.
    IGuiHostParameter* p = nullptr;
    parameter_use(IGuiHost* host, int32_t handle) {
        // Zero means success. After a failure p is put back to null, so the destructor releases
        // nothing.
        if (host == nullptr || host->GetParameter(handle, &p) != 0) p = nullptr;
    }
    ~parameter_use() {
        if (p != nullptr) p->Release();
    }
    // A copy would release the same parameter a second time.
    parameter_use(const parameter_use&) = delete;
    parameter_use& operator=(const parameter_use&) = delete;

    // Copies a field's raw value. The block handed out by GetValueRaw is freed here, so the caller
    // gets an independent vector; it is empty when no block or no positive size comes back.
    std::vector<uint8_t> bytes(int32_t field) const {
        void* block = nullptr;
        int32_t size = 0;
        p->GetSize(field, 0, &size);
        p->GetValueRaw(field, 0, &block);
        std::vector<uint8_t> out;
        if (block != nullptr && size > 0) out.assign(static_cast<uint8_t*>(block), static_cast<uint8_t*>(block) + size);
        std::free(block);
        return out;
    }
    // Reads the field as 16-bit units, low byte first: the bytes 41 00 42 00 give "AB". An odd
    // last byte is dropped, so 5 bytes give 2 units.
    std::u16string text(int32_t field) const {
        const std::vector<uint8_t> b = bytes(field);
        std::u16string t(b.size() / 2, u'\0');
        for (std::size_t i = 0; i < t.size(); ++i)
            t[i] = static_cast<char16_t>(b[2 * i] | (b[2 * i + 1] << 8));
        return t;
    }
    // Only the first byte counts; a field without data reads as false.
    bool flag(int32_t field) const {
        const std::vector<uint8_t> b = bytes(field);
        return !b.empty() && b[0] != 0;
    }
    // Answers -1 when the field's type can't be had.
    int32_t type(int32_t field) const {
        int32_t datatype = -1;
        return p->GetFieldType(field, &datatype) == 0 ? datatype : -1;
    }
};

// A pin the object doesn't have is passed over.
void set_text(HasGuiPins& object, int32_t pin, const std::u16string& text) {
    if (IGuiPin* p = object.GetPin(pin)) p->SetDefaultFromText(text);
}

// Joins an input pin of a cell to an output pin of a converter of the row.
void join(HasGuiPins& object, int32_t pin, generic_feature* output) {
    // The cast also gives null for a missing pin, so such a cell just stays unconnected.
    if (auto* control = dynamic_cast<generic_control*>(object.GetPin(pin))) control->Attach(output);
}

ui_text_entry3* text_cell(bool writeable) {
    auto* cell = new ui_text_entry3();
    set_text(*cell, ui_text_entry3::PN_STYLE, ControlClient_automation2::kCellStyle);
    set_text(*cell, kWriteablePin, writeable ? u"1" : u"0");
    return cell;
}

ui_list_entry3* list_cell() {
    auto* cell = new ui_list_entry3();
    set_text(*cell, ui_list_entry3::PN_STYLE, ControlClient_automation2::kCellStyle);
    set_text(*cell, kWriteablePin, u"1");
    return cell;
}

}  // namespace

ControlClient_automation2::ControlClient_automation2(GuiPatchAutomator* automator, const std::vector<int32_t>& handles,
                                                     bool reduced)
    : automator_(automator), selector_(reduced ? 2 : 1) {
    SetFlag(VF_OWNED | VF_STRETCH_COLUMN, true);
    SetGridLines(true, false);
    // Hidden columns keep their number and get width 0, so the column constants hold for the
    // reduced form too.
    for (int c = 0; c < kColumns; ++c) SetColumnWidth(c, ColumnShown(c) ? kWidths[c] : 0);
    Build(handles);
}

// C++ destroys members before the base class part, which holds the cells as grid children. Without
// the explicit call the automator would go first, while pins bound to it still exist.
ControlClient_automation2::~ControlClient_automation2() {
    // The cells leave the automator's pins before the automator goes.
    DeleteOwnedChildren();
    automator_.reset();
}

// The index counts parameter rows from 0, whereas grid row 0 holds the headings. Outside the range
// the answer is null.
CVisualOb* ControlClient_automation2::Cell(int row_index, int column) const {
    if (row_index < 0 || row_index >= static_cast<int>(rows_.size()) || column < 0 || column >= kColumns)
        return nullptr;
    return rows_[static_cast<std::size_t>(row_index)].cells[static_cast<std::size_t>(column)];
}

CVisualOb* ControlClient_automation2::Heading(int column) const {
    return column >= 0 && column < kColumns ? headings_[static_cast<std::size_t>(column)] : nullptr;
}

// Marks the cell as owned, so that the table deletes it. Tab numbers are given out in call order,
// so the order of the placements in AddRow is the keyboard order; headings and converters take no
// number.
void ControlClient_automation2::Place(CVisualOb* cell, int row_number, int column, bool focusable) {
    cell->SetFlag(VF_OWNED, true);
    if (focusable) cell->SetTabOrder(next_tab_++);
    AddGridChild(cell, row_number, column);
}

void ControlClient_automation2::Build(const std::vector<int32_t>& handles) {
    // Row 0: the headings of the shown columns.
    for (int c = 0; c < 10; ++c) {
        if (!ColumnShown(c)) continue;
        auto* heading = new ui_text_entry3();
        set_text(*heading, ui_text_entry3::PN_TEXT, kHeadings[c]);
        set_text(*heading, ui_text_entry3::PN_STYLE, kHeadingStyle);
        set_text(*heading, kWriteablePin, u"0");
        heading->SetFlag(VF_FOCUSABLE, false);
        Place(heading, 0, c, false);
        headings_[static_cast<std::size_t>(c)] = heading;
    }
    IGuiHost* host = automator_ != nullptr ? automator_->GetHost() : nullptr;
    // Without a host the table consists of its headings alone.
    if (host == nullptr) return;
    // Rows in path order; equal paths keep the order in which they were listed.
    std::multimap<std::u16string, int32_t> by_path;
    for (int32_t handle : handles) {
        const parameter_use use(host, handle);
        if (use.p == nullptr || use.flag(FT_IS_HOST_PARAMETER)) continue;
        // The order is by character code, so "B" (0x42) comes before "a" (0x61).
        by_path.emplace(use.text(FT_LONG_NAME), handle);
    }
    int row_number = 1;
    for (const auto& entry : by_path) AddRow(entry.second, row_number++);
}

// Makes the cells of one parameter and records them in rows_. A handle that no longer resolves
// adds neither.
void ControlClient_automation2::AddRow(int32_t handle, int row_number) {
    const parameter_use use(automator_->GetHost(), handle);
    if (use.p == nullptr) return;
    row r;
    r.handle = handle;
    // Places a cell and notes it under its column, which is how Cell finds it later.
    auto put = [&](CVisualOb* cell, int column, bool focusable) {
        Place(cell, row_number, column, focusable);
        r.cells[static_cast<std::size_t>(column)] = cell;
    };
    auto bind = [&](HasGuiPins& object, int32_t pin, int32_t field) {
        automator_->BindPin(handle, field, object.GetPin(pin), false);
    };

    bool polyphonic = false;
    use.p->IsPolyphonic(&polyphonic);
    const bool hosted = dynamic_cast<parameter_vst*>(use.p) != nullptr;
    const auto* patch = dynamic_cast<const PatchParameter_base*>(use.p);
    const bool reports_while_host_sets = patch != nullptr && patch->ReportsWhileHostSets();
    const int32_t value_type = use.type(FT_VALUE);
    // A hosted parameter gets a knob whatever its type. Others need a single value that is neither
    // text nor blob, so a monophonic bool has both a knob and a list.
    const bool knob = hosted || (!polyphonic && value_type != DT_TEXT && value_type != DT_BLOB);

    if (ColumnShown(kPathColumn)) {
        auto* path = text_cell(false);
        bind(*path, ui_text_entry3::PN_TEXT, FT_LONG_NAME);
        bind(*path, kHintPin, FT_LONG_NAME);
        put(path, kPathColumn, true);
    }
    {
        // A hosted plug-in names its parameters itself.
        auto* label = text_cell(!hosted);
        bind(*label, ui_text_entry3::PN_TEXT, FT_SHORT_NAME);
        bind(*label, kHintPin, FT_SHORT_NAME);
        put(label, kLabelColumn, true);
    }
    if (knob) {
        auto* k = new CMyBmpCtrl3(kKnobImage);
        k->SetFlag(VF_CENTRE_IN_COLUMN, true);
        // The knob works on the normalized value, so it needs no knowledge of the parameter's type
        // or range.
        automator_->BindPin(handle, FT_NORMALIZED, &k->PositionPin(), false);
        put(k, kKnobColumn, true);
    }

    // A number shown as text through a converter of the row: the value, or a range end.
    auto number_cell = [&](int column, int converter_column, int32_t field) {
        if (!ColumnShown(column)) return;
        auto* cell = text_cell(true);
        if (value_type == DT_FLOAT) {
            auto* conv = new ui_conv_float_text();
            conv->Decimals().SetDefaultFromText(u"3");
            automator_->BindPin(handle, field, &conv->Value(), false);
            join(*cell, ui_text_entry3::PN_TEXT, &conv->Text());
            put(conv, converter_column, false);
        } else {
            auto* conv = new ui_conv_int_text();
            automator_->BindPin(handle, field, &conv->In(), false);
            join(*cell, ui_text_entry3::PN_TEXT, &conv->Text());
            put(conv, converter_column, false);
        }
        put(cell, column, true);
    };
    // A flag shown as the list "false,true" through a converter of the row.
    auto flag_cell = [&](int column, int converter_column, int32_t field) {
        if (!ColumnShown(column)) return;
        auto* conv = new ui_conv_bool_int();
        automator_->BindPin(handle, field, &conv->In(), false);
        put(conv, converter_column, false);
        auto* cell = list_cell();
        // The converter turns the flag into a list choice, so the order of the two words matters.
        set_text(*cell, ui_list_entry3::PN_ITEM_LIST, u"false,true");
        join(*cell, ui_list_entry3::PN_CHOICE, &conv->Out());
        put(cell, column, true);
    };

    // A polyphonic parameter has no single value to show and gets no value cell, but its range
    // cells are still made.
    switch (value_type) {
        case DT_TEXT:
            if (!polyphonic) {
                // In the reduced form only a hosted parameter's text can be edited.
                auto* value = text_cell(!Reduced() || hosted);
                bind(*value, ui_text_entry3::PN_TEXT, FT_VALUE);
                if (hosted) {
                    // A hosted plug-in's text ("0.000000 dB") is typed as the plug-in reads it
                    // when it reads typed text; otherwise the box edits the 0-1 value, shown
                    // as such while editing.
                    auto* conv = new ui_conv_float_text();
                    conv->Decimals().SetDefaultFromText(u"4");
                    automator_->BindPin(handle, FT_NORMALIZED, &conv->Value(), false);
                    put(conv, 10, false);
                    // Captures the handle, not the parameter, because the use above ends with
                    // AddRow; the parameter is looked up afresh at each call. A null answer means
                    // no other source for the edit.
                    value->SetEditSource([this, handle, conv]() -> generic_feature* {
                        const parameter_use now(automator_ != nullptr ? automator_->GetHost() : nullptr, handle);
                        auto* parameter = dynamic_cast<parameter_vst*>(now.p);
                        if (parameter == nullptr || parameter->TakesTypedText()) return nullptr;
                        return &conv->Text();
                    });
                }
                put(value, kValueColumn, true);
            }
            break;
        case DT_BOOL:
            if (!polyphonic) flag_cell(kValueColumn, 10, FT_VALUE);
            break;
        case DT_FLOAT:
            if (!polyphonic) number_cell(kValueColumn, 10, FT_VALUE);
            number_cell(kLoColumn, 14, FT_RANGE_LO);
            number_cell(kHiColumn, 15, FT_RANGE_HI);
            break;
        case DT_INT:
            // An integer with an enum list is picked by name, and its range cells are left out.
            if (use.type(FT_ENUM_LIST) == DT_TEXT) {
                if (!polyphonic) {
                    auto* value = list_cell();
                    bind(*value, ui_list_entry3::PN_CHOICE, FT_VALUE);
                    bind(*value, ui_list_entry3::PN_ITEM_LIST, FT_ENUM_LIST);
                    put(value, kValueColumn, true);
                }
            } else {
                if (!polyphonic) number_cell(kValueColumn, 10, FT_VALUE);
                number_cell(kLoColumn, 14, FT_RANGE_LO);
                number_cell(kHiColumn, 15, FT_RANGE_HI);
            }
            break;
        default:
            break;
    }
    // Text has no range, so the low-end column is free for the file button.
    if (value_type == DT_TEXT && ColumnShown(kLoColumn) && !use.text(FT_FILE_EXTENSION).empty()) {
        auto* browse = new CMyBrowseButton2();
        // The file type is copied once here, while the file name is bound to the same value field
        // as the text cell.
        browse->FileTypePin().SetDefaultFromText(use.text(FT_FILE_EXTENSION));
        automator_->BindPin(handle, FT_VALUE, &browse->FileNamePin(), false);
        put(browse, kLoColumn, true);
    }
    if (!reports_while_host_sets) {
        auto* menu = new ui_menu_popup();
        set_text(*menu, ui_menu_popup::PN_STYLE, kCellStyle);
        set_text(*menu, ui_menu_popup::PN_MOMENTARY, u"1");
        bind(*menu, ui_menu_popup::PN_ITEM_LIST, FT_MENU_ITEMS);
        bind(*menu, ui_menu_popup::PN_CHOICE, FT_MENU_SELECTION);
        auto* name = new ui_conv_automation_text();
        join(*menu, ui_menu_popup::PN_HEADING, &name->Name());
        automator_->BindPin(handle, FT_AUTOMATION, &name->ControllerId(), false);
        put(name, 13, false);
        put(menu, kControllerColumn, true);
    }
    flag_cell(kIgnoreProgramChangeColumn, 11, FT_IGNORE_PROGRAM_CHANGE);
    flag_cell(kPrivateColumn, 12, FT_PRIVATE);
    rows_.push_back(r);
}

// The white goes first; filled afterwards, it would cover the cells.
void ControlClient_automation2::Draw(platform::gfx::Canvas& dc) {
    dc.FillSolidRect(GetClientRect(), 0xFFFFFF);
    CTableGroup::Draw(dc);
}
