/*
 * Passes values between the host-side input pins and the widget-side output pins of a panel
 * object, working through pin callbacks. The constructor registers each pin under its PN_ index,
 * most of them with a method to run. Program, name and channel travel both ways through a pair of
 * relays, the list of names travels outward, and the step, copy and file callbacks turn button and
 * list actions into pin values. Beside the pins, the object remembers the last state of the two
 * step buttons.
 */
#include "modulepanels/CPatchSelDecorator.h"

#include <iterator>

namespace {

// A row's position is its pin number, so the rows must stand in the order of
// CPatchSelDecorator::pin: row 4, "I", is PN_INCREMENT = 4. The assertion below checks the count
// and would not notice two swapped rows.
constexpr sdk2_plug_record kPatchSelPins[] = {
    {u"Program", DR_IN, DT_INT, nullptr, nullptr, 0x200100, nullptr},
    {u"ProgramName", DR_IN, DT_TEXT, nullptr, nullptr, 0x200100, nullptr},
    {u"Program", DR_OUT, DT_INT, nullptr, nullptr, 0x100, nullptr},
    {u"Program Name", DR_OUT, DT_TEXT, nullptr, nullptr, 0x100, nullptr},
    {u"I", DR_IN, DT_BOOL, nullptr, nullptr, 0x100, nullptr},
    {u"D", DR_IN, DT_BOOL, nullptr, nullptr, 0x100, nullptr},
    {u"ProgramNamesList", DR_IN, DT_TEXT, nullptr, nullptr, 0x200100, nullptr},
    {u"Program Names List", DR_OUT, DT_TEXT, nullptr, nullptr, 0x100, nullptr},
    {u"Channel", DR_OUT, DT_INT, nullptr, nullptr, 0, nullptr},
    {u"Channel Item List", DR_OUT, DT_TEXT, nullptr, nullptr, 0, nullptr},
    {u"MidiChannelIn", DR_IN, DT_INT, nullptr, nullptr, 0x200100, nullptr},
    {u"Copy Button", DR_OUT, DT_BOOL, nullptr, nullptr, 0x100, nullptr},
    {u"File Dropdown", DR_OUT, DT_INT, nullptr, nullptr, 0x100, nullptr},
    {u"PatchCommands", DR_IN, DT_TEXT, nullptr, nullptr, 0x200100, u"{FT_ENUM_LIST}"},
    {u"PatchCommands", DR_IN, DT_INT, nullptr, nullptr, 0x200100, nullptr},
    {u"PatchCommands", DR_OUT, DT_TEXT, nullptr, nullptr, 0x100, nullptr},
};
static_assert(std::size(kPatchSelPins) == CPatchSelDecorator::PN_COUNT);

using self = CPatchSelDecorator;

IGuiPinUpdateDelegate* Call(self* object, void (self::*fn)()) {
    return new GuiPinUpdateDelegate_A<self>(object, fn);
}

}  // namespace

void CPatchSelDecorator::Info(module_callback_info& info) {
    info = {"TL Patch Automator", u"MIDI/Patch Automator", 0x2180};
}

bool CPatchSelDecorator::PinInfo(int32_t index, sdk2_plug_record& record) {
    // An index outside the table answers false and leaves record as it was.
    if (index < 0 || index >= PN_COUNT) return false;
    record = kPatchSelPins[index];
    return true;
}

CVisualOb* CPatchSelDecorator::Create(Module_Info*) {
    return new CPatchSelDecorator();
}

