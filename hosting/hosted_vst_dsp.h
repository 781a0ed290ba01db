#pragma once
// What the document side of a hosted VST plug-in module knows of its audio-side object:
// it hands over the loaded plug-in and the parameter objects, and passes on the MIDI the
// plug-in sends. The audio-side module implements it (it sits above this layer).

#include <vector>

#include "platform/vst2/VstEvents.h"

class HostedVstPlugin;
class parameter_vst;

class hosted_vst_dsp {
public:
    virtual ~hosted_vst_dsp() = default;
    // Before the graph opens (GUI thread). Both stay owned by the document side and outlive
    // the audio-side object.
    virtual void AttachPlugin(HostedVstPlugin* plugin, const std::vector<parameter_vst*>* parameters) = 0;
    // MIDI from the plug-in, called from inside its processing (audio thread).
    virtual void OnPluginEvents(VstEvents* events) = 0;
};
