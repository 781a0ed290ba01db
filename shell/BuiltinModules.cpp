/*
 * Fills a ModuleFactory with the built-in module types and connects engine modules to the
 * document, panel and desktop layers through function pointers. Constant pin tables and small hook
 * functions feed one table of registrations, whose rows take one of four forms held in a variant.
 * RegisterBuiltinModules sets the hooks, walks that table in order, passes each row to the factory
 * call for its form, and finally adds a parameter to one module it has just registered.
 * LoadModuleString stands apart and turns a numeric id into text, with a second table to fall back
 * on.
 */
#include "registry/BuiltinModules.h"

#include <optional>
#include <variant>

#include "document/CContainer.h"
#include "document/CControl.h"
#include "document/Ctl_VST_Plugin.h"
#include "document/CUG.h"
#include "document/IPlug.h"
#include "engine/ug_container.h"
#include "engine/ug_io_mod.h"
#include "panel/Ctl_LED.h"
#include "panel/Ctl_Text.h"
#include "panel/Ctl_VoltMeter.h"
#include "modulepanels/CPattSeq.h"
#include "panel/Ctl_Combo.h"
#include "panel/Ctl_Slider.h"
#include "panel/CPanelBoxWnd.h"
#include "panel/control_group.h"
#include "modulepanels/CPlugin.h"
#include "panel/ui_plugin3.h"
#include "modulepanels/Ctl_Env_Edit.h"
#include "modulepanels/Ctl_Soundfont_base.h"
#include "modules/control/ug_cv_midi.h"
#include "modulepanels/Ctl_FreqAn.h"
#include "modulepanels/Ctl_Keyboard2.h"
#include "modulepanels/Ctl_WaveShape.h"
#include "modulepanels/Ctl_tty.h"
#include "modules/control/ug_combobox.h"
#include "modules/control/ug_control_plugs.h"
#include "modulepanels/ui_animation_scaler_db.h"
#include "modulepanels/ui_bool_splitter.h"
#include "modulepanels/ui_bools_to_enum.h"
#include "modulepanels/ui_conv_enum_int_text.h"
#include "modulepanels/ui_enum_to_bools.h"
#include "modulepanels/ui_float_scaler.h"
#include "modulepanels/ui_incrementor.h"
#include "modulepanels/ui_param_enum_in_B.h"
#include "modulepanels/ui_text_to_float.h"
#include "modulepanels/CPatchSelDecorator.h"
#include "modulepanels/ui_file_dialog.h"
#include "modulepanels/ui_list_entry3.h"
#include "modulepanels/ui_menu_popup.h"
#include "modulepanels/ui_que_monitor.h"
#include "modulepanels/ui_system_command.h"
#include "modulepanels/ui_text_entry3.h"
#include "modules/control/ug_drum_trigger.h"
#include "modules/control/ug_led.h"
#include "modules/plugins/Module_Info3.h"
#include "modules/plugins/Module_Info_Plugin.h"
#include "params/HostControls.h"
#include "platform/archive/CObject.h"
#include "modules/control/ug_logic_Bin_Count.h"
#include "modules/control/ug_logic_counter.h"
#include "modules/control/ug_logic_gate.h"
#include "modules/control/ug_logic_not.h"
#include "modules/control/ug_logic_shift.h"
#include "modules/control/ug_midi_automator.h"
#include "modules/control/ug_midi_controllers.h"
#include "modules/control/ug_midi_filter.h"
#include "modules/control/ug_midi_in.h"
#include "modules/control/ug_midi_keyboard.h"
#include "modules/control/ug_midi_out.h"
#include "modules/control/ug_midi_player.h"
#include "modules/control/ug_midi_recorder.h"
#include "modules/control/ug_midi_to_cv.h"
#include "modules/control/ug_monitor.h"
#include "modules/control/ug_monostable.h"
#include "modules/control/ug_obsolete.h"
#include "modules/control/ug_peak_det.h"
#include "modules/control/ug_random.h"
#include "modules/control/ug_sample_hold.h"
#include "modules/control/ug_slider.h"
#include "modules/control/ug_step_sequencer.h"
#include "modules/control/ug_switch.h"
#include "modules/control/ug_switch2.h"
#include "modules/control/ug_system_command.h"
#include "modules/control/ug_thrasher.h"
#include "modules/control/ug_voice_combiner.h"
#include "modules/control/ug_voice_monitor.h"
#include "modules/control/ug_voice_splitter.h"
#include "modules/control/ug_voltage_to_enum.h"
#include "modules/control/ug_volt_meter.h"
#include "modules/control/ug_volts_to_float.h"
#include "modules/control/ug_vst_in.h"
#include "modules/control/ug_vst_out.h"
#include "modules/signal/ug_8_stage.h"
#include "registry/ModuleFactory.h"
#include "modules/signal/ug_adder2.h"
#include "modules/signal/ug_adsr.h"
#include "modules/signal/ug_adder_midi.h"
#include "modules/signal/ug_clipper.h"
#include "modules/signal/ug_comparator.h"
#include "modules/signal/ug_cross_fade.h"
#include "modules/signal/ug_delay.h"
#include "modules/signal/ug_denormal_detect.h"
#include "modules/signal/ug_denormal_stop.h"
#include "modules/signal/ug_filter_1pole.h"
#include "modules/signal/ug_filter_allpass.h"
#include "modules/signal/ug_filter_biquad.h"
#include "modules/signal/ug_filter_eq_parametric.h"
#include "modules/signal/ug_filter_sv.h"
#include "modules/signal/ug_feedback_delay.h"
#include "modules/signal/ug_envelope_ms.h"
#include "modules/signal/ug_fixed_values.h"
#include "modules/signal/ug_float_to_volts.h"
#include "modules/signal/ug_freq_anal.h"
#include "modules/signal/ug_inverter.h"
#include "modules/hosted/ug_vst_plugin.h"
#include "modules/signal/ug_math_ceil.h"
#include "modules/signal/ug_math_div.h"
#include "modules/signal/ug_math_floor.h"
#include "modules/signal/ug_math_mult.h"
#include "modules/signal/ug_math_sub.h"
#include "modules/signal/ug_multiplier.h"
#include "modules/signal/ug_osc_sf.h"
#include "modules/signal/ug_oscillator2.h"
#include "modules/signal/ug_oscillator_pd.h"
#include "modules/signal/ug_pan.h"
#include "modules/signal/ug_quantiser.h"
#include "modules/signal/ug_rectifier.h"
#include "modules/signal/ug_sample_player2.h"
#include "modules/signal/ug_test_tone.h"
#include "modules/signal/ug_vca.h"
#include "modules/signal/ug_soundcard_in.h"
#include "modules/signal/ug_soundcard_out.h"
#include "modules/signal/ug_voice_mute.h"
#include "modules/signal/ug_wave_in.h"
#include "modules/signal/ug_wave_out.h"
#include "params/ug_midi_monitor.h"
#include "params/ControllerRoutines.h"
#include "modules/signal/ug_wave_shaper.h"
#include "params/ug_patch_automator.h"
#include "params/ug_patch_automator_out.h"
#include "params/ug_patch_param_setter.h"
#include "params/ug_patch_param_watcher.h"
#include "panel/CMyBmpCtrl3.h"
#include "panel/CMyBmpCtrl3Joystick.h"
#include "panel/CMyBmpCtrl3Tinted.h"
#include "platform/Text.h"
#include "registry/ModuleFactory.h"
#include "shell/CTessaLoomAppBase.h"
#include "shell/DataFolders.h"
#include "shell/StringTable.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Pin tables of the descriptor and id-first registrations: name, direction, datatype, default,
// metadata, flags, special text. nullptr stands for an empty text.

