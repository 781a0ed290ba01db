#pragma once
// What the document side of a hosted VST plug-in module knows of its audio-side object:
// it hands over the loaded plug-in and the parameter objects, and passes on the MIDI the
// plug-in sends. The audio-side module implements it (it sits above this layer).

#include <cstdint>
#include <vector>

#include "platform/vst2/VstEvents.h"

class HostedVstPlugin;
class parameter_vst;
class hosted_vst_dsp;
class hosted_vst_programs;

// The UI notify type (ug_base::PostNotify) that has the audio side rebuild its controller
// map after a parameter's controller changed.
inline constexpr int32_t kHostedVstNotifyControllersChanged = 8;

// Where the audio side gets a plug-in instance for each further voice of a polyphonic
// container: a voice clone of the module must not share the document's instance (a plug-in
// keeps its state per instance and is called once per block), so each clone asks for one of
// its own, in the state of the document's instance. Called on the GUI thread while the graph
// is built (audio stopped); the instance stays owned by the source and outlives the graph.
class hosted_vst_voices {
public:
    virtual ~hosted_vst_voices() = default;
    // A loaded instance whose plug-in events go to `dsp`, or null when none could be made.
    virtual HostedVstPlugin* MakeVoiceInstance(hosted_vst_dsp* dsp) = 0;
};

class hosted_vst_dsp {
public:
    virtual ~hosted_vst_dsp() = default;
    // Before the graph opens (GUI thread). Both stay owned by the document side and outlive
    // the audio-side object.
    virtual void AttachPlugin(HostedVstPlugin* plugin, const std::vector<parameter_vst*>* parameters) = 0;
    // The source of the instances of further voices (GUI thread, before the graph is cloned).
    virtual void SetVoiceSource(hosted_vst_voices* voices) = 0;
    // Where a MIDI program change finds the values kept for the program it selects, and tells
    // the document side of it (GUI thread, before the graph is cloned; owned by the document
    // side, which outlives the graph). Without one the program is selected alone.
    virtual void SetProgramSource(hosted_vst_programs* programs) = 0;
    // MIDI from the plug-in, called from inside its processing (audio thread).
    virtual void OnPluginEvents(VstEvents* events) = 0;
};
