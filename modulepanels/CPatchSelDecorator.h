#pragma once
// CPatchSelDecorator: the panel object of "TL Patch Automator". Sixteen GUI pins join the
// container's host controls (program, its name, the list of program names, the MIDI input
// channel, the program commands) with the widgets wired to them: a program number display
// and stepper ("I" and "D", which act on release and keep the program within 0..127), a name
// field, a channel list, a copy button and a file-command list. It draws nothing; it relays
// values between its input pins and its output pins. GUI thread only.

#include <string>

#include "document/values/GuiPin.h"
#include "panel/CPaintObject.h"
#include "registry/Module_Info.h"

class CPatchSelDecorator : public CPaintObject, public HasGuiPins {
public:
    enum pin {
        PN_PROGRAM_IN = 0,
        PN_PROGRAM_NAME_IN = 1,
        PN_PROGRAM_OUT = 2,
        PN_PROGRAM_NAME_OUT = 3,
        PN_INCREMENT = 4,
        PN_DECREMENT = 5,
        PN_NAMES_LIST_IN = 6,
        PN_NAMES_LIST_OUT = 7,
        PN_CHANNEL_OUT = 8,
        PN_CHANNEL_LIST = 9,
        PN_CHANNEL_IN = 10,
        PN_COPY_BUTTON = 11,
        PN_FILE_DROPDOWN = 12,
        PN_COMMANDS_LIST_IN = 13,
        PN_COMMAND_IN = 14,
        PN_COMMANDS_LIST_OUT = 15,
        PN_COUNT = 16,
    };
    static constexpr const char16_t* kChannelItemList = u"All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16";

    explicit CPatchSelDecorator(CDocOb* owner = nullptr);

    // The callback triple of "TL Patch Automator" (its GUI side).
    static void Info(module_callback_info& info);
    static bool PinInfo(int32_t index, sdk2_plug_record& record);
    static CVisualOb* Create(Module_Info* type);

private:
    void ProgramRelay();
    void ProgramBackRelay();
    void Increment();
    void Decrement();
    void NameRelay();
    void NameBackRelay();
    void NamesListRelay();
    void ChannelRelay();
    void ChannelBackRelay();
    void Copy();
    void FileCommand();
    void CommandListRelay();

    GuiPinIn<int32_t> program_in_;
    GuiPinIn<std::u16string> program_name_in_;
    GuiPinOut<int32_t> program_out_;
    GuiPinOut<std::u16string> program_name_out_;
    GuiPinIn<bool> increment_;
    GuiPinIn<bool> decrement_;
    GuiPinIn<std::u16string> names_list_in_;
    GuiPinOut<std::u16string> names_list_out_;
    GuiPinOut<int32_t> channel_out_;
    GuiPinOut<std::u16string> channel_list_;
    GuiPinIn<int32_t> channel_in_;
    GuiPinIn<bool> copy_button_;
    GuiPinOut<int32_t> file_dropdown_;
    GuiPinIn<std::u16string> commands_list_in_;
    GuiPinIn<int32_t> command_in_;
    GuiPinOut<std::u16string> commands_list_out_;
    bool increment_was_ = false;
    bool decrement_was_ = false;
};
