#pragma once
// dlg_assign_controller: the "Assign Controller" dialog's logic. It edits one parameter's MIDI
// controller (FT_AUTOMATION: the kind in the top byte, the number below) and its system-
// exclusive template (FT_AUTOMATION_SYSEX) live: every choice is written to the parameter at
// once, and Cancel writes back what the parameter had when the dialog opened. It listens to
// the parameter host, so a change made elsewhere shows at once.
//
// The controls it drives: the kind list (14 rows), the list of the 128 controller names (CC),
// the number field with its up-down range (RPN, NRPN, per-key kinds) and the template field
// (SYSEX). The window that shows them is AssignControllerWindow; tests drive this class
// directly. GUI thread only.

#include <cstdint>
#include <functional>
#include <string>

#include "document/values/IGuiHost.h"

class dlg_assign_controller : public IPluginGui {
public:
    static constexpr int kRowCount = 14;
    struct kind_row {
        const char16_t* text;
        int32_t kind;
    };
    static const kind_row kRows[kRowCount];
    static constexpr int kRowNone = 0;
    static constexpr int kRowCc = 1;
    static constexpr int kRowRpn = 2;
    static constexpr int kRowNrpn = 3;
    static constexpr int kRowSysex = 4;

    // The parameter `handle` of `host`; the host must outlive the dialog.
    dlg_assign_controller(IGuiHost* host, int32_t handle);
    ~dlg_assign_controller() override;
    dlg_assign_controller(const dlg_assign_controller&) = delete;
    dlg_assign_controller& operator=(const dlg_assign_controller&) = delete;

    // Loads the parameter's id and template into the controls and remembers them.
    void Open();
    // The user picks a row of the kind list: shows the controls of that kind and applies.
    void SelectKind(int row);
    // The user picks an entry of the controller name list (CC) and the choice is applied.
    void SelectControllerName(int index);
    // The user types a number (held to the up-down range) or a template; applied at once.
    void SetNumber(int32_t number);
    void SetTemplateText(const std::u16string& text);
    // OK applies the controls and closes; Cancel writes back the values at opening.
    void Ok();
    void Cancel();

    // What the controls show.
    int Row() const { return row_; }
    int32_t Number() const { return number_; }
    int NameSelection() const { return name_selection_; }
    // The template with a blank after every second character.
    std::u16string ShownTemplate() const;
    bool NameListShown() const { return name_list_shown_; }
    bool NumberShown() const { return number_shown_; }
    bool TemplateShown() const { return template_shown_; }
    int32_t RangeLow() const { return 0; }
    int32_t RangeHigh() const { return range_high_; }
    int32_t OpeningId() const { return opening_id_; }
    bool Closed() const { return closed_; }

    // The id of a row and number (the choice applied); the template normalised ("a"-"f" upper
    // case, blanks removed).
    static int32_t MakeId(int row, int32_t number);
    static std::u16string NormaliseTemplate(const std::u16string& text);

    // Called whenever the shown values change because the parameter changed (its window
    // refreshes its controls).
    void SetUpdateCallback(std::function<void()> callback) { on_update_ = std::move(callback); }

    int32_t OnParameterChanged(int32_t handle, int32_t field, int32_t voice, const void* block,
                               int32_t size) override;

private:
    void Update(int32_t id, const std::u16string& sysex);
    // Closed: no longer a client of the host.
    void Leave();
    void ShowControlsOfRow();
    void Apply();
    int32_t ReadId();
    std::u16string ReadTemplate();
    void WriteId(int32_t id);
    void WriteTemplate(const std::u16string& text);

    IGuiHost* host_;
    int32_t handle_;
    bool registered_ = false;
    bool applying_ = false;
    bool closed_ = false;
    int row_ = 0;
    int32_t number_ = 0;
    int name_selection_ = 0;
    std::u16string template_;  // normalised
    bool name_list_shown_ = false;
    bool number_shown_ = false;
    bool template_shown_ = false;
    int32_t range_high_ = 16383;
    int32_t opening_id_ = -1;
    std::u16string opening_template_;
    std::function<void()> on_update_;
};
