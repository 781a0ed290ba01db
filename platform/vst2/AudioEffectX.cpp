/*
 * Lets a VST 2 host drive a C++ plug-in object through a plain C record of function pointers. A
 * host call lands in a static entry, which finds the object from the record, filters bad
 * arguments, calls a virtual method and stops exceptions. Opcodes take one more step, through the
 * switch in dispatcher, which unpacks index, value, ptr and opt into typed arguments. The record
 * cEffect is the shared state: the constructor fills it, the setters change it, and the range
 * checks read their counts from it. Calls in the other direction go through callHost, which passes
 * the same record. Closing is the last step, since the entry then deletes the object that holds
 * the record.
 */
#include "platform/vst2/AudioEffectX.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Host buffers of unknown size: an empty text is the only answer that fits every one.
void write_empty(void* ptr) {
    if (ptr != nullptr) static_cast<char*>(ptr)[0] = 0;
}

// Takes 64 bits so that a pointer-sized value is tested before it is narrowed: 4294967296 would
// become program 0 after a cast to int32_t, but is refused here. A count of 0 refuses all indices.
bool in_range(int64_t index, int32_t count) {
    return index >= 0 && index < count;
}

}  // namespace

// Negative counts become 0, which makes the range checks refuse all indices. Everything set here
// is a default that a subclass constructor, running afterwards, can still change through the
// setters.
AudioEffectX::AudioEffectX(audioMasterCallback master, int32_t programs, int32_t params)
    : audioMaster(master), numPrograms(programs < 0 ? 0 : programs), numParams(params < 0 ? 0 : params) {
    // Has to come before the assignments below, which it would wipe. Fields not assigned there,
    // such as flags, uniqueID and initialDelay, start at zero.
    std::memset(&cEffect, 0, sizeof(cEffect));
    cEffect.magic = kEffectMagic;
    // The record holds plain function pointers, which carry no object, so the entries are static
    // and find theirs through the record's object field.
    cEffect.dispatcher = &AudioEffectX::dispatch_entry;
    cEffect.process = &AudioEffectX::process_entry;
    cEffect.setParameter = &AudioEffectX::set_parameter_entry;
    cEffect.getParameter = &AudioEffectX::get_parameter_entry;
    cEffect.processReplacing = &AudioEffectX::process_replacing_entry;
    cEffect.numPrograms = numPrograms;
    cEffect.numParams = numParams;
    // The audio entries read these two counts to decide whether a null buffer list is acceptable,
    // so they must match what the plug-in really uses.
    cEffect.numInputs = 1;
    cEffect.numOutputs = 2;
    cEffect.ioRatio = 1.0f;
    // Stored as an AudioEffectX pointer, the very type fromAeffect casts back to. Storing a
    // subclass pointer here could give a wrong address under multiple inheritance, because void*
    // keeps no type.
    cEffect.object = this;
    cEffect.version = 1;
}

AudioEffectX::~AudioEffectX() {
    // Runs after the subclass destructor, when the subclass's members are already gone, so the
    // editor's destructor must not reach into them. Deleting a null editor does nothing.
    delete editor;
    editor = nullptr;
}

AudioEffectX* AudioEffectX::fromAeffect(AEffect* effect) {
    // Other VST 2 effects carry the same magic number, so the dispatcher address is what marks a
    // record as made by this class. Replacing that pointer in the record would make each entry
    // treat the effect as unknown and do nothing.
    if (effect == nullptr || effect->magic != kEffectMagic ||
        effect->dispatcher != &AudioEffectX::dispatch_entry)
        return nullptr;
    return static_cast<AudioEffectX*>(effect->object);
}

void AudioEffectX::set_flag(int32_t flag, bool state) {
    if (state)
        cEffect.flags |= flag;
    else
        cEffect.flags &= ~flag;
}

void AudioEffectX::setEditor(AEffEditor* newEditor) {
    // Setting the current editor again must keep it; without this test it would be deleted and the
    // dead pointer stored.
    if (editor != newEditor) delete editor;
    editor = newEditor;
    set_flag(effFlagsHasEditor, editor != nullptr);
}

