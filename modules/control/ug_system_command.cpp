/*
 * Starts a fixed command each time the trigger input goes from low to high. Open settles the
 * command and working folder and prepares the launcher; after that, command text arriving at the
 * pin is only compared with the fixed one. Trigger events and Process both lead to Evaluate, which
 * flips the shared trigger level and fires the launcher on the rising edge.
 */
#include "modules/control/ug_system_command.h"

#include <new>

#include "engine/LogicLevel.h"
#include "engine/TlAudioMaster.h"
#include "registry/pin_list_helpers.h"
#include "platform/Path.h"
#include "platform/Text.h"

// One set of hooks shared by all modules, created at the first call. Open tests each hook for null
// before using it.
ug_system_command::services& ug_system_command::Services() {
    static services s;
    return s;
}

const char16_t* ug_system_command::RefusalText() {
    return u"The command was changed while the project runs and is refused: only the command saved in the "
           u"project runs.";
}

ug_system_command::ug_system_command() {
    // The command text is stored in place; reserving keeps a usual command from growing the
    // string when it is delivered.
    command.reserve(UPlug::kReservedTextChars);
}

ug_system_command::~ug_system_command() = default;

ug_base* ug_system_command::CreateInstance() {
    return new (std::nothrow) ug_system_command();
}

void ug_system_command::ListInterface(std::vector<InterfaceObject*>& d) {
    module_pins::audio(d, &input, u"Trigger in", DR_IN, u"0", u"", 0x1,
                       u"Whenever this input exceeds 3.33 Volts, the DOS command is executed.");
    module_pins::value(d, &command, u"Command", DR_IN, DT_TEXT, u"", u"", 0x0,
                       u"The DOS command to execute.");
}

void ug_system_command::Open() {
    // Cleared first, so that reopening does not keep an earlier command when no hook supplies one.
    fixed.reset();
    if (document_object != nullptr) {
        if (Services().fixed_command != nullptr) fixed = Services().fixed_command(*this);
    } else {
        fixed = own_command;
    }
    std::u16string folder;
    if (own_folder) {
        folder = *own_folder;
    } else if (Services().working_folder != nullptr) {
        folder = Services().working_folder();
    }
    // Built here so that the event that reports a refusal has the text ready.
    refusal_message = GetDisplayName() + u" : " + RefusalText();
    launcher.reset();
    // Without a command, a folder or at least one argument the launcher stays null; triggers are
    // then still counted but start nothing.
    if (fixed && !folder.empty()) {
        const auto arguments = platform::SplitCommandLine(*fixed);
        if (arguments && !arguments->empty()) {
            std::vector<std::string> args = *arguments;
            // A Windows-style program path ("tools\run.sh") names the same file here.
            args[0] = platform::to_native_path(platform::utf8_to_utf16(args[0]));
            launcher = std::make_unique<platform::process_launcher>(std::move(args),
                                                                    platform::to_native_path(folder));
        }
    }
    ug_generic_1_1::Open();
}

void ug_system_command::OnPlugStateChange(int64_t, UPlug* plug, int32_t state) {
    if (plug->index == PN_COMMAND) {
        // A command text never touches the trigger's state; one that differs from the fixed
        // command is refused, once per module.
        const bool same = fixed && command == *fixed;
        // With no fixed command, every text counts as different, even an empty one.
        if (!same && !refusal_shown && master != nullptr) {
            refusal_shown = true;
            master->PostMessageBox(refusal_message, 0);
        }
        return;
    }
    ScheduleIfPending();
    input_state = state;
    if (state == ST_RUN) {
        SetProcessRoutine(&ug_generic_1_1::Process);
        ResetSleepCountdown();
    } else {
        // A steady input needs only this one test; a running one is searched sample by sample in
        // Process.
        Evaluate();
    }
}

void ug_system_command::Evaluate() {
    // Goes on only when the level has flipped. Between the two thresholds the old level holds, so
    // noise there does not trigger again.
    if (!FloatToBoolWithHysteresis(GetPlug(PN_TRIGGER)->GetCurrentSample(), trigger_level)) return;
    if (trigger_level) {
        ++triggers;
        last_trigger_time = clock;
        if (launcher) launcher->Trigger();
    }
    SetProcessRoutine(&ug_generic_1_1::Process);
    ResetSleepCountdown();
}

void ug_system_command::Process(int32_t start, int32_t count) {
    const float* in = input;
    const int32_t end = start + count;
    const int64_t after = clock + count;
    int32_t p = start;
    for (;;) {
        // While high, look for a sample under the low threshold; while low, for one above the high
        // threshold. The negated tests make a NaN sample pass as no crossing.
        if (trigger_level) {
            while (p < end && !(in[p] < kLogicLowThreshold)) ++p;
        } else {
            while (p < end && !(in[p] > kLogicHighThreshold)) ++p;
        }
        if (p >= end) break;
        // Sets the clock to the crossing sample, for the sample lookup and the trigger time in
        // Evaluate. With clock 1000, start 0, count 64 and p 10 it is 1064 - 54 = 1010.
        clock = after - (end - p);
        Evaluate();
    }
    // A running input keeps this routine active; any lower state lets the countdown put the module
    // to sleep.
    if (input_state < ST_RUN) {
        sleep_countdown -= count;
        if (sleep_countdown <= 0) SetProcessRoutine(&ug_base::SleepWhenIdle);
    }
}
