#pragma once
// "Audio In" and "Wave Player": play a WAV file on a Gate edge, at a pitch set in volts
// (1 V per octave, 5 V the file's own pitch), repeating the file's sample loop while the
// Gate stays high. "Audio In" also has a Mode pin whose "Soundcard In" choice gives no sound
// here.
//
// The file is loaded off the audio thread (wave_file_loader): a name arriving on the audio
// thread becomes a request, and the player stays silent until the answer comes; the file
// a project names is loaded where the graph opens, so it is ready at the first sample (its
// first part there, the rest on the loader thread). Every voice and module naming one file
// shares one copy of its bytes (see wave_file_loader). The
// audio thread keeps a buffer of 4096 floats that it refills from the loaded bytes, following
// the loop; if playback catches up with loading, the missing part is silence and reported once.
//
// A file waits for a rising Gate edge; a Gate already high when a file opens (the first one,
// or one named later while the Gate is held) starts it from its beginning at once.
//
// Audio thread: the process routines, OnPlugStateChange. GUI thread: construction,
// ListInterface, Open, Close, destruction.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "modules/signal/ug_soundcard_in.h"
#include "modules/signal/wave_file_loader.h"

class ug_wave_in : public ug_soundcard_in_base {
public:
    enum pin : int32_t {
        PN_GATE = 0,
        PN_PITCH = 1,
        PN_LEFT = 2,
        PN_RIGHT = 3,
        PN_FILE_NAME = 4,
        PN_MODE = 5
    };
    static constexpr int32_t kBufferSize = 4096;
    // The fastest playback: 64 file frames per output sample. It keeps the read position
    // within the buffer's margin after a refill.
    static constexpr int64_t kMaxIncrement = int64_t{64} << 24;

    ug_wave_in();
    ~ug_wave_in() override;
    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    void ListInterface(std::vector<InterfaceObject*>& descriptions) override;
    void Open() override;
    void Close() override;
    void OnPlugStateChange(int64_t time, UPlug* plug, int32_t state) override;
    void InputHook(int32_t) override {}

    // File frames per output sample in 8.24 fixed point for a Pitch Shift sample: 5 V (0.5)
    // plays at the file's rate; clamped to 0..kMaxIncrement, NaN gives 0.
    static int32_t PitchToIncrement(float pitch, float engine_rate, uint32_t file_rate);

    void ProcessGated(int32_t start, int32_t count);
    void ProcessIdle(int32_t start, int32_t count);
    void ProcessLoading(int32_t start, int32_t count);
    void PlayMono(int32_t start, int32_t count);
    void PlayStereo(int32_t start, int32_t count);

    // The file layer for this module's files (set before the graph opens); without one the
    // application's data files are used, or the disk alone when there is no application.
    void SetFileOpener(wave_file_loader::opener open) { custom_opener_ = std::move(open); }

    // True when no file request is outstanding (tests wait for it before they go on).
    bool FileSettled() const { return loader_.Settled(); }
    bool HasFile() const { return image_ != nullptr; }

protected:
    std::u16string file_name;
    int16_t mode = 0;
    float* gate = nullptr;
    float* pitch = nullptr;
    float* left = nullptr;
    float* right = nullptr;

private:
    template <int C>
    void Play(int32_t start, int32_t count);
    void Restart(int64_t time);
    bool FillBuffer(bool move_read_pointer);
    void RequestFile(int64_t time);
    void Install(wave_image* image, int64_t time);
    // Reports a refused file (a "Can't open" once per name for all voices) with its message,
    // made where the file was looked for, and goes silent.
    void Refuse(wave_file_reader::result status, std::u16string_view message, int64_t time);
    // Shows a message made beforehand (the audio thread formats no text).
    void Post(std::u16string_view message);
    void DropFile();
    void StopOutputs(int64_t time);
    void ReportDry();
    ug_wave_in* Master() { return static_cast<ug_wave_in*>(GetCloneMaster()); }

    bool gate_high = false;
    bool file_mode = true;
    int64_t bytes_read = 0;
    int32_t increment = 0;
    uint32_t phase = 0;
    float* read_pointer = nullptr;
    float* read_limit = nullptr;
    const float* table = nullptr;
    void (ug_wave_in::*inner)(int32_t, int32_t) = &ug_wave_in::ProcessIdle;
    int32_t gate_mode = 0;  // 0 Gate not scanned, 1 scan one more call, 2 streaming
    int32_t pitch_state = 0;
    std::u16string last_name;
    bool reported = false;  // "Can't open" shown for this name (the clone master's flag)
    bool dry_reported = false;

    wave_file_loader::opener custom_opener_;
    wave_file_loader loader_;
    wave_image* image_ = nullptr;  // the open file (audio thread while running)
    uint32_t pending_ = 0;         // request waited for; 0 none
    // What Open's load of the project's file said when it refused it; reported when the name's
    // first value arrives.
    wave_file_reader::result open_refusal_ = wave_file_reader::result::ok;
    std::u16string open_refusal_message_;
    // The messages the audio thread shows, made in Open with the module's display name.
    std::u16string long_name_message_;  // a name too long to be looked for
    std::u16string dry_message_;
    std::u16string restart_message_;
    alignas(32) float buffer[kBufferSize] = {};
    alignas(32) uint8_t raw[kBufferSize * 4] = {};
};

// "Wave Player": "Audio In" without the Mode pin, its Gate high by default.
class ug_wave_player : public ug_wave_in {
public:
    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    void ListInterface(std::vector<InterfaceObject*>& descriptions) override;
};