constexpr sdk2_plug_record container_pins[] = {
    {u"Spare", DR_IN, DT_AUDIO, u"0", nullptr, 0x8004C, u"Connection to a module inside"},
    {u"Polyphony", DR_IN, DT_ENUM, u"6", u"range 1,128", 0x40100, nullptr},
    {u"MIDI Automation", DR_IN, DT_BOOL, nullptr, nullptr, 0x40100, nullptr},
    {u"Show Controls", DR_IN, DT_ENUM, u"0", u"Off,On Panel,On Module", 0x40100, nullptr},
};

// Belongs to the "TL Patch Automator" row, the one row of the id-first form. The columns are
// positional, so a pin without a default or metadata still needs its nullptr; leaving one out
// would move the flags into a text column.
constexpr sdk2_plug_record patch_automator_pins[] = {
    {u"Channel", DR_IN, DT_ENUM, nullptr, u"All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16", 0x103, nullptr},
    {u"MIDI In", DR_IN, DT_MIDI, u"0", nullptr, 0, nullptr},
    {u"MIDI Out", DR_OUT, DT_MIDI, nullptr, nullptr, 0, nullptr},
    {u"Hidden Output", DR_OUT, DT_MIDI, u"0", nullptr, 0x100, nullptr},
    {u"Send All On Patch Change", DR_IN, DT_BOOL, u"0", nullptr, 0x40000, nullptr},
};

// From here to text_to_float_pins, the tables belong to descriptor rows whose engine factory is
// nullptr, so these types have a document object but no engine object. Every pin in them carries
// the 0x400 bit, which no pin of the two tables above has.
constexpr sdk2_plug_record animation_scale_db_pins[] = {
    {u"Animation Position", DR_OUT, DT_FLOAT, nullptr, nullptr, 0x400, nullptr},
    {u"Db", DR_IN, DT_FLOAT, nullptr, nullptr, 0x400, nullptr},
};

// The direction column decides how a pin can be joined, not its name: the pin called "In" is
// DR_OUT here. PlugsCanBeJoined wants opposite directions, so turning one round to suit its name
// would make existing lines on it break the rule.
constexpr sdk2_plug_record bool_splitter_pins[] = {
    {u"In", DR_OUT, DT_BOOL, nullptr, nullptr, 0x400, nullptr},
    {u"Spare", DR_IN, DT_BOOL, nullptr, nullptr, 0x40C, nullptr},
};

// The reverse of list_to_bools_pins: the list pin is DR_IN here and DR_OUT there, and the "Spare"
// pin is turned round likewise. The 0x4 bit is set on the "Spare" rows of these tables and on no
// other row; the DR_IN ones have 0x8 as well.
constexpr sdk2_plug_record bools_to_list_pins[] = {
    {u"Value", DR_IN, DT_ENUM, nullptr, nullptr, 0x400, nullptr},
    {u"Spare", DR_OUT, DT_BOOL, nullptr, nullptr, 0x404, nullptr},
};

// Mirrors int_text_to_enum_pins: the same three names and datatypes with each direction reversed.
// Pins of equal name in the two tables therefore pass PlugsCanBeJoined, for example "Choice",
// which is DR_OUT with DT_INT here and DR_IN with DT_INT there.
constexpr sdk2_plug_record enum_to_int_text_pins[] = {
    {u"Value (List)", DR_IN, DT_ENUM, nullptr, nullptr, 0x400, nullptr},
    {u"Choice", DR_OUT, DT_INT, nullptr, nullptr, 0x400, nullptr},
    {u"Item List", DR_OUT, DT_TEXT, nullptr, nullptr, 0x400, nullptr},
};

// The list pin comes last here and first in enum_to_int_text_pins, so the two tables match by name
// and not by position. A change of datatype in one of them has to be made in the other too, or the
// pair can no longer be joined.
constexpr sdk2_plug_record int_text_to_enum_pins[] = {
    {u"Choice", DR_IN, DT_INT, nullptr, nullptr, 0x400, nullptr},
    {u"Item List", DR_IN, DT_TEXT, nullptr, nullptr, 0x400, nullptr},
    {u"Value (List)", DR_OUT, DT_ENUM, nullptr, nullptr, 0x400, nullptr},
};

// "{AUTO}" stands in the metadata column, where other list pins have their item texts or nothing.
// This row is also the only one in these tables with the 0x800 bit: 0xC00 is the usual 0x400 plus
// 0x800.
constexpr sdk2_plug_record list_to_bools_pins[] = {
    {u"Value", DR_OUT, DT_ENUM, nullptr, u"{AUTO}", 0xC00, nullptr},
    {u"Spare", DR_IN, DT_BOOL, nullptr, nullptr, 0x40C, nullptr},
};

// All four pins are floats, so direction alone limits what can be joined to them. "Multiply by"
// and "Add" share DR_OUT with "Value Out", which leaves "Value In" as the single DR_IN pin.
constexpr sdk2_plug_record float_scaler_pins[] = {
    {u"Value Out", DR_OUT, DT_FLOAT, nullptr, nullptr, 0x400, nullptr},
    {u"Multiply by", DR_OUT, DT_FLOAT, nullptr, nullptr, 0x400, nullptr},
    {u"Add", DR_OUT, DT_FLOAT, nullptr, nullptr, 0x400, nullptr},
    {u"Value In", DR_IN, DT_FLOAT, nullptr, nullptr, 0x400, nullptr},
};

