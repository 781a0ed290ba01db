#pragma once
// The owner of a hosted VST 2 plug-in, as HostedVstPlugin reaches it: idle registration,
// MIDI the plug-in sends, transport, audio settings, the file selector, automation and
// display updates. The operations keep the slot order the wrapper relies on.
//
// Threads: OnPluginEvents and GetTimeInfo arrive on the audio thread from inside the
// plug-in's processing; the others on the GUI thread (a plug-in may break that rule, so
// an owner must not lock in OnPluginEvents or GetTimeInfo). Some plug-ins call OnAutomate
// from inside their processing: HostedVstPlugin::InAudioCall tells the owner so.

#include <cstdint>
#include <string>

#include "platform/vst2/VstEvents.h"
#include "platform/vst2/VstTimeInfo.h"

class VST_HostApp {
public:
    virtual ~VST_HostApp() = default;

    virtual void StartIdle() = 0;
    virtual void StopIdle() = 0;
    virtual void OnPluginEvents(VstEvents* events) = 0;
    virtual void SetTime(VstTimeInfo* timeInfo) = 0;
    // The transport for the current block, or null when the owner has none; `filter`
    // holds the kVst*Valid flags the plug-in wants.
    virtual VstTimeInfo* GetTimeInfo(int32_t filter) = 0;
    virtual int GetSampleRate() = 0;
    virtual int GetBlockSize() = 0;
    // A file for the plug-in: mode 1 opens a file, 2 saves one; `extension` is the kind (sets
    // the filter); `fileName` holds the proposal and receives the chosen path. Answers non-zero
    // when `fileName` now holds a choice. Never waits for the user.
    virtual int OpenFileSelector(int mode, const std::u16string& extension, std::u16string& fileName) = 0;
    virtual void OnAutomate(int32_t index, float value) = 0;
    virtual void OnUpdateDisplay() = 0;
    // audioMasterBeginEdit and audioMasterEndEdit: the user grabbed and let go of the
    // parameter at `index` in the plug-in's editor.
    virtual void OnBeginEdit(int32_t index) { (void)index; }
    virtual void OnEndEdit(int32_t index) { (void)index; }
    // The answer to the plug-in's audioMasterGetCurrentProcessLevel (kVstProcessLevel*): an
    // owner that renders offline says so; 0 is "not known".
    virtual intptr_t GetProcessLevel() { return 0; }
};