// ---- Routing ----

intptr_t AudioEffectX::dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    // numParams and numPrograms as the host sees them: a subclass may overwrite the record.
    const int32_t params = cEffect.numParams;
    const int32_t programs = cEffect.numPrograms;
    switch (opcode) {
        case effOpen:
            open();
            return 0;
        case effClose:
            close();  // the entry deletes the object after this returns
            return 1;
        case effSetProgram:
            // The program number travels in value, unlike the parameter opcodes, which use index.
            // The range test sees the full value, so the cast cannot change it.
            if (in_range(value, programs)) setProgram(static_cast<int32_t>(value));
            return 0;
        case effGetProgram:
            return getProgram();
        case effSetProgramName:
            if (ptr != nullptr) setProgramName(static_cast<char*>(ptr));
            return 0;
        case effGetProgramName:
            if (ptr == nullptr) return 0;
            // Emptied first, so that an override that writes nothing still leaves the host a
            // terminated string.
            write_empty(ptr);
            getProgramName(static_cast<char*>(ptr));
            return 0;
        case effGetParamLabel:
        case effGetParamDisplay:
        case effGetParamName: {
            if (ptr == nullptr) return 0;
            char* text = static_cast<char*>(ptr);
            // Comes before the range test on purpose: a host asking for an index that does not
            // exist reads an empty text instead of whatever its buffer held.
            write_empty(text);
            if (!in_range(index, params)) return 0;
            if (opcode == effGetParamLabel)
                getParameterLabel(index, text);
            else if (opcode == effGetParamDisplay)
                getParameterDisplay(index, text);
            else
                getParameterName(index, text);
            return 0;
        }
        case effSetSampleRate:
            setSampleRate(opt);
            return 0;
        case effSetBlockSize:
            setBlockSize(static_cast<int32_t>(value));
            return 0;
        case effMainsChanged:
            if (value != 0)
                resume();
            else
                suspend();
            return 0;
        case effEditGetRect:
            if (ptr == nullptr) return 0;
            *static_cast<ERect**>(ptr) = nullptr;
            if (editor == nullptr) return 0;
            // Success needs both a true answer and a rectangle. The slot was set to null above, so
            // an editor that returns true without filling it still gives 0.
            return editor->getRect(static_cast<ERect**>(ptr)) && *static_cast<ERect**>(ptr) != nullptr ? 1
                                                                                                       : 0;
        case effEditOpen:
            return editor != nullptr && editor->open(ptr) ? 1 : 0;
        case effEditClose:
            if (editor != nullptr) editor->close();
            return 0;
        case effEditIdle:
            if (editor != nullptr) editor->idle();
            return 0;
        case effEditKeyDown:
        case effEditKeyUp: {
            // std::clamp returns NaN unchanged, and converting NaN to an integer is undefined, so
            // a non-finite opt is refused before the conversion.
            if (editor == nullptr || !std::isfinite(opt)) return 0;
            // Clamped in pointer width, then narrowed: 300 gives 255 and -5 gives 0. The modifiers
            // below are also cut to a whole number, so 1.9 gives 1.
            const auto key = static_cast<std::int32_t>(std::clamp<intptr_t>(value, 0, 255));
            const auto modifiers = static_cast<std::int32_t>(std::clamp(opt, 0.0f, 255.0f));
            const bool used = opcode == effEditKeyDown ? editor->keyDown(index, key, modifiers)
                                                       : editor->keyUp(index, key, modifiers);
            return used ? 1 : 0;
        }
        case effGetChunk:
            if (ptr == nullptr) return 0;
            *static_cast<void**>(ptr) = nullptr;
            // A non-zero index asks for a single preset, zero for the whole bank. The answer is
            // the byte count; with the default getChunk the host finds a null pointer and a count
            // of 0.
            return getChunk(static_cast<void**>(ptr), index != 0);
        case effSetChunk:
            // The size arrives in pointer width but setChunk takes 32 bits: 4294967304 would
            // shrink to 8 without this test. A size of 0 is passed on, so an override has to cope
            // with it.
            if (ptr == nullptr || value < 0 || value > INT32_MAX) return 0;
            return setChunk(ptr, static_cast<int32_t>(value), index != 0);
        case effProcessEvents:
            // An empty list still reaches processEvents. Only the count is tested here, not the
            // event pointers behind it.
            if (ptr == nullptr || static_cast<VstEvents*>(ptr)->numEvents < 0) return 0;
            return processEvents(static_cast<VstEvents*>(ptr));
        case effCanBeAutomated:
            return in_range(index, params) && canParameterBeAutomated(index) ? 1 : 0;
        case effString2Parameter:
            return in_range(index, params) && ptr != nullptr &&
                           string2parameter(index, static_cast<char*>(ptr))
                       ? 1
                       : 0;
        case effGetNumProgramCategories:
            return getNumCategories();
        case effGetProgramNameIndexed:
            if (ptr == nullptr) return 0;
            write_empty(ptr);
            if (!in_range(index, programs)) return 0;
            // Only the program index is range-checked; the category in value goes to the override
            // as it came.
            return getProgramNameIndexed(static_cast<int32_t>(value), index, static_cast<char*>(ptr)) ? 1 : 0;
        case effCopyProgram:
            return in_range(index, programs) && copyProgram(index) ? 1 : 0;
        case effGetInputProperties:
        case effGetOutputProperties: {
            // Tests only the lower bound. An override has to return false for an index past its
            // last pin, which is how the host learns that there are no more.
            if (ptr == nullptr || index < 0) return 0;
            auto* properties = static_cast<VstPinProperties*>(ptr);
            if (opcode == effGetInputProperties) return getInputProperties(index, properties) ? 1 : 0;
            return getOutputProperties(index, properties) ? 1 : 0;
        }
        case effGetPlugCategory:
            return getPlugCategory();
        case effSetSpeakerArrangement:
            return setSpeakerArrangement(reinterpret_cast<VstSpeakerArrangement*>(value),
                                         static_cast<VstSpeakerArrangement*>(ptr))
                       ? 1
                       : 0;
        case effSetBlockSizeAndSampleRate:
            setBlockSize(static_cast<int32_t>(value));
            setSampleRate(opt);
            return 0;
        case effSetBypass:
            return setBypass(value != 0) ? 1 : 0;
        case effGetEffectName:
        case effGetVendorString:
        case effGetProductString: {
            if (ptr == nullptr) return 0;
            char* text = static_cast<char*>(ptr);
            write_empty(text);
            // The text was emptied above, so an answer of 0 comes with an empty string unless the
            // override wrote one before returning false.
            if (opcode == effGetEffectName) return getEffectName(text) ? 1 : 0;
            if (opcode == effGetVendorString) return getVendorString(text) ? 1 : 0;
            return getProductString(text) ? 1 : 0;
        }
        case effGetVendorVersion:
            return getVendorVersion();
        case effVendorSpecific:
            // All four arguments pass through as the host sent them, because their meaning belongs
            // to the plug-in; an override does its own checks.
            return vendorSpecific(index, value, ptr, opt);
        case effCanDo:
            // Returned as a number, not reduced to 0 or 1, because canDo may also answer -1 for a
            // definite no. 0 means "don't know".
            return ptr == nullptr ? 0 : canDo(static_cast<char*>(ptr));
        case effGetTailSize:
            return getTailSize();
        case effIdle:
            return fxIdle();
        case effGetVstVersion:
            return getVstVersion();
        case effBeginSetProgram:
            return beginSetProgram() ? 1 : 0;
        case effEndSetProgram:
            return endSetProgram() ? 1 : 0;
        case effGetSpeakerArrangement: {
            // The input slot travels in value as an integer and the output slot in ptr. Both are
            // set to null before the call, so a refusal never leaves old pointers behind.
            auto** input = reinterpret_cast<VstSpeakerArrangement**>(value);
            auto** output = static_cast<VstSpeakerArrangement**>(ptr);
            if (input == nullptr || output == nullptr) return 0;
            *input = nullptr;
            *output = nullptr;
            return getSpeakerArrangement(input, output) ? 1 : 0;
        }
        case effStartProcess:
            return startProcess();
        case effStopProcess:
            return stopProcess();
        default:
            return 0;
    }
}