// Differs from increment2_pins only in the direction of "Increment" and "Decrement", DR_IN here
// and DR_OUT there. The two types need separate tables: with a shared one, lines already drawn to
// those two pins of one type would join equal directions and be refused.
constexpr sdk2_plug_record increment_pins[] = {
    {u"Value", DR_IN, DT_ENUM, nullptr, nullptr, 0x400, nullptr},
    {u"Increment", DR_IN, DT_BOOL, nullptr, nullptr, 0x400, nullptr},
    {u"Decrement", DR_IN, DT_BOOL, nullptr, nullptr, 0x400, nullptr},
    {u"Wrap", DR_OUT, DT_BOOL, nullptr, nullptr, 0x400, nullptr},
};

// Used by "Increment2", which is registered under its own id beside "Increment". Here the three
// bool pins share DR_OUT and the list pin alone is DR_IN.
constexpr sdk2_plug_record increment2_pins[] = {
    {u"Value", DR_IN, DT_ENUM, nullptr, nullptr, 0x400, nullptr},
    {u"Increment", DR_OUT, DT_BOOL, nullptr, nullptr, 0x400, nullptr},
    {u"Decrement", DR_OUT, DT_BOOL, nullptr, nullptr, 0x400, nullptr},
    {u"Wrap", DR_OUT, DT_BOOL, nullptr, nullptr, 0x400, nullptr},
};

// "{FT_SHORT_NAME}" belongs to the last column, the special text, and not to the metadata column
// that holds "{AUTO}" in list_to_bools_pins. The two DR_OUT pins add 0x10000 to the common 0x400;
// "List Out", which is DR_IN in spite of its name, does not.
constexpr sdk2_plug_record patch_mem_list_in_pins[] = {
    {u"Name", DR_OUT, DT_TEXT, nullptr, nullptr, 0x10400, u"{FT_SHORT_NAME}"},
    {u"Value", DR_OUT, DT_ENUM, nullptr, nullptr, 0x10400, nullptr},
    {u"List Out", DR_IN, DT_ENUM, nullptr, nullptr, 0x400, nullptr},
};

// The item list of "Command" starts with a comma, so its first item is empty and "edit" is the
// second of seven. Dropping that comma would move each command one place forward.
constexpr sdk2_plug_record system_command2_pins[] = {
    {u"Trigger", DR_OUT, DT_BOOL, nullptr, nullptr, 0x400, nullptr},
    {u"Command", DR_OUT, DT_ENUM, nullptr, u",edit,explore,find,open,print,properties", 0x400, nullptr},
    {u"Filename", DR_OUT, DT_TEXT, nullptr, nullptr, 0x400, nullptr},
};

// "Decimal Places" is a list pin (DT_ENUM), not an int, and has no item texts here. An int plug
// therefore cannot be joined to it, since PlugsCanBeJoined asks for the same datatype and converts
// nothing.
constexpr sdk2_plug_record text_to_float_pins[] = {
    {u"Value", DR_IN, DT_FLOAT, nullptr, nullptr, 0x400, nullptr},
    {u"Text", DR_OUT, DT_TEXT, nullptr, nullptr, 0x400, nullptr},
    {u"Decimal Places", DR_OUT, DT_ENUM, nullptr, nullptr, 0x400, nullptr},
};

// ---------------------------------------------------------------------------------------------
// GUI pins of the callback registrations whose pins are stated with the registry. The panel
// classes that own these types take the functions over when they are built.

constexpr sdk2_plug_record container_gui_pin_table[] = {
    {u"Controls on Parent", DR_OUT, DT_BOOL, nullptr, nullptr, 0x41000, nullptr},
    {u"Controls on Module", DR_IN, DT_BOOL, nullptr, nullptr, 0x2000, nullptr},
    {u"Controls on Parent", DR_IN, DT_BOOL, nullptr, nullptr, 0x1000, nullptr},
    {u"Ignore Program Change", DR_IN, DT_BOOL, nullptr, nullptr, 0x2000, nullptr},
};

// A table of one row is still an array, so it goes through pins_from_table like the longer one:
// index 0 gives the "Text" pin with the default "Group", and index 1 gives false.
constexpr sdk2_plug_record panel_group2_gui_pin_table[] = {
    {u"Text", DR_IN, DT_TEXT, u"Group", nullptr, 0, nullptr},
};

// Makes one plain function for each table, so that a constant array can be passed where a
// module_pin_fn is wanted, with no state to carry. The table is a template argument by reference
// and so must have static storage; its length comes from its type, and a row added to the table is
// served without a change here.
template <const auto& Table>
bool pins_from_table(int32_t index, sdk2_plug_record& record) {
    // For the four rows of container_gui_pin_table, indexes 0 to 3 are served, while -1 and 4
    // return false and leave the record as the caller passed it. The sign is tested first so that
    // the cast only sees values it keeps unchanged.
    if (index < 0 || static_cast<std::size_t>(index) >= std::size(Table)) return false;
    // The copy takes over pointers to string literals, which last as long as the program, so the
    // caller may keep the record.
    record = Table[index];
    return true;
}

// Index 0 and index 2 of this table have the same name, "Controls on Parent", and differ in
// direction and flags. A pin of this type is therefore told apart by its index, and reordering the
// rows would change which pin an index means.
constexpr module_pin_fn container_gui_pins = pins_from_table<container_gui_pin_table>;
constexpr module_pin_fn panel_group2_gui_pins = pins_from_table<panel_group2_gui_pin_table>;

// ---------------------------------------------------------------------------------------------
// Info functions of the callback registrations.

void info_container_gui(module_callback_info& i) {
    // The same id appears again in row 16 of kRegistrations. This row brings the GUI pins and the
    // GUI factory for "Container"; the later one brings the document and engine factories with
    // their own pin table.
    i = {"Container", u"Container", 0x180};
}
void info_panel_group2(module_callback_info& i) {
    // Unlike in the function above, the two texts differ: the second has "Controls/" in front of
    // the name.
    i = {"Panel Group2", u"Controls/Panel Group2", 0x80};
}

// The enum list of the first list output of a module's document object.
std::u16string VoltageToListItems(const ug_base& module) {
    const CUG* doc = module.document_object;
    // An engine object without a document object is treated like one whose document has no list
    // output: both lead to a null plug, and so to an empty text instead of a failure.
    IPlug* plug = doc != nullptr ? doc->FindPlugByKind(DR_OUT, DT_ENUM, 0) : nullptr;
    return plug != nullptr ? plug->GetListText() : std::u16string();
}

