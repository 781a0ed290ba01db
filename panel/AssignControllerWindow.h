#pragma once
// AssignControllerWindow: the "Assign Controller" dialog's window (252 x 159 dialog units):
// the kind list, the controller names (CC), the number field with its up-down control (RPN,
// NRPN, per-key kinds; Up and Down step it while it or its up-down control has the keys; a
// typed number applies at once, a text that is no number applies nothing, and the field shows
// the number that applies once it is left) and
// the template field (SYSEX), OK and Cancel. Every choice is applied
// at once through dlg_assign_controller; Cancel, Escape and the editor closing put back what
// the parameter had at opening. GUI thread only.

#include <cstdint>
#include <optional>
#include <string>

#include "panel/DialogWindow.h"
#include "panel/dlg_assign_controller.h"

class AssignControllerWindow : public DialogWindow {
public:
    static constexpr int kOk = 1;
    static constexpr int kCancel = 2;
    static constexpr int kKindList = 1061;
    static constexpr int kNameList = 1076;
    static constexpr int kNumber = 1044;
    static constexpr int kSpin = 1029;
    static constexpr int kTemplate = 1075;

    // For the parameter `handle` of `host` (which must outlive the window).
    AssignControllerWindow(IGuiHost* host, int32_t handle);

    void CancelDialog() override;
    dlg_assign_controller& Logic() { return logic_; }
    // The number field's text as a number (blanks around the digits allowed, at most 16383),
    // or none for a text that is no number (empty, a sign, letters, "0x10").
    static std::optional<int32_t> ParseNumber(const std::u16string& text);

protected:
    void OnButton(int id) override;
    void OnListSelect(int id, int index) override;
    void OnEditChange(int id, const std::u16string& text) override;
    void OnUpDown(int id, int delta) override;
    // The number field left: it shows the number that applies.
    void OnEditLeft(int id) override;

private:
    // The controls from the logic's values, except the field being typed into.
    void Refresh(int typing = -1);

    dlg_assign_controller logic_;
};