// Deletion depends on the opcode alone, not on what the dispatcher did. An exception from close()
// or an override that ignores effClose therefore still ends with the object freed and an answer of
// 1.
intptr_t AudioEffectX::dispatch_entry(AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                                      void* ptr, float opt) {
    AudioEffectX* self = fromAeffect(effect);
    if (self == nullptr) return 0;
    intptr_t result = 0;
    try {
        result = self->dispatcher(opcode, index, value, ptr, opt);
    } catch (...) {
        result = 0;
    }
    if (opcode == effClose) {
        // The host's last call: the effect frees itself, and the record with it.
        try {
            delete self;
        } catch (...) {
        }
        return 1;
    }
    return result;
}

void AudioEffectX::process_entry(AEffect* effect, float** inputs, float** outputs, int32_t frames) {
    AudioEffectX* self = fromAeffect(effect);
    if (self == nullptr || frames <= 0) return;
    // A null list is accepted only when the record declares no channels on that side: a synth with
    // 0 inputs may get null inputs, while the default of 1 input makes the same call return with
    // the outputs untouched.
    if ((inputs == nullptr && effect->numInputs > 0) || (outputs == nullptr && effect->numOutputs > 0))
        return;
    try {
        self->process(inputs, outputs, frames);
    } catch (...) {
    }
}