// The command text typed on an "OS Command" module's own "Command" pin, as the loaded project
// holds it. A pin fed by a line or by a patch parameter or host control has no fixed text
// (a preset, the host or another module could choose it): nothing is answered then.
std::optional<std::u16string> OsCommandDocumentText(const ug_base& module) {
    // The result has three cases that a caller must keep apart: a text, an empty text when the pin
    // holds nothing, and no value at all when the command is not fixed or cannot be found.
    CUG* doc = module.document_object;
    if (doc == nullptr) return std::nullopt;
    for (int32_t i = 0; i < doc->PlugCount(); ++i) {
        IPlug* plug = doc->GetPlug(i);
        // The loop counts document plugs, whose order need not be that of the engine's pins.
        // DspPlugIndex translates each plug to its engine index, and that is what is compared with
        // PN_COMMAND; comparing i itself could pick another pin.
        if (plug == nullptr || doc->DspPlugIndex(plug) != ug_system_command::PN_COMMAND) continue;
        // This is the right pin, so a failed condition ends the search instead of going on to the
        // next plug. One line is enough: with GetLineCount() at 1 the typed text is ignored, even
        // if the pin still holds one.
        if (plug->GetDatatype() != DT_TEXT || plug->GetLineCount() > 0 || plug->IsParameter() ||
            plug->IsHostConnect())
            return std::nullopt;
        return plug->GetValueText();
    }
    // Reached when no plug of the document maps to PN_COMMAND. The answer is the same as for a pin
    // that is fed from elsewhere.
    return std::nullopt;
}

// What the queue monitor shows: the queues of the plug-in whose GUI side this thread serves.
void ReadMessageQueues(CVisualOb&, ui_que_monitor::reading& out) {
    // The app is looked up at each call and not stored, because one reader function serves every
    // plug-in instance in the process. Without an app the reading stays as the caller passed it,
    // so its flags must already say that nothing was read.
    CTessaLoomAppBase* app = CTessaLoomAppBase::CurrentGuiApp();
    if (app == nullptr) return;
    // Both queues are reported through the same three calls. The values are fetched one after
    // another with no lock taken here, so they need not describe a single moment while the other
    // side is using the queue.
    auto read = [](interThreadQue& q, ui_que_monitor::queue_reading& r) {
        r.direct = q.direct();
        r.free = q.ring_free_space();
        r.size = q.size();
    };
    // This queue is taken to exist whenever there is an app, so the pointer is used without a
    // test. The opposite direction belongs to the audio master and is read only if there is one.
    read(*app->GetDspToGuiQueue(), out.dsp_to_gui);
    out.has_dsp_to_gui = true;
    // Without a master, gui_to_dsp, audio_running and faulted keep the values the caller gave
    // them, while the figures for the other queue are still filled in. A display should look at
    // audio_running before it uses the gui_to_dsp numbers.
    if (TlAudioMaster* master = app->Master()) {
        out.audio_running = true;
        out.faulted = master->IsFaulted();
        read(master->GuiToDspQueue(), out.gui_to_dsp);
    }
}

// ---------------------------------------------------------------------------------------------
// One registration of any of the four forms.

struct built_in_row {
    // Kept as a narrow string and widened by ansi_to_utf16 at registration. Lookups such as
    // FindModule(u"Multistage Env") use the widened text, so changing an id here also means
    // changing the places that search for it.
    const char* id;
    // Some rows have 0 here, for example "Button" and "TL Voice Mute". The number is passed on as
    // it stands, with no special case at registration.
    uint32_t name_string_id;
    uint32_t group_string_id;
    document_factory_fn document_factory;  // nullptr: the default CUG
    // Several ids may share one engine factory. "Ring Modulator" and "Level Adj" both use
    // ug_multiplier::CreateInstance, and "Step Sequencer" and "Drum Sequencer" share
    // ug_step_sequencer::Factory but have different document factories. A change to such an engine
    // class therefore reaches more than one module type.
    dsp_factory_fn dsp_factory;
    // Each built_in row with the 0x80 bit also names a document factory. The reverse does not
    // hold: "Feedback Delay" and "Control Plugs" have one with flags of 0x100.
    uint32_t flags;
};

// Holds only functions. The id, the second text and the flags are not in the row; they come from
// calling info, which fills a module_callback_info as info_container_gui does.
struct callback_row {
    module_info_fn info;
    // Gives one pin per call, chosen by index, and returns whether that index exists;
    // pins_from_table shows the expected behaviour.
    module_pin_fn pins;
    gui_factory_fn factory;
};

using registration = std::variant<built_in_row, module_descriptor, module_descriptor_id_first, callback_row>;

// Wraps the row in the variant, so that rows of all four forms can stand in one array in the order
// they run. For example, the "ADSR" row has name id 402, group id 144, a nullptr document factory
// that selects the default CUG, and flags of 0x100. The two ids are neighbours of the same type,
// so swapping them would still compile.
constexpr registration built_in(const char* id, uint32_t name_id, uint32_t group_id, document_factory_fn doc,
                                dsp_factory_fn dsp, uint32_t flags) {
    return built_in_row{id, name_id, group_id, doc, dsp, flags};
}

// The pins are taken as a reference to an array so that N is deduced from the table:
// container_pins gives 4 and bools_to_list_pins gives 2. A pointer parameter would lose the
// length, and each row would have to state a count that could drift from its table.
template <std::size_t N>
constexpr registration descriptor(const char* id, int32_t name_id, int32_t group_id, document_factory_fn doc,
                                  dsp_factory_fn dsp, uint32_t flags, const sdk2_plug_record (&pins)[N]) {
    // The leading 0 fills a first field that rows cannot set. The document factory is passed on as
    // given; "FloatToVolts" and "VoltsToFloat" name CreateCUG outright where a built_in row would
    // leave nullptr.
    return module_descriptor{0, id, name_id, group_id, doc, dsp, flags, pins, static_cast<int32_t>(N)};
}

// Used for "TL Patch Automator" alone. This form has no document factory, so a type that needs a
// document object of its own has to use descriptor or built_in instead.
template <std::size_t N>
constexpr registration id_first(const char* id, int32_t name_id, int32_t group_id, dsp_factory_fn dsp,
                                uint32_t flags, const sdk2_plug_record (&pins)[N]) {
    // The id is the first field here, without the number that module_descriptor has in front of
    // it. The layouts differ, so the two forms are separate alternatives of the variant and go to
    // separate calls of the factory.
    return module_descriptor_id_first{id, name_id, group_id, dsp, flags, pins, static_cast<int32_t>(N)};
}

// The three functions must describe the same type: the pins that the second one lists are those of
// the object that the third one creates. Nothing here compares them, so a row that mixes functions
// of two panel classes would still compile.
constexpr registration callback(module_info_fn info, module_pin_fn pins, gui_factory_fn factory) {
    return callback_row{info, pins, factory};
}