CPatchSelDecorator::CPatchSelDecorator(CDocOb* owner) : CPaintObject(owner) {
    program_in_.Register(this, PN_PROGRAM_IN, Call(this, &self::ProgramRelay));
    program_name_in_.Register(this, PN_PROGRAM_NAME_IN, Call(this, &self::NameRelay));
    program_out_.Register(this, PN_PROGRAM_OUT, Call(this, &self::ProgramBackRelay));
    program_name_out_.Register(this, PN_PROGRAM_NAME_OUT, Call(this, &self::NameBackRelay));
    increment_.Register(this, PN_INCREMENT, Call(this, &self::Increment));
    decrement_.Register(this, PN_DECREMENT, Call(this, &self::Decrement));
    names_list_in_.Register(this, PN_NAMES_LIST_IN, Call(this, &self::NamesListRelay));
    // This object writes the pin and does not react to it, so it has no callback.
    names_list_out_.Register(this, PN_NAMES_LIST_OUT, nullptr);
    channel_out_.Register(this, PN_CHANNEL_OUT, Call(this, &self::ChannelBackRelay));
    channel_list_.Register(this, PN_CHANNEL_LIST, nullptr);
    channel_in_.Register(this, PN_CHANNEL_IN, Call(this, &self::ChannelRelay));
    copy_button_.Register(this, PN_COPY_BUTTON, Call(this, &self::Copy));
    file_dropdown_.Register(this, PN_FILE_DROPDOWN, Call(this, &self::FileCommand));
    commands_list_in_.Register(this, PN_COMMANDS_LIST_IN, nullptr);
    command_in_.Register(this, PN_COMMAND_IN, Call(this, &self::CommandListRelay));
    commands_list_out_.Register(this, PN_COMMANDS_LIST_OUT, nullptr);
    // The channel choices are fixed, so they are set once here and no relay writes them later.
    channel_list_.SetValueFromOwner(kChannelItemList);
    SetFlag(VF_OWNED | VF_STRETCH_COLUMN, true);
}

// First half of a two-way link: the host's program goes out to the widgets, and ProgramBackRelay
// carries a widget's choice back. The name and channel pairs follow the same scheme.
void CPatchSelDecorator::ProgramRelay() {
    program_out_.SetValueFromOwner(program_in_.GetValue());
}

void CPatchSelDecorator::ProgramBackRelay() {
    program_in_.SetValue(program_out_.GetValue());
}

void CPatchSelDecorator::Increment() {
    const bool now = increment_.GetValue();
    // Steps when the button goes from down to up. With program 5, the press just sets
    // increment_was_; the release then puts 6 on the output pin. At 127 the release changes
    // nothing.
    if (increment_was_ && !now && program_in_.GetValue() < 127)
        program_out_.SetValue(program_in_.GetValue() + 1, nullptr);
    // Stored on each call, also when the limit held the step back, so the next edge is judged
    // against the latest button state.
    increment_was_ = now;
}

void CPatchSelDecorator::Decrement() {
    const bool now = decrement_.GetValue();
    // The mirror of Increment: a release turns 5 into 4, and 0 stays 0.
    if (decrement_was_ && !now && program_in_.GetValue() > 0)
        program_out_.SetValue(program_in_.GetValue() - 1, nullptr);
    decrement_was_ = now;
}

void CPatchSelDecorator::NameRelay() {
    program_name_out_.SetValueFromOwner(program_name_in_.GetValue());
}

void CPatchSelDecorator::NameBackRelay() {
    program_name_in_.SetValue(std::u16string(program_name_out_.GetValue()));
}

void CPatchSelDecorator::NamesListRelay() {
    names_list_out_.SetValueFromOwner(names_list_in_.GetValue());
}

void CPatchSelDecorator::ChannelRelay() {
    channel_out_.SetValueFromOwner(channel_in_.GetValue());
}

void CPatchSelDecorator::ChannelBackRelay() {
    // The number goes back without a range check, so -1, the list's value for "All", passes
    // through unchanged.
    channel_in_.SetValue(channel_out_.GetValue());
}

void CPatchSelDecorator::Copy() {
    // A value of true, the press, does nothing; the command goes out when the callback finds the
    // button up and a host window exists.
    if (copy_button_.GetValue() || FindHostWndOb() == nullptr) return;
    command_in_.SetValue(1);
    command_in_.SetValue(0);
}

void CPatchSelDecorator::FileCommand() {
    // The command is a pulse that ends at 0: choosing entry 3 twice gives 3, 0, 3, 0, so the
    // repeat is again a change of the pin's value.
    command_in_.SetValue(file_dropdown_.GetValue());
    command_in_.SetValue(0);
}

void CPatchSelDecorator::CommandListRelay() {
    commands_list_out_.SetValueFromOwner(commands_list_in_.GetValue());
}