// Has the same guards as process_entry. By VST 2 convention this call overwrites the output
// buffers, whereas process adds to what they hold.
void AudioEffectX::process_replacing_entry(AEffect* effect, float** inputs, float** outputs, int32_t frames) {
    AudioEffectX* self = fromAeffect(effect);
    if (self == nullptr || frames <= 0) return;
    if ((inputs == nullptr && effect->numInputs > 0) || (outputs == nullptr && effect->numOutputs > 0))
        return;
    try {
        self->processReplacing(inputs, outputs, frames);
    } catch (...) {
    }
}

void AudioEffectX::set_parameter_entry(AEffect* effect, int32_t index, float value) {
    AudioEffectX* self = fromAeffect(effect);
    // Uses the record's count, which a subclass may have changed since construction, rather than
    // the numParams member.
    if (self == nullptr || !in_range(index, effect->numParams)) return;
    try {
        self->setParameter(index, value);
    } catch (...) {
    }
}

float AudioEffectX::get_parameter_entry(AEffect* effect, int32_t index) {
    AudioEffectX* self = fromAeffect(effect);
    // The host cannot tell this 0 from a parameter that really stands at 0.
    if (self == nullptr || !in_range(index, effect->numParams)) return 0.0f;
    try {
        return self->getParameter(index);
    } catch (...) {
        return 0.0f;
    }
}

// ---- Defaults ----

