#pragma once
// What the patch parameter model needs of its surroundings, kept as narrow interfaces so the
// model does not depend on the document classes:
//   patch_module_link     a document module that owns patch parameters (CUG);
//   patch_container_link  a container with programs (CContainer), also the owner of its
//                         host-control parameters;
//   patch_plugin_link     the plug-in object (TlVst): current program, host display, host
//                         automation reports, the Assign Controller dialog;
//   patch_message_sink    the messages to the audio side. A manager holds a sink only while
//                         its container's DSP graph exists; without one nothing is sent.
// All calls are made on the GUI thread.

#include <cstdint>
#include <string>

class CObject;
class HandleRegistry;
class PatchParameter_base;
class patch_container_link;

class patch_module_link {
public:
    virtual ~patch_module_link() = default;
    // The document object's handle (-1 none).
    virtual int32_t GetModuleHandle() const = 0;
    // Each enclosing container's name after a slash, then a slash and the module's name.
    virtual std::u16string GetModulePath() const = 0;
    // The container the module sits in; null for the root container.
    virtual patch_container_link* GetParentContainer() const = 0;
    // The generation of the module type's SDK (1 for the first module plug-in SDK).
    virtual int32_t GetSdkGeneration() const { return 0; }
    // Whether `plug` is one of the module's document plugs now. Compares addresses only, so
    // a pointer to an object that is gone may be asked about.
    virtual bool HoldsDocumentPlug(const CObject* /*plug*/) const { return false; }
    // Whether the module keeps one value of its parameters for every program (its own
    // "Ignore Program Change" reads "1").
    virtual bool IgnoresProgramChanges() const { return false; }
};

class patch_container_link : public patch_module_link {
public:
    // The container's "Ignore Program Change" property.
    virtual bool IsIgnoringProgramChange() const = 0;
    // The program-changed notification of the container (code 28 to its clients).
    virtual void NotifyProgramChanged() {}
    // The program commands: 1 copy dialog, 2 load program file, 3 save program file, 4 load
    // bank file, 5 save bank file.
    virtual void OnProgramCommand(int32_t /*command*/) {}
    // The document's handle registry; null while the container is not in a document.
    virtual HandleRegistry* GetHandleRegistry() const = 0;
};

class patch_plugin_link {
public:
    virtual ~patch_plugin_link() = default;
    // The plug-in's current program number.
    virtual void SetCurrentProgram(int32_t program) = 0;
    // Asks the host to update its display (audioMasterUpdateDisplay).
    virtual void UpdateDisplay() = 0;
    // The programs the plug-in offers the host, which the program names list names; by
    // default every program the patch storage keeps (128).
    virtual int32_t GetPluginProgramCount() { return 128; }
    // Reports a parameter's normalised value through its VST entry (index >= 0).
    virtual void NotifyHostParameterChange(int32_t vst_index, float value) = 0;
    // Opens the "Assign Controller" dialog for the parameter.
    virtual void OpenAssignControllerDialog(PatchParameter_base* /*parameter*/) {}
    // The program the plug-in's host has selected, which the GUI side follows when the audio
    // side reports a program change; -1: none (the reported number is taken).
    virtual int32_t SelectedProgram() { return -1; }
    // Brackets a change the host made, not the user (a program the host or the audio side
    // selected): what it reports is no edit gesture of the user's.
    virtual void EnterHostChange() {}
    virtual void LeaveHostChange() {}
    // A value of the plug-in's state was edited on the GUI side (not by the host).
    virtual void OnStateEdited() {}
    // The GUI side changed values of any program at once (a state or bank it read, a program
    // copied): what the host reads follows.
    virtual void ValuesLoaded() {}
};

class patch_message_sink {
public:
    virtual ~patch_message_sink() = default;
    // "setp" to the container.
    virtual void SendProgram(int32_t program) = 0;
    virtual void SendMidiChannel(int32_t channel) = 0;       // "setc"
    virtual void SendVoiceAllocationMode(int32_t mode) = 0;  // "mono"
    // "ppc": the value of (voice, program) as stored now; flag 0 for an edit, 1 while a
    // state chunk is loaded.
    virtual void SendParameterValue(PatchParameter_base* parameter, int32_t program, int32_t voice,
                                    uint8_t flag) = 0;
    virtual void SendAutomationId(PatchParameter_base* parameter) = 0;     // "CCID"
    virtual void SendAutomationSysex(PatchParameter_base* parameter) = 0;  // "CCSX"
    virtual void SendMetaData(PatchParameter_base* parameter) = 0;         // "meta" (WriteMetaData)
};
