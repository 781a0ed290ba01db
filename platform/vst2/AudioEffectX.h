#pragma once
// Base class of a VST 2 plug-in: owns the effect record handed to the host, routes every
// dispatcher opcode to a virtual operation (the defaults answer "not supported"), and
// offers the host-callback helpers a plug-in needs.
//
// Threads: the host's GUI thread constructs, opens, closes and calls most opcodes; the
// audio thread calls process, processReplacing, processEvents and usually setParameter.
// The routing itself takes no lock and never allocates. No exception leaves a host call:
// the trampolines catch everything and answer 0.
//
// Lifetime: effClose runs close() and then deletes the object, as hosts expect.

#include <cstdint>

#include "platform/vst2/AEffEditor.h"
#include "platform/vst2/AEffect.h"
#include "platform/vst2/VstEvents.h"
#include "platform/vst2/VstSpeakerArrangement.h"
#include "platform/vst2/VstTimeInfo.h"

class AudioEffectX {
public:
    AudioEffectX(audioMasterCallback audioMaster, int32_t numPrograms, int32_t numParams);
    virtual ~AudioEffectX();
    AudioEffectX(const AudioEffectX&) = delete;
    AudioEffectX& operator=(const AudioEffectX&) = delete;

    // The record handed to the host; its `object` points back at this effect.
    AEffect* getAeffect() { return &cEffect; }
    // The effect behind a record made by this class, or null.
    static AudioEffectX* fromAeffect(AEffect* effect);