void AudioEffectX::setParameter(int32_t, float) {}
float AudioEffectX::getParameter(int32_t) {
    return 0.0f;
}
void AudioEffectX::process(float**, float**, int32_t) {}
void AudioEffectX::processReplacing(float**, float**, int32_t) {}
void AudioEffectX::setProgramName(char*) {}
// Writes without a null test, because dispatcher has already made one. Code that calls it directly
// must pass a real buffer; the same holds for the three parameter text defaults below.
void AudioEffectX::getProgramName(char* name) {
    name[0] = 0;
}
void AudioEffectX::getParameterLabel(int32_t, char* label) {
    label[0] = 0;
}
void AudioEffectX::getParameterDisplay(int32_t, char* text) {
    text[0] = 0;
}
void AudioEffectX::getParameterName(int32_t, char* text) {
    text[0] = 0;
}
int32_t AudioEffectX::getChunk(void**, bool) {
    return 0;
}
int32_t AudioEffectX::setChunk(void*, int32_t, bool) {
    return 0;
}
int32_t AudioEffectX::processEvents(VstEvents*) {
    return 0;
}
// Unlike the neighbouring defaults this one says yes, so a plug-in must override it to keep a
// parameter out of automation.
bool AudioEffectX::canParameterBeAutomated(int32_t) {
    return true;
}
bool AudioEffectX::string2parameter(int32_t, char*) {
    return false;
}
bool AudioEffectX::getProgramNameIndexed(int32_t, int32_t, char*) {
    return false;
}
bool AudioEffectX::copyProgram(int32_t) {
    return false;
}
bool AudioEffectX::getInputProperties(int32_t, VstPinProperties*) {
    return false;
}
bool AudioEffectX::getOutputProperties(int32_t, VstPinProperties*) {
    return false;
}
// Derived from the flag at each call, so a plug-in that calls isSynth() is reported as a synth
// without overriding this.
VstPlugCategory AudioEffectX::getPlugCategory() {
    return (cEffect.flags & effFlagsIsSynth) != 0 ? kPlugCategSynth : kPlugCategUnknown;
}
bool AudioEffectX::setSpeakerArrangement(VstSpeakerArrangement*, VstSpeakerArrangement*) {
    return false;
}
bool AudioEffectX::setBypass(bool) {
    return false;
}
bool AudioEffectX::getEffectName(char*) {
    return false;
}
bool AudioEffectX::getVendorString(char*) {
    return false;
}
bool AudioEffectX::getProductString(char*) {
    return false;
}
intptr_t AudioEffectX::vendorSpecific(int32_t, intptr_t, void*, float) {
    return 0;
}
int32_t AudioEffectX::canDo(char*) {
    return 0;
}
int32_t AudioEffectX::getVstVersion() {
    return kVstVersion2400;
}
bool AudioEffectX::getSpeakerArrangement(VstSpeakerArrangement**, VstSpeakerArrangement**) {
    return false;
}

// ---- Host callbacks ----

intptr_t AudioEffectX::callHost(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    // Without a host each request answers 0, which the helpers below turn into version 0, a null
    // time record or false.
    if (audioMaster == nullptr) return 0;
    return audioMaster(&cEffect, opcode, index, value, ptr, opt);
}

int32_t AudioEffectX::getMasterVersion() {
    const intptr_t version = callHost(audioMasterVersion);
    return version == 0 ? 0 : static_cast<int32_t>(version);
}

void AudioEffectX::setParameterAutomated(int32_t index, float value) {
    // Set before the host is told, so a host that reads the parameter back during the callback
    // gets the new value. The index is not range-checked on this path.
    setParameter(index, value);
    callHost(audioMasterAutomate, index, 0, nullptr, value);
}

void AudioEffectX::wantEvents(int32_t filter) {
    callHost(audioMasterWantMidi, 0, filter);
}

VstTimeInfo* AudioEffectX::getTimeInfo(int32_t filter) {
    // The host returns the address as an integer, and 0 becomes null, so callers test the result
    // before use.
    return reinterpret_cast<VstTimeInfo*>(callHost(audioMasterGetTime, 0, filter));
}

bool AudioEffectX::sendVstEventsToHost(VstEvents* events) {
    if (events == nullptr) return false;
    // Only an answer of exactly 1 counts as taken, while updateDisplay accepts any non-zero
    // answer.
    return callHost(audioMasterProcessEvents, 0, 0, events) == 1;
}

bool AudioEffectX::updateDisplay() {
    return callHost(audioMasterUpdateDisplay) != 0;
}

// ---- Arrangements ----

bool AudioEffectX::allocateArrangement(VstSpeakerArrangement** arrangement, int32_t channels) {
    // The three arrangement helpers are static and touch no effect state, so they can be called
    // without an object.
    return platform::vst2::allocate_arrangement(arrangement, channels);
}

bool AudioEffectX::deallocateArrangement(VstSpeakerArrangement** arrangement) {
    return platform::vst2::deallocate_arrangement(arrangement);
}

bool AudioEffectX::matchArrangement(VstSpeakerArrangement** to, VstSpeakerArrangement* from) {
    return platform::vst2::match_arrangement(to, from);
}
