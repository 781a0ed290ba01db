/*
 * Keeps the dialog's row, number, name selection and template in step with a parameter's
 * automation id and template. The user's choices go through Apply, which packs them with MakeId
 * and writes both fields; changes from the host go through OnParameterChanged to Update, which
 * unpacks them. The flag applying_ keeps the two directions apart. Open comes first, since it
 * registers the client and records the values that Cancel writes back.
 */
#include "panel/dlg_assign_controller.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "registry/InterfaceObject.h"

const dlg_assign_controller::kind_row dlg_assign_controller::kRows[kRowCount] = {
    {u"<none>", -1},
    {u"CC", 2},
    {u"RPN", 3},
    {u"NRPN", 4},
    {u"SYSEX", 5},
    {u"Poly Trigger", 24},
    {u"Poly Gate", 20},
    {u"Poly Pitch", 19},
    {u"Poly Velocity Key On", 21},
    {u"Poly Velocity Key Off", 22},
    {u"Poly Aftertouch", 23},
    {u"Voice ID", 27},
    {u"Bender", 6},
    {u"Channel Pressure", 7},
};

namespace {

bool is_per_key(int32_t kind) {
    return kind >= 19 && kind <= 24;
}

// Rows whose number is always 0: none, SYSEX, Voice ID, Bender, Channel Pressure.
bool has_no_number(int32_t kind) {
    return kind == -1 || kind == 5 || kind == 27 || kind == 6 || kind == 7;
}

}  // namespace

dlg_assign_controller::dlg_assign_controller(IGuiHost* host, int32_t handle) : host_(host), handle_(handle) {}

dlg_assign_controller::~dlg_assign_controller() {
    // Leave clears registered_, so a dialog already closed is not removed a second time.
    if (registered_ && host_ != nullptr) host_->RemoveGuiClient(this);
}

int32_t dlg_assign_controller::ReadId() {
    int32_t id = -1;
    IGuiHostParameter* p = nullptr;
    if (host_ == nullptr || host_->GetParameter(handle_, &p) != 0 || p == nullptr) return id;
    void* block = nullptr;
    int32_t size = 0;
    p->GetSize(FT_AUTOMATION, 0, &size);
    p->GetValueRaw(FT_AUTOMATION, 0, &block);
    if (block != nullptr && size >= 4) std::memcpy(&id, block, 4);
    std::free(block);
    p->Release();
    return id;
}

std::u16string dlg_assign_controller::ReadTemplate() {
    std::u16string text;
    IGuiHostParameter* p = nullptr;
    if (host_ == nullptr || host_->GetParameter(handle_, &p) != 0 || p == nullptr) return text;
    void* block = nullptr;
    int32_t size = 0;
    p->GetSize(FT_AUTOMATION_SYSEX, 0, &size);
    p->GetValueRaw(FT_AUTOMATION_SYSEX, 0, &block);
    // The size is in bytes: 6 bytes make 3 characters.
    if (block != nullptr && size > 1) text.assign(static_cast<const char16_t*>(block), static_cast<std::size_t>(size) / 2);
    std::free(block);
    p->Release();
    return text;
}

void dlg_assign_controller::WriteId(int32_t id) {
    IGuiHostParameter* p = nullptr;
    if (host_ == nullptr || host_->GetParameter(handle_, &p) != 0 || p == nullptr) return;
    // A notice that arrives during the write must not be read back: Apply writes the id first, and
    // Update would then replace template_ with the parameter's old template before it is written.
    applying_ = true;
    p->SetValueRaw(FT_AUTOMATION, 0, &id, sizeof id);
    applying_ = false;
    p->Release();
}

void dlg_assign_controller::WriteTemplate(const std::u16string& text) {
    IGuiHostParameter* p = nullptr;
    if (host_ == nullptr || host_->GetParameter(handle_, &p) != 0 || p == nullptr) return;
    applying_ = true;
    p->SetValueRaw(FT_AUTOMATION_SYSEX, 0, text.data(), static_cast<int32_t>(2 * text.size()));
    applying_ = false;
    p->Release();
}

void dlg_assign_controller::Open() {
    if (!registered_ && host_ != nullptr) {
        host_->AddGuiClient(this);
        registered_ = true;
    }
    opening_id_ = ReadId();
    opening_template_ = ReadTemplate();
    Update(opening_id_, opening_template_);
    ShowControlsOfRow();
}

int32_t dlg_assign_controller::OnParameterChanged(int32_t handle, int32_t field, int32_t, const void*, int32_t) {
    if (handle != handle_ || applying_ || closed_) return 0;
    if (field == FT_AUTOMATION || field == FT_AUTOMATION_SYSEX) {
        Update(ReadId(), ReadTemplate());
        ShowControlsOfRow();
        if (on_update_) on_update_();
    }
    return 0;
}