    // Routes one opcode. Host-passed indices are checked against the counts and host
    // pointers against null before any virtual operation runs.
    virtual intptr_t dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);

    // ---- Operations the host reaches (dispatcher opcode in brackets) ----
    virtual void open() {}   // [0]
    virtual void close() {}  // [1], before the object is deleted
    virtual void setParameter(int32_t index, float value);
    virtual float getParameter(int32_t index);
    virtual void process(float** inputs, float** outputs, int32_t frames);
    virtual void processReplacing(float** inputs, float** outputs, int32_t frames);

    virtual void setProgram(int32_t program) { curProgram = program; }                // [2]
    virtual int32_t getProgram() { return curProgram; }                               // [3]
    virtual void setProgramName(char* name);                                          // [4]
    virtual void getProgramName(char* name);                                          // [5]
    virtual void getParameterLabel(int32_t index, char* label);                       // [6]
    virtual void getParameterDisplay(int32_t index, char* text);                      // [7]
    virtual void getParameterName(int32_t index, char* text);                         // [8]
    virtual void setSampleRate(float rate) { sampleRate = rate; }                     // [10]
    virtual void setBlockSize(int32_t size) { blockSize = size; }                     // [11]
    virtual void suspend() {}                                                         // [12, value 0]
    virtual void resume() {}                                                          // [12, value 1]
    virtual int32_t getChunk(void** data, bool isPreset);                             // [23] -> byte count
    virtual int32_t setChunk(void* data, int32_t size, bool isPreset);                // [24]
    virtual int32_t processEvents(VstEvents* events);                                 // [25]
    virtual bool canParameterBeAutomated(int32_t index);                              // [26]
    virtual bool string2parameter(int32_t index, char* text);                         // [27]
    virtual int32_t getNumCategories() { return 1; }                                  // [28]
    virtual bool getProgramNameIndexed(int32_t category, int32_t index, char* text);  // [29]
    virtual bool copyProgram(int32_t destination);                                    // [30]
    virtual bool getInputProperties(int32_t index, VstPinProperties* properties);     // [33]
    virtual bool getOutputProperties(int32_t index, VstPinProperties* properties);    // [34]
    virtual VstPlugCategory getPlugCategory();                                        // [35]
    virtual bool setSpeakerArrangement(VstSpeakerArrangement* input, VstSpeakerArrangement* output);  // [42]
    virtual bool setBypass(bool onOff);                                                               // [44]
    virtual bool getEffectName(char* name);                                                           // [45]
    virtual bool getVendorString(char* text);                                                         // [47]
    virtual bool getProductString(char* text);                                                        // [48]
    virtual int32_t getVendorVersion() { return 0; }                                                  // [49]
    virtual intptr_t vendorSpecific(int32_t index, intptr_t value, void* ptr, float opt);             // [50]
    virtual int32_t canDo(char* text);                                                                // [51]
    virtual int32_t getTailSize() { return 0; }                                                       // [52]
    virtual int32_t fxIdle() { return 0; }                                                            // [53]
    virtual int32_t getVstVersion();                                                                  // [58]
    virtual bool beginSetProgram() { return false; }                                                  // [67]
    virtual bool endSetProgram() { return false; }                                                    // [68]
    // [69]: hands out the effect's own arrangements (they stay owned by the effect).
    virtual bool getSpeakerArrangement(VstSpeakerArrangement** input, VstSpeakerArrangement** output);
    virtual int32_t startProcess() { return 0; }  // [71]
    virtual int32_t stopProcess() { return 0; }   // [72]

    // ---- Host-callback helpers (plug-in -> host) ----
    // audioMasterVersion; 0 when there is no host.
    int32_t getMasterVersion();
    // setParameter, then audioMasterAutomate so that the host records the change.
    void setParameterAutomated(int32_t index, float value);
    // audioMasterWantMidi (older hosts need it to send MIDI).
    void wantEvents(int32_t filter = 1);
    // audioMasterGetTime with the wanted fields; null when the host has none.
    VstTimeInfo* getTimeInfo(int32_t filter);
    // audioMasterProcessEvents: MIDI from the plug-in to the host; true when taken.
    bool sendVstEventsToHost(VstEvents* events);
    // audioMasterUpdateDisplay: names or values changed; true when the host reacted.
    bool updateDisplay();
    // Any host-callback opcode, with this effect's record.
    intptr_t callHost(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0.0f);

    // ---- Configuration of the record, usually from the constructor ----
    void setUniqueID(int32_t id) { cEffect.uniqueID = id; }
    void setNumInputs(int32_t inputs) { cEffect.numInputs = inputs; }
    void setNumOutputs(int32_t outputs) { cEffect.numOutputs = outputs; }
    void setInitialDelay(int32_t delay) { cEffect.initialDelay = delay; }
    void setVersion(int32_t version) { cEffect.version = version; }
    void hasVu(bool state = true) { set_flag(effFlagsHasVu, state); }
    void hasClip(bool state = true) { set_flag(effFlagsHasClip, state); }
    void canMono(bool state = true) { set_flag(effFlagsCanMono, state); }
    void canProcessReplacing(bool state = true) { set_flag(effFlagsCanReplacing, state); }
    void programsAreChunks(bool state = true) { set_flag(effFlagsProgramChunks, state); }
    void isSynth(bool state = true) { set_flag(effFlagsIsSynth, state); }
    void noTail(bool state = true) { set_flag(effFlagsNoSoundInStop, state); }
    // Takes ownership of the editor (null removes it) and sets or clears the editor flag.
    void setEditor(AEffEditor* newEditor);
    AEffEditor* getEditor() const { return editor; }

    float getSampleRate() const { return sampleRate; }
    int32_t getBlockSize() const { return blockSize; }
    int32_t getNumPrograms() const { return numPrograms; }
    int32_t getNumParams() const { return numParams; }
    audioMasterCallback getAudioMaster() const { return audioMaster; }

    // Speaker arrangements kept by the effect (plain records shared with the host).
    static bool allocateArrangement(VstSpeakerArrangement** arrangement, int32_t channels);
    static bool deallocateArrangement(VstSpeakerArrangement** arrangement);
    static bool matchArrangement(VstSpeakerArrangement** to, VstSpeakerArrangement* from);

protected:
    void set_flag(int32_t flag, bool state);

    audioMasterCallback audioMaster;
    AEffEditor* editor = nullptr;
    float sampleRate = 44100.0f;
    int32_t blockSize = 1024;
    int32_t numPrograms;
    int32_t numParams;
    int32_t curProgram = 0;
    AEffect cEffect;

private:
    static intptr_t dispatch_entry(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                   float opt);
    static void process_entry(AEffect* effect, float** inputs, float** outputs, int32_t frames);
    static void process_replacing_entry(AEffect* effect, float** inputs, float** outputs, int32_t frames);
    static void set_parameter_entry(AEffect* effect, int32_t index, float value);
    static float get_parameter_entry(AEffect* effect, int32_t index);
};