// The registrations, in the order they run. Each row ends with a comment naming the document
// object (where it is not the default CUG) and the engine object, or for the callback form
// the GUI object, that its factories make.
const registration kRegistrations[] = {
    callback(info_container_gui, container_gui_pins, &control_group_auto_size::Create),  // 1: control_group_auto_size::Create
    built_in("VST Plugin", 440, 32829, Ctl_VST_Plugin::Create, ug_vst_plugin::CreateInstance,
             0x188),                                                    // 2: Ctl_VST_Plugin ug_vst_plugin
    callback(&CMyBmpCtrl3::GetModuleInfo, &CMyBmpCtrl3::GetPinInfo, &CMyBmpCtrl3::Create),  // 3: CMyBmpCtrl3::Create
    callback(&CMyBmpCtrl3Joystick::GetModuleInfo, &CMyBmpCtrl3Joystick::GetPinInfo,
             &CMyBmpCtrl3Joystick::Create),  // 4: CMyBmpCtrl3Joystick::Create
    callback(&CMyBmpCtrl3Tinted::GetModuleInfo, &CMyBmpCtrl3Tinted::GetPinInfo,
             &CMyBmpCtrl3Tinted::Create),  // 5: CMyBmpCtrl3Tinted::Create
    callback(info_panel_group2, panel_group2_gui_pins, &CPanelBoxWnd::Create),  // 6: CPanelBoxWnd::Create
    callback(CPatchSelDecorator::Info, CPatchSelDecorator::PinInfo, CPatchSelDecorator::Create),  // 7: CPatchSelDecorator::Create
    built_in("Step Sequencer", 444, 32829, CStepSeq2::Factory, ug_step_sequencer::Factory,
             0x180),                                                     // 8: CStepSeq2 ug_step_sequencer
    built_in("8 Stage Env", 450, 32829, nullptr, ug_8_stage::CreateInstance, 0x100),  // 9: ug_8_stage
    built_in("Float Adder2", 474, 32829, nullptr, ug_adder2::CreateInstance, 0x8),     // 10: ug_adder2
    built_in("MIDI Adder2", 474, 32829, nullptr, ug_adder_midi::CreateInstance, 0x8),  // 11: ug_adder_midi
    built_in("ADSR", 402, 144, nullptr, ug_adsr::CreateInstance, 0x100),                         // 12: ug_adsr
    built_in("Clipper", 419, 317, nullptr, ug_clipper::CreateInstance, 0x100),         // 13: ug_clipper
    built_in("List Entry", 407, 32828, Ctl_Combo::Factory, ug_combobox::CreateInstance,
             0x180),  // 14: Ctl_Combo ug_combobox
    built_in("Comparator", 498, 303, nullptr, ug_comparator::CreateInstance, 0x100),  // 15: ug_comparator
    descriptor("Container", 403, 0, CContainer::Factory, ug_container::Factory, 0x103,
               container_pins),  // 16: CContainer ug_container
    built_in("Control Plugs", 521, 32829, CControlPlugs::Factory, ug_control_plugs::CreateInstance,
             0x100),  // 17: CControlPlugs ug_control_plugs
    built_in("X-Mix", 442, 303, nullptr, ug_cross_fade::CreateInstance, 0x100),  // 18: ug_cross_fade
    built_in("Trigger to MIDI", 484, 292, nullptr, ug_cv_midi::CreateInstance, 0x100),  // 19: ug_cv_midi
    built_in("Delay", 417, 32829, nullptr, ug_delay::CreateInstance, 0x100),                // 20: ug_delay
    built_in("Delay2", 517, 317, nullptr, ug_delay2::CreateInstance, 0x100),                 // 21: ug_delay2
    built_in("Denormal Detector", 505, 324, nullptr, ug_denormal_detect::CreateInstance,
             0x100),  // 22: ug_denormal_detect
    built_in("Denormal Cleaner", 504, 324, nullptr, ug_denormal_stop::CreateInstance,
             0x100),                                                    // 23: ug_denormal_stop
    built_in("Drum Trigger", 414, 292, nullptr, ug_drum_trigger::CreateInstance, 0x160),  // 24: ug_drum_trigger
    built_in("Multistage Env", 496, 32829, Ctl_Env_Edit::Factory, ug_envelope_ms::CreateInstance,
             0x180),  // 25: Ctl_Env_Edit ug_envelope_ms
    built_in("Feedback Delay", 524, 324, CFeedbackDelay::Factory, ug_feedback_delay::CreateInstance,
             0x100),                                                   // 26: CFeedbackDelay ug_feedback_delay
    built_in("1 Pole HP", 501, 301, nullptr, ug_filter_1pole_hp::CreateInstance, 0x100),    // 27: ug_filter_1pole_hp
    built_in("1 Pole LP", 458, 301, nullptr, ug_filter_1pole::CreateInstance, 0x100),    // 28: ug_filter_1pole
    built_in("All Pass", 467, 301, nullptr, ug_filter_allpass::CreateInstance, 0x100),     // 29: ug_filter_allpass
    built_in("Moog Filter", 448, 301, nullptr, ug_filter_biquad::CreateInstance, 0x100),  // 30: ug_filter_biquad
    built_in("Parametric EQ", 509, 32829, nullptr, ug_filter_eq_parametric::CreateInstance, 0x100),  // 31: ug_filter_eq_parametric
    built_in("SV Filter", 412, 301, nullptr, ug_filter_sv::CreateInstance, 0x100),        // 32: ug_filter_sv
    built_in("Fixed Values", 462, 32828, nullptr, ug_fixed_values::CreateInstance,
             0x100),  // 33: ug_fixed_values
    descriptor("FloatToVolts", 141, 299, CreateCUG, ug_float_to_volts::CreateInstance, 0x100,
               ug_float_to_volts::kPins),  // 34: CUG ug_float_to_volts
    built_in("Freq Analyser", 468, 32828, Ctl_FreqAn::Factory, ug_freq_anal::CreateInstance,
             0x180),  // 35: Ctl_FreqAn ug_freq_anal
    built_in("Inverter", 426, 144, nullptr, ug_inverter::CreateInstance, 0x100),  // 36: ug_inverter
    built_in("IO Mod", 404, 0, nullptr, ug_io_mod::CreateInstance, 0x106),        // 37: ug_io_mod
    built_in("Peak Meter", 460, 32829, Ctl_PeakMeter::Factory, ug_peak_meter::CreateInstance,
             0x180),  // 38: Ctl_PeakMeter ug_peak_meter
    built_in("LED Indicator", 449, 32829, Ctl_LED::Factory, ug_led::CreateInstance, 0x180),  // 39: Ctl_LED ug_led
    built_in("Binary Counter", 482, 325, nullptr, ug_logic_Bin_Count::CreateInstance, 0x100),           // 40: ug_logic_Bin_Count
    built_in("Step Counter2", 525, 325, nullptr, ug_logic_counter2::CreateInstance, 0x100),            // 41: ug_logic_counter2
    built_in("Step Counter", 493, 32829, nullptr, ug_logic_counter::CreateInstance, 0x100),           // 42: ug_logic_counter
    built_in("Decade Counter", 483, 32829, nullptr, ug_logic_decade::CreateInstance, 0x100),         // 43: ug_logic_decade
    built_in("NOR Gate", 357, 325, nullptr, ug_logic_NOR::CreateInstance, 0x100),                 // 44: ug_logic_NOR
    built_in("NAND Gate", 455, 325, nullptr, ug_logic_NAND::CreateInstance, 0x100),                // 45: ug_logic_NAND
    built_in("XOR Gate", 454, 325, nullptr, ug_logic_XOR::CreateInstance, 0x100),                 // 46: ug_logic_XOR
    built_in("OR Gate", 453, 325, nullptr, ug_logic_OR::CreateInstance, 0x100),                  // 47: ug_logic_OR
    built_in("AND Gate", 452, 325, nullptr, ug_logic_AND::CreateInstance, 0x100),                 // 48: ug_logic_AND
    built_in("NOT Gate", 456, 325, nullptr, ug_logic_not::CreateInstance, 0x100),                 // 49: ug_logic_not
    built_in("Shift Register", 485, 325, nullptr, ug_logic_shift::CreateInstance, 0x100),           // 50: ug_logic_shift
    built_in("Ceil", 512, 312, nullptr, ug_math_ceil::CreateInstance, 0x100),      // 51: ug_math_ceil
    built_in("Divide", 507, 312, nullptr, ug_math_div::CreateInstance, 0x100),     // 52: ug_math_div
    built_in("Floor", 511, 312, nullptr, ug_math_floor::CreateInstance, 0x100),    // 53: ug_math_floor
    built_in("Multiply", 506, 312, nullptr, ug_math_mult::CreateInstance, 0x100),  // 54: ug_math_mult
    built_in("Subtract", 508, 312, nullptr, ug_math_sub::CreateInstance, 0x100),   // 55: ug_math_sub
    built_in("MIDI Automator", 490, 32829, CMidiAutomator::Factory, ug_midi_automator::CreateInstance,
             0x140),  // 56: CMidiAutomator ug_midi_automator
    built_in("MIDI Automator Output", 491, 32829, nullptr, ug_patch_automator_out::CreateInstance,
             0x8),                                                     // 57: ug_patch_automator_out
    built_in("Controllers", 431, 292, nullptr, ug_midi_controllers::CreateInstance, 0x100),  // 58: ug_midi_controllers
    built_in("MIDI Filter", 492, 292, nullptr, ug_midi_filter::CreateInstance, 0x100),  // 59: ug_midi_filter
    built_in("MIDI In", 416, 292, nullptr, ug_midi_in::CreateInstance, 0x100),      // 60: ug_midi_in
    built_in("KeyBoard", 464, 32828, Ctl_Keyboard2::Factory, ug_midi_keyboard::CreateInstance,
             0x180),  // 61: Ctl_Keyboard2 ug_midi_keyboard
    built_in("MIDI Monitor", 477, 292, Ctl_tty::Factory, ug_midi_monitor::CreateInstance,
             0x180),                                                          // 62: Ctl_tty ug_midi_monitor
    built_in("MIDI Out", 430, 292, nullptr, ug_midi_out::CreateInstance, 0x100),            // 63: ug_midi_out
    built_in("MIDI Player", 408, 292, nullptr, ug_midi_player::CreateInstance, 0x100),       // 64: ug_midi_player
    built_in("MIDI Recorder", 481, 32829, nullptr, ug_midi_recorder::CreateInstance, 0x100),  // 65: ug_midi_recorder
    built_in("Midi to CV", 409, 292, nullptr, ug_midi_to_cv::CreateInstance, 0x160),          // 66: ug_midi_to_cv
    built_in("Monitor", 420, 324, Ctl_tty::Factory, ug_monitor::CreateInstance, 0x180),  // 67: Ctl_tty ug_monitor
    built_in("Monostable", 489, 325, nullptr, ug_monostable::CreateInstance, 0x100),          // 68: ug_monostable
    built_in("Ring Modulator", 461, 317, nullptr, ug_multiplier::CreateInstance, 0x100),  // 69: ug_multiplier
    built_in("Level Adj", 411, 303, nullptr, ug_multiplier::CreateInstance, 0x100),       // 70: ug_multiplier
    built_in("Button", 0, 32829, nullptr, ug_obs_UPushButton::CreateInstance, 0x108),       // 71: ug_obs_UPushButton
    built_in("Switch_obs", 0, 32829, nullptr, ug_obs_USwitch_v1::CreateInstance, 0x108),   // 72: ug_obs_USwitch_v1
    built_in("Switch2_obs", 0, 32829, nullptr, ug_obs_USwitch2_v1::CreateInstance, 0x108),  // 73: ug_obs_USwitch2_v1
    built_in("Soundfont Oscillator", 514, 144, Cosc_sf::Factory, ug_osc_sf::CreateInstance,
             0x180),                                                          // 74: Cosc_sf ug_osc_sf
    built_in("Oscillator", 32819, 32820, nullptr, ug_oscillator2::CreateInstance, 0x100),  // 75: ug_oscillator2
    built_in("Phase Dist Osc", 32822, 32820, nullptr, ug_oscillator_pd::CreateInstance, 0x100),  // 76: ug_oscillator_pd
    built_in("Pan", 437, 303, nullptr, ug_pan::CreateInstance, 0x100),                 // 77: ug_pan
    id_first("TL Patch Automator", 415, 292, ug_patch_automator::CreateInstance, 0x140,
             patch_automator_pins),  // 78: ug_patch_automator
    built_in("TL Patch Parameter Setter", 146, 32829, nullptr, ug_patch_param_setter::CreateInstance,
             0x100),  // 79: ug_patch_param_setter
    built_in("TL Patch Parameter Watcher", 153, 32829, nullptr, ug_patch_param_watcher::CreateInstance,
             0x100),                                                       // 80: ug_patch_param_watcher
    built_in("Peak Follower", 441, 303, nullptr, ug_peak_det::CreateInstance, 0x100),    // 81: ug_peak_det
    built_in("Plugin", 513, 32829, nullptr, Module_Info_Plugin::CreatePlainPlugin, 0x100),         // 82: ug_plugin
    built_in("Quantiser", 503, 303, nullptr, ug_quantiser::CreateInstance, 0x100),        // 83: ug_quantiser
    built_in("random", 148, 324, nullptr, ug_random::CreateInstance, 0x100),           // 84: ug_random
    built_in("Rectifier", 451, 303, nullptr, ug_rectifier::CreateInstance, 0x100),        // 85: ug_rectifier
    built_in("Sample and Hold", 465, 303, nullptr, ug_sample_hold::CreateInstance, 0x100),  // 86: ug_sample_hold
    built_in("Soundfont Player", 486, 144, Ctl_SamplePlay2::Factory, ug_sample_player2::CreateInstance,
             0x1E0),  // 87: Ctl_SamplePlay2 ug_sample_player2
    built_in("Slider", 405, 32828, Ctl_Slider::Factory, ug_slider::CreateInstance,
             0x180),  // 88: Ctl_Slider ug_slider
    built_in("Sound In", 516, 323, nullptr, ug_soundcard_in::CreateInstance, 0x100),  // 89: ug_soundcard_in
    built_in("Sound Out", 515, 323, nullptr, ug_soundcard_out::CreateInstance,
             0x100),  // 90: ug_soundcard_out
    built_in("Drum Sequencer", 446, 32829, CDrumSeq::Factory, ug_step_sequencer::Factory,
             0x180),                                                        // 91: CDrumSeq ug_step_sequencer
    built_in("Switch (1->Many)", 438, 239, nullptr, ug_switch::CreateInstance, 0x100),  // 92: ug_switch
    built_in("Switch (Many->1)", 439, 239, nullptr, ug_switch2::CreateInstance, 0x100),  // 93: ug_switch2
    built_in("OS Command", 510, 324, nullptr, ug_system_command::CreateInstance, 0x100),        // 94: ug_system_command
    built_in("1 KHz Tone", 480, 32829, nullptr, ug_test_tone::CreateInstance, 0x100),  // 95: ug_test_tone
    built_in("Text Entry", 406, 32828, Ctl_Text::Factory, ug_text_entry::CreateInstance,
             0x180),                                                      // 96: Ctl_Text ug_text_entry
    built_in("VCA", 413, 303, nullptr, ug_vca::CreateInstance, 0x100),             // 97: ug_vca
    built_in("Voice Combiner", 518, 324, nullptr, ug_voice_combiner::CreateInstance, 0x100),  // 98: ug_voice_combiner
    built_in("VoiceMonitor", 0, 32829, nullptr, ug_voice_monitor::CreateInstance, 0x8),      // 99: ug_voice_monitor
    built_in("VoiceSplitter", 152, 324, nullptr, ug_voice_splitter::CreateInstance, 0x100),   // 100: ug_voice_splitter
    built_in("Volt Meter", 500, 32828, Ctl_VoltMeter::Factory, ug_volt_meter::CreateInstance,
             0x180),                                                       // 101: Ctl_VoltMeter ug_volt_meter
    built_in("Voltage To List", 499, 299, nullptr, ug_voltage_to_enum::CreateInstance, 0x100),  // 102: ug_voltage_to_enum
    descriptor("VoltsToFloat", 142, 299, CreateCUG, ug_volts_to_float::CreateInstance, 0x100,
               ug_volts_to_float::kPins),                                             // 103: CUG ug_volts_to_float
    built_in("VST Input", 494, 32829, nullptr, ug_vst_in::CreateInstance, 0x8),  // 104: ug_vst_in
    built_in("VST Output", 495, 32829, nullptr, ug_vst_out::CreateInstance, 0x8),       // 105: ug_vst_out
    built_in("Audio In", 429, 323, nullptr, ug_wave_in::CreateInstance, 0x108),         // 106: ug_wave_in
    built_in("Audio Out", 401, 323, nullptr, ug_wave_out::CreateInstance, 0x108),       // 107: ug_wave_out
    built_in("Wave Player", 522, 323, nullptr, ug_wave_player::CreateInstance, 0x100),  // 108: ug_wave_player
    built_in("Wave Recorder", 523, 323, nullptr, ug_wave_recorder::CreateInstance,
             0x100),  // 109: ug_wave_recorder
    built_in("WaveShaper", 447, 32829, Ctl_WaveShape::Factory, ug_wave_shaper::CreateInstance,
             0x180),  // 110: Ctl_WaveShape ug_wave_shaper
    built_in("WaveShaper2", 476, 303, Ctl_WaveShape2::Factory, ug_wave_shaper2::CreateInstance,
             0x180),  // 111: Ctl_WaveShape2 ug_wave_shaper2
    descriptor("UiAnimationScaleDb", 147, 131, ui_animation_scaler_db::Factory, nullptr, 0x100,
               animation_scale_db_pins),  // 112: ui_animation_scaler_db none
    descriptor("Bool Splitter", 137, 131, ui_bool_splitter::Factory, nullptr, 0x100,
               bool_splitter_pins),  // 113: ui_bool_splitter none
    descriptor("Bools to List", 133, 131, ui_bools_to_enum::Factory, nullptr, 0x100,
               bools_to_list_pins),  // 114: ui_bools_to_enum none
    descriptor("Sdk2 Enum To IntText", 201, 131, ui_conv_enum_int_text::Factory, nullptr, 0x100,
               enum_to_int_text_pins),  // 115: ui_conv_enum_int_text none
    descriptor("Sdk2 IntText to Enum", 154, 131, ui_conv_int_text_enum::Factory, nullptr, 0x100,
               int_text_to_enum_pins),  // 116: ui_conv_int_text_enum none
    descriptor("List To Bools", 130, 131, ui_enum_to_bools::Factory, nullptr, 0x100,
               list_to_bools_pins),                               // 117: ui_enum_to_bools none
    callback(ui_file_dialog::Info, ui_file_dialog::PinInfo, ui_file_dialog::Create),  // 118: ui_file_dialog::Create
    descriptor("UiFloatScaler", 145, 131, ui_float_scaler::Factory, nullptr, 0x100,
               float_scaler_pins),  // 119: ui_float_scaler none
    descriptor("Increment", 32837, 32829, ui_incrementor::Factory, nullptr, 0x100,
               increment_pins),  // 120: ui_incrementor none
    descriptor("Increment2", 191, 144, ui_incrementor2::Factory, nullptr, 0x100,
               increment2_pins),                                  // 121: ui_incrementor2 none
    callback(ui_list_entry3::Info, ui_list_entry3::PinInfo, ui_list_entry3::Create),  // 122: ui_list_entry3::Create
    callback(ui_menu_popup::Info, ui_menu_popup::PinInfo, ui_menu_popup::Create),  // 123: ui_menu_popup::Create
    descriptor("PatchMemListIn_B", 196, 32829, ui_param_enum_in_B::Factory, nullptr, 0x100,
               patch_mem_list_in_pins),                            // 124: ui_param_enum_in_B none
    callback(ui_que_monitor::Info, ui_que_monitor::PinInfo, ui_que_monitor::Create),  // 125: ui_que_monitor::Create
    descriptor("System Command2", 134, 131, ui_system_command::Factory, nullptr, 0x100,
               system_command2_pins),                          // 126: ui_system_command none
    callback(ui_text_entry3::Info, ui_text_entry3::PinInfo, ui_text_entry3::Create),  // 127: ui_text_entry3::Create
    descriptor("Text To Float", 32841, 144, ui_text_to_float::Factory, nullptr, 0x100,
               text_to_float_pins),                                   // 128: ui_text_to_float none
    built_in("Thrasher", 422, 32829, nullptr, UThrasher::CreateInstance, 0x100),  // 129: UThrasher
    // Inserted by the graph build where a per-voice signal leaves its voice.
    built_in("TL Voice Mute", 0, 32829, nullptr, ug_voice_mute::CreateInstance, 0x8),  // 130: ug_voice_mute
};