void dlg_assign_controller::Update(int32_t id, const std::u16string& sysex) {
    const auto top = static_cast<int32_t>(static_cast<int8_t>(static_cast<uint32_t>(id) >> 24));
    int row = -1;
    for (int r = 0; r < kRowCount; ++r)
        if (kRows[r].kind == top) {
            row = r;
            break;
        }
    // For a kind that has no row, row_ and number_ stay as they were.
    if (row >= 0) {
        row_ = row;
        if (has_no_number(top))
            number_ = 0;
        else if (top == 2)
            number_ = id & 0xFF;
        else if (top == 3 || top == 4)
            number_ = id & 0xFFFF;
        else if (is_per_key(top))
            number_ = id & 0x7F;
    }
    // The name list has 128 entries, so a larger number, such as RPN 300, selects the last one.
    name_selection_ = std::clamp<int32_t>(number_, 0, 127);
    template_ = NormaliseTemplate(sysex);
}

void dlg_assign_controller::ShowControlsOfRow() {
    const int32_t kind = kRows[row_].kind;
    name_list_shown_ = kind == 2;
    number_shown_ = kind == 3 || kind == 4 || is_per_key(kind);
    template_shown_ = kind == 5;
    range_high_ = is_per_key(kind) ? 127 : 16383;
}

void dlg_assign_controller::SelectKind(int row) {
    if (row < 0 || row >= kRowCount) return;
    row_ = row;
    const int32_t kind = kRows[row].kind;
    if (kind == 5 || kind == 6 || kind == 7 || kind == 27) number_ = 0;
    // This sets range_high_ and must precede the clamp: going from RPN 300 to "Poly Gate" gives
    // 127.
    ShowControlsOfRow();
    number_ = std::clamp(number_, 0, range_high_);
    Apply();
}

void dlg_assign_controller::SelectControllerName(int index) {
    if (index < 0 || index > 127) return;
    name_selection_ = index;
    Apply();
}

void dlg_assign_controller::SetNumber(int32_t number) {
    number_ = std::clamp(number, 0, range_high_);
    Apply();
}

void dlg_assign_controller::SetTemplateText(const std::u16string& text) {
    template_ = NormaliseTemplate(text);
    Apply();
}

int32_t dlg_assign_controller::MakeId(int row, int32_t number) {
    if (row < 0 || row >= kRowCount) return -1;
    const int32_t kind = kRows[row].kind;
    int32_t mask = 0;
    if (kind == 2 || is_per_key(kind))
        mask = 0xFF;
    else if (kind == 3 || kind == 4)
        mask = 0xFFFF;
    return static_cast<int32_t>((static_cast<uint32_t>(kind) << 24) | static_cast<uint32_t>(number & mask));
}

// Only blanks and the letters a to f are changed, so "f0 7e" becomes "F07E"; other characters pass
// through unchecked.
std::u16string dlg_assign_controller::NormaliseTemplate(const std::u16string& text) {
    std::u16string out;
    for (char16_t c : text) {
        if (c == u' ') continue;
        out.push_back(c >= u'a' && c <= u'f' ? static_cast<char16_t>(c - u'a' + u'A') : c);
    }
    return out;
}

std::u16string dlg_assign_controller::ShownTemplate() const {
    std::u16string out;
    for (std::size_t i = 0; i < template_.size(); ++i) {
        out.push_back(template_[i]);
        // "F07E" is shown as "F0 7E " with a blank at the end, which NormaliseTemplate removes
        // when the text comes back.
        if (i % 2 == 1) out.push_back(u' ');
    }
    return out;
}

void dlg_assign_controller::Apply() {
    // In the CC row the name list decides, so a number given to SetNumber is replaced here.
    if (kRows[row_].kind == 2) number_ = name_selection_;
    WriteId(MakeId(row_, number_));
    WriteTemplate(template_);
}

void dlg_assign_controller::Ok() {
    if (closed_) return;
    Apply();
    Leave();
}

void dlg_assign_controller::Cancel() {
    if (closed_) return;
    // The recorded values are written as they were read, not through Apply, which would rebuild
    // the id and normalise the template.
    WriteId(opening_id_);
    WriteTemplate(opening_template_);
    Update(opening_id_, opening_template_);
    ShowControlsOfRow();
    Leave();
}

void dlg_assign_controller::Leave() {
    // Once this is set, OnParameterChanged ignores notices, and a second Ok or Cancel does
    // nothing.
    closed_ = true;
    if (registered_ && host_ != nullptr) host_->RemoveGuiClient(this);
    registered_ = false;
}
