#pragma once
// ug_plugin3: the engine side of one module of an SDK3 module plug-in. It holds the
// plug-in's audio object, binds the plugs' sample blocks to it, hands it the due events of
// each stretch as a chain with stretch-relative times and one Process call, and answers its
// calls to the host (gmpi::IMpHost).
//
// Threads: made and opened on the GUI thread with audio stopped; processing, the events and
// the host operations called from Process run on the audio thread. Events are held in a list
// reserved up front, so a stretch allocates nothing unless it carries more events than that.

#include <cstdint>
#include <vector>

#include "engine/ug_base.h"
#include "hosting/gmpi_interface.h"

class Module_Info3;

class ug_plugin3 : public ug_base, public gmpi::IMpHost {
public:
    explicit ug_plugin3(Module_Info3* type = nullptr);
    ~ug_plugin3() override;

    ug_base* Create() override { return new ug_plugin3(nullptr); }
    ug_base* CloneForVoice(CUGLookupList* clones) override;
    void Open() override;
    void HandleGuiMessage(int32_t id, my_input_stream* stream) override;
    void HandleEvent(TessaLoomEvent* e) override;
    // Copies of the type's DSP pin descriptions, in pin-id order.
    void ListInterface(std::vector<InterfaceObject*>& descriptions) override;
    // 0 when the type describes a pin of that id, direction and datatype; otherwise a message
    // and -1.
    int32_t CheckPin(int32_t pin_id, int32_t direction, int32_t datatype);

    // Takes the audio object (one reference, released by the destructor).
    void SetAudioObject(gmpi::IMpAudioPlugin* object) { plugin_ = object; }
    gmpi::IMpAudioPlugin* AudioObject() const { return plugin_; }
    int32_t BoundOffset() const { return buffer_offset_; }

    // gmpi::IMpHost
    int32_t QueryInterface(const gmpi::Guid& iid, void** object) override;
    int32_t AddRef() override { return 0; }
    int32_t Release() override { return 0; }
    int32_t SetPin(int32_t block_relative_time, int32_t pin_id, int32_t size, const void* data) override;
    int32_t SetPinStreaming(int32_t block_relative_time, int32_t pin_id, int32_t is_streaming) override;
    int32_t Sleep() override;
    int32_t SendMessageToGui(int32_t id, int32_t size, const void* data) override;
    int32_t GetBlockSize(int32_t* size) override;
    int32_t GetSampleRate(float* rate) override;
    int32_t GetHandle(int32_t* handle) override;
    int32_t GetHostId(int32_t max_chars, char16_t* host_id) override;
    int32_t GetHostVersion(int32_t* version) override;
    int32_t GetProjectOwnerText(int32_t max_chars, char16_t* text) override;
    int32_t GetOptionA(int32_t* value) override;
    int32_t IsPerVoice(int32_t* per_voice) override;
    int32_t GetOptionB(int32_t* value) override;
    int32_t CreateSharedLookup(const char16_t* name, void** values, float sample_rate, int32_t size,
                               int32_t* needs_filling) override;
    int32_t ResolveFilename(const char16_t* name, int32_t max_chars, char16_t* full_path) override;
    int32_t OpenProtectedFile(const char16_t* name, gmpi::IProtectedFile** file) override;

private:
    void BindBuffers(int32_t offset);
    // The process routine: every event due in the stretch, one Process call for all of it.
    void ProcessStretch(int32_t start, int32_t count);
    void Hold(TessaLoomEvent* e);

    gmpi::IMpAudioPlugin* plugin_ = nullptr;
    Module_Info3* type_ = nullptr;
    int32_t buffer_offset_ = 0;
    std::vector<TessaLoomEvent*> held_;
    std::vector<gmpi::MpEvent> chain_;
    // A stretch is processed at its first piece; later pieces of it (cut by events due at
    // its start) are skipped.
    int64_t processed_until_ = INT64_MIN;
};