// Stops the build when a row is added or removed without changing kBuiltinRegistrationCount; the
// numbered row comments run to 130. It checks only the number of rows, so a swapped order or a
// repeated id goes unnoticed here.
static_assert(std::size(kRegistrations) == kBuiltinRegistrationCount);

}  // namespace

// Nearly all hooks set here are shared by the whole process, whichever registry is passed in; the
// plug-in type maker and the module types go into the registry itself. The hooks are set before
// the first row is registered, so they are in place by the time a module can be made from it. A
// further call with another registry stores the same function pointers again and fills that
// registry from the same table.
void RegisterBuiltinModules(ModuleFactory& registry) {
    // "Voltage To List" takes its items from the list of its document "List Out" plug.
    ug_voltage_to_enum::Services().item_list = &VoltageToListItems;
    // "Monitor" prints MIDI controllers by name.
    ug_monitor::Services().controller_names = &GetControllerNameTable;
    // "OS Command" runs only the command text of its document, from the plug-in's folder.
    ug_system_command::Services().fixed_command = &OsCommandDocumentText;
    // The function itself is stored, not its result, so the folder is worked out when it is asked
    // for and not at registration.
    ug_system_command::Services().working_folder = &GetModuleFolder;
    // "Feedback Delay" builds its output half and joins the two through these.
    CFeedbackDelay::Services().make_output_half = &ug_feedback_delay_out::CreateInstance;
    // The "Feedback Delay" row creates only ug_feedback_delay, and ug_feedback_delay_out has no
    // row of its own. The document object CFeedbackDelay therefore needs both hooks: the first
    // makes the second engine object, the next ties it to the one from the row.
    CFeedbackDelay::Services().join_halves = &JoinFeedbackDelayHalves;
    // File dialogs of document objects and panels ("TL FileDialog", [LOAD], program files)
    // are the desktop's; "TL Que Monitor" reads the plug-in's message queues.
    SetAskForFile(&AskForFileOnDesktop);
    // One reader is enough for several plug-in instances, since ReadMessageQueues finds the app of
    // the calling GUI thread each time.
    ui_que_monitor::SetReader(&ReadMessageQueues);
    // Module plug-in files carried by projects make their types through the hosting code.
    registry.SetPluginTypeMaker(&Module_Info_Plugin::MakeType);
    // Their files that export makeModule make document objects that attach the GUI side.
    Module_Info_Plugin::Sdk2DocumentFactory = &CPlugin2::Factory;
    // SDK3 types make the panel objects of their GUI sides through the panel layer.
    Module_Info3::GuiObjectMaker = &MakeSdk3GuiObject;
    // This goes to the global class registry, not to the registry argument.
    CClassRegistry::Global().Register(TL_RUNTIME_CLASS(Module_Info3));
    // Like the GUI object maker above, this is a static member of Module_Info3, so it applies to
    // all SDK3 types at once and not to one module.
    Module_Info3::HostControlLookup = &LookupHostControl;
    // The array order is the registration order, so moving a row changes when its type is
    // registered in relation to the others. Rows are visited by reference and not copied.
    for (const registration& r : kRegistrations) {
        // A variant holds exactly one of the four forms, so one branch runs for each row. There is
        // no final else: a new alternative in registration compiles without a branch here, but its
        // rows would be passed over silently, so the two have to be extended together.
        if (const auto* b = std::get_if<built_in_row>(&r)) {
            // This is the only form for which the Module_Info is built here before it is handed
            // over; the other three pass on their descriptor or functions and leave that to the
            // factory. A nullptr document factory goes through unchanged.
            registry.RegisterModule(Module_Info::ConstructBuiltIn(
                platform::ansi_to_utf16(b->id), b->name_string_id, b->group_string_id, b->document_factory,
                b->dsp_factory, b->flags));
        } else if (const auto* d = std::get_if<module_descriptor>(&r)) {
            // The descriptor passed by reference lies inside kRegistrations, and the pin table it
            // names is a constant as well. Both last until the program ends.
            registry.RegisterDescriptor(*d);
        } else if (const auto* f = std::get_if<module_descriptor_id_first>(&r)) {
            registry.RegisterIdFirstDescriptor(*f);
        } else if (const auto* c = std::get_if<callback_row>(&r)) {
            // The callbacks are passed on singly, since callback_row is a type private to this
            // source. The row's id first becomes known when info is called.
            registry.RegisterCallbacks(c->info, c->pins, c->factory);
        }
    }
    // "Multistage Env" keeps each program's shape text in a text patch parameter of its own.
    if (Module_Info* env = registry.FindModule(u"Multistage Env")) {
        // This has to come after the loop: before it, FindModule would find no "Multistage Env"
        // and the block would be skipped without a message. The parameter is bound by reference,
        // so the assignments below change the module's own description and not a copy.
        ModuleParameterDescription& shape = env->FindOrCreateParameter(Ctl_Env_Edit::kShapeParameterId);
        shape.name = Ctl_Env_Edit::kShapeParameterName;
        // The datatype and the default value belong together: the default below is a shape text,
        // so the parameter must be DT_TEXT and not a number.
        shape.datatype = DT_TEXT;
        shape.default_value = Ctl_Env_Edit::kDefaultShape;
    }
}

// Looks in two places in a fixed order, so a text in the plug-in's own table wins over the
// runtime's text for the same id.
std::u16string LoadModuleString(uint32_t string_id) {
    // The plug-in's string table; a binary that carries none (the bare runtime, tests with
    // in-process resources) falls back on the runtime's own table.
    std::u16string text = LoadResourceString(string_id);
    // An empty text is the only sign of a missing entry. An entry that exists but is empty is thus
    // also replaced by the runtime's text, and whatever DefaultString gives is returned without a
    // further test.
    return text.empty() ? DefaultString(string_id) : text;
}
