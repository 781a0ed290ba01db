#include "modules/signal/ug_wave_in.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <new>
#include <thread>

#include "engine/TlAudioMaster.h"
#include "engine/UPlug.h"
#include "registry/pin_list_helpers.h"
#include "modules/signal/source_values.h"
#include "platform/File.h"
#include "platform/Path.h"
#include "platform/PluginFolders.h"

namespace {

constexpr float kFractionScale = 1.0f / 1048576.0f;  // 2^-20: a full-scale sample plays at 0.5

// The file layer the loader reads through: the application's data files (disk first, then
// the project's embedded files), or the disk alone when the module runs without one.
wave_file_loader::opener MakeOpener(TlAudioMaster* master) {
    audio_master_host* host = master != nullptr ? master->Host() : nullptr;
    return [host](std::u16string_view name) -> std::unique_ptr<platform::File> {
        if (host != nullptr) return host->OpenModuleDataFile(name, u"wav");
        return OpenDataFileOnDisk(name, u"wav");
    };
}

}  // namespace

ug_wave_in::ug_wave_in() {
    last_name.reserve(wave_file_loader::kMaxName);
}

ug_wave_in::~ug_wave_in() {
    loader_.Stop();
    delete image_;
}

ug_base* ug_wave_in::CreateInstance() {
    return new (std::nothrow) ug_wave_in();
}

ug_base* ug_wave_player::CreateInstance() {
    return new (std::nothrow) ug_wave_player();
}

namespace {

void CommonPins(std::vector<InterfaceObject*>& d, float** gate, float** pitch, float** left, float** right,
                std::u16string* file_name, const char16_t* gate_default) {
    using module_pins::audio;
    audio(d, gate, u"Gate", DR_IN, gate_default, u"", 0x1, u"Triggers wave file playback");
    audio(d, pitch, u"Pitch Shift", DR_IN, u"5", u"100, 0, 10, 0", 0x1,
          u"1 Volt per Octave, 5V = Original Pitch");
    audio(d, left, u"Left Out", DR_OUT, u"", u"", 0);
    audio(d, right, u"Right Out", DR_OUT, u"", u"", 0);
    module_pins::value(
        d, file_name, u"File Name", DR_IN, DT_TEXT, u"Wavefile", u"wav", 0x10,
        u"Enter the .WAV filename.  Check the menu 'Audio - Preferences' for the default directory.");
}

}  // namespace

void ug_wave_in::ListInterface(std::vector<InterfaceObject*>& d) {
    CommonPins(d, &gate, &pitch, &left, &right, &file_name, u"1");
    module_pins::value(d, &mode, u"Mode", DR_IN, DT_ENUM, u"1", u"File,Soundcard In", 0,
                       u"Selects either live audio or Wave file playback");
}

void ug_wave_player::ListInterface(std::vector<InterfaceObject*>& d) {
    CommonPins(d, &gate, &pitch, &left, &right, &file_name, u"10");
}

void ug_wave_in::Open() {
    ug_base::Open();
    TakeValuesFromSources(*this);
    table = GetSincInterpolationTable();
    file_mode = mode == 0;
    const std::u16string prefix = GetDisplayName() + u" : ";
    static_assert(wave_file_loader::kMaxName == 1024);
    long_name_message_ = prefix + u"Can't open a file whose name is longer than 1024 characters";
    dry_message_ = prefix + u"The file was not read in time: part of it played as silence";
    restart_message_ = prefix + u"For change to take effect, Restart sound";
    if (!file_mode) {
        SetProcessRoutine(&ug_base::ProcessNothing);
        GetPlug(PN_LEFT)->SetState(clock, ST_RUN);
        GetPlug(PN_RIGHT)->SetState(clock, ST_RUN);
        return;
    }
    GetPlug(PN_LEFT)->SetState(clock, ST_STATIC);
    GetPlug(PN_RIGHT)->SetState(clock, ST_STATIC);
    loader_.SetOpener(custom_opener_ ? custom_opener_ : MakeOpener(master));
    loader_.SetMessagePrefix(prefix);
    // The name the project gives arrives as the pin's first value at sample 0; its file is
    // loaded now, while audio is stopped, so that it plays from the first sample. That value
    // then finds the file open. A name that fails here is left to the normal path, which
    // reports it.
    if (image_ == nullptr && !file_name.empty() && file_name.size() <= wave_file_loader::kMaxName) {
        wave_image* image = loader_.LoadNow(file_name);
        if (image->status == wave_file_reader::result::ok) {
            image_ = image;
            last_name = file_name;
            inner = &ug_wave_in::ProcessIdle;
        } else {
            // Refused now: the name's first value reports it at once, so the message does not
            // hang on the loader thread answering before the sound stops.
            open_refusal_ = image->status;
            open_refusal_message_ = std::move(image->message);
            last_name = file_name;
            delete image;
        }
    }
    loader_.Start();
}

void ug_wave_in::Close() {
    loader_.Stop();
    delete image_;
    image_ = nullptr;
    pending_ = 0;
    open_refusal_ = wave_file_reader::result::ok;
    open_refusal_message_.clear();
    last_name.clear();
    inner = &ug_wave_in::ProcessIdle;
    ug_base::Close();
}

void ug_wave_in::OnPlugStateChange(int64_t time, UPlug* plug, int32_t state) {
    switch (plug->index) {
        case PN_MODE:
            if (clock > 5 && GetCloneMaster() == this) Post(restart_message_);
            break;
        case PN_FILE_NAME:
            if (!file_mode) break;
            if (open_refusal_ != wave_file_reader::result::ok) {
                const wave_file_reader::result refusal = open_refusal_;
                open_refusal_ = wave_file_reader::result::ok;
                if (file_name == last_name) {
                    last_name.clear();
                    if (GetCloneMaster() == this) reported = false;
                    Refuse(refusal, open_refusal_message_, time);
                    break;
                }
            }
            if (file_name == last_name) break;
            Master()->reported = false;
            ResetSleepCountdown();
            RequestFile(time);
            break;
        case PN_GATE:
            gate_mode = state == ST_RUN ? 2 : 1;
            if (!file_mode || pending_ != 0) break;  // a file on its way: its arrival decides
            if (image_ != nullptr) {
                SetProcessRoutine(&ug_wave_in::ProcessGated);
            } else {
                SetProcessRoutine(&ug_wave_in::ProcessIdle);
                StopOutputs(time);
            }
            break;
        case PN_PITCH:
            pitch_state = state;
            if (image_ != nullptr)
                increment = PitchToIncrement(plug->GetCurrentSample(), GetSampleRate(),
                                             image_->data->header.sample_rate);
            break;
        default:
            break;
    }
}

int32_t ug_wave_in::PitchToIncrement(float p, float engine_rate, uint32_t file_rate) {
    const double r = std::exp2((static_cast<double>(p) - 0.5) * 10.0) / engine_rate * 16777216.0 * file_rate;
    if (!(r > 0.0)) return 0;  // also NaN
    if (r >= static_cast<double>(kMaxIncrement)) return static_cast<int32_t>(kMaxIncrement);
    return static_cast<int32_t>(r);
}

void ug_wave_in::StopOutputs(int64_t time) {
    GetPlug(PN_LEFT)->SetState(time, ST_STOP);
    GetPlug(PN_RIGHT)->SetState(time, ST_STOP);
}

void ug_wave_in::DropFile() {
    loader_.Retire(image_);
    image_ = nullptr;
    inner = &ug_wave_in::ProcessIdle;
}

void ug_wave_in::RequestFile(int64_t time) {
    last_name.clear();
    DropFile();
    pending_ = 0;
    if (file_name.empty()) {  // no file: silent, waiting as after a successful open
        SetProcessRoutine(&ug_wave_in::ProcessGated);
        return;
    }
    uint32_t serial = 0;
    if (!loader_.Request(file_name, serial)) {
        if (!Master()->reported) {
            Master()->reported = true;
            Post(long_name_message_);
        }
        SetProcessRoutine(&ug_wave_in::ProcessIdle);
        StopOutputs(time);
        return;
    }
    pending_ = serial;
    SetProcessRoutine(&ug_wave_in::ProcessLoading);
    // Outside real time nobody waits for this block but the render: the loader's answer (it
    // comes once the file's header is read) is awaited here, so that a file named by a state
    // the host loaded plays from this sample on, as it would a few milliseconds later in real
    // time, rather than after however long the render took meanwhile. The wait is bounded; a
    // loader that takes longer is heard when it answers, as in real time.
    if (HostRendersOffline()) {
        constexpr int kOfflineWaitMs = 5000;
        for (int waited = 0; waited < kOfflineWaitMs; ++waited) {
            if (wave_image* image = loader_.TakeResult(pending_)) {
                pending_ = 0;
                Install(image, time);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
}

void ug_wave_in::Install(wave_image* image, int64_t time) {
    if (image->status != wave_file_reader::result::ok) {
        Refuse(image->status, image->message, time);
        loader_.Retire(image);
        return;
    }
    image_ = image;
    last_name = file_name;
    dry_reported = false;
    inner = &ug_wave_in::ProcessIdle;
    // The new file waits for a rising Gate edge, as the first one did; a Gate that is high
    // already counts as one, at the first sample scanned: the Gate is taken as low until
    // then, and a static Gate is scanned once more. (A held Gate gives no later edge: without
    // this, a file named while it is high would stay silent for good.)
    gate_high = false;
    if (gate_mode == 0) gate_mode = 1;
    SetProcessRoutine(&ug_wave_in::ProcessGated);
    increment = PitchToIncrement(GetPlug(PN_PITCH)->GetCurrentSample(), GetSampleRate(),
                                 image->data->header.sample_rate);
}

void ug_wave_in::Post(std::u16string_view message) {
    if (master != nullptr && !message.empty()) master->PostMessageBox(message, 0);
}

void ug_wave_in::Refuse(wave_file_reader::result status, std::u16string_view message, int64_t time) {
    const bool cant_open = status == wave_file_reader::result::cant_open;
    if (!cant_open || !Master()->reported) {
        if (cant_open) Master()->reported = true;
        Post(message);
    }
    SetProcessRoutine(&ug_wave_in::ProcessIdle);
    StopOutputs(time);
}

void ug_wave_in::ProcessLoading(int32_t start, int32_t count) {
    std::fill(left + start, left + start + count, 0.0f);
    std::fill(right + start, right + start + count, 0.0f);
    if (wave_image* image = loader_.TakeResult(pending_)) {
        pending_ = 0;
        Install(image, clock);
    }
}

void ug_wave_in::ProcessIdle(int32_t start, int32_t count) {
    if (sleep_countdown >= 0) {
        std::fill(left + start, left + start + count, 0.0f);
        std::fill(right + start, right + start + count, 0.0f);
    }
    sleep_countdown -= count;
    if (gate_mode == 0 && sleep_countdown <= 0) SetProcessRoutine(&ug_base::SleepWhenIdle);
}

void ug_wave_in::ProcessGated(int32_t start, int32_t count) {
    if (gate_mode == 0) {
        (this->*inner)(start, count);
        return;
    }
    // The inner routine runs between Gate edges with the module clock at its first sample,
    // so that what it stamps (output states) and reads (current samples) is that sample's.
    const int64_t entry_clock = clock;
    const float* g = gate;
    const int32_t end = start + count;
    int32_t i = start;
    int32_t run = start;
    for (;;) {
        if (gate_high) {
            while (i < end && g[i] > 0.0f) ++i;
        } else {
            while (i < end && !(g[i] > 0.0f)) ++i;
        }
        if (i > run) {
            (this->*inner)(run, i - run);
            clock += i - run;
        }
        if (i >= end) break;
        gate_high = !gate_high;
        if (gate_high) Restart(clock);
        run = i;
    }
    if (gate_mode == 1) gate_mode = 0;
    clock = entry_clock;
}

void ug_wave_in::Restart(int64_t time) {
    if (image_ == nullptr) return;
    const int32_t c = image_->data->header.channels;
    SetProcessRoutine(&ug_wave_in::ProcessGated);
    if (c == 1) inner = &ug_wave_in::PlayMono;
    if (c == 2) inner = &ug_wave_in::PlayStereo;
    phase = 0;
    bytes_read = 0;
    std::fill(buffer + kBufferSize - 16, buffer + kBufferSize, 0.0f);
    FillBuffer(false);
    read_pointer = buffer + 8 * c;
    read_limit = buffer + (kBufferSize - 4 * c);
    GetPlug(PN_LEFT)->SetState(time, ST_RUN);
    GetPlug(PN_RIGHT)->SetState(time, ST_RUN);
    increment = PitchToIncrement(GetPlug(PN_PITCH)->GetCurrentSample(), GetSampleRate(),
                                 image_->data->header.sample_rate);
}

bool ug_wave_in::FillBuffer(bool move_read_pointer) {
    const wave_file_header& hd = image_->data->header;
    const int32_t c = hd.channels;
    const int32_t h = 8 * c;
    const int32_t s = hd.bits / 8;
    const int64_t end_of_data = image_->data->end.load(std::memory_order_acquire);
    if (bytes_read >= end_of_data) {
        inner = &ug_wave_in::ProcessIdle;
        ResetSleepCountdown();
        return true;
    }
    std::memcpy(buffer, buffer + kBufferSize - h, sizeof(float) * static_cast<std::size_t>(h));

    // Bytes are taken only up to what the loader has delivered; anything short of that is
    // a dry buffer: the rest of this refill is silence and the file goes on where it stopped.
    const int64_t want = static_cast<int64_t>(kBufferSize - h) * s;
    const int64_t available = image_->data->loaded.load(std::memory_order_acquire);
    const uint8_t* data = image_->data->bytes;
    int64_t got = 0;
    bool dry = false;
    auto take = [&](int64_t n) {
        if (bytes_read + n > available) {
            n = std::max<int64_t>(available - bytes_read, 0);
            dry = true;
        }
        if (n > 0) std::memcpy(raw + got, data + bytes_read, static_cast<std::size_t>(n));
        got += n;
        bytes_read += n;
    };
    if (static_cast<int64_t>(hd.data_size) > hd.loop_end && bytes_read <= hd.loop_end &&
        GetPlug(PN_GATE)->GetCurrentSample() > 0.0f) {
        while (got < want && !dry) {
            if (bytes_read >= hd.loop_end) {
                bytes_read = hd.loop_start;
                continue;
            }
            take(std::min(want - got, hd.loop_end - bytes_read));
        }
        if (bytes_read >= hd.loop_end) bytes_read = hd.loop_start;
    } else {
        take(std::min(end_of_data - bytes_read, want));
    }
    const int32_t n = static_cast<int32_t>(got / s);
    wave_file_reader::ConvertSamples(raw, hd.bits, buffer + h, n);
    if (move_read_pointer) read_pointer -= kBufferSize - h;
    std::fill(buffer + h + n, buffer + kBufferSize, 0.0f);
    if (dry) ReportDry();
    return false;
}

void ug_wave_in::ReportDry() {
    if (dry_reported) return;
    dry_reported = true;
    Post(dry_message_);
}

void ug_wave_in::PlayMono(int32_t start, int32_t count) {
    Play<1>(start, count);
}

void ug_wave_in::PlayStereo(int32_t start, int32_t count) {
    Play<2>(start, count);
}

template <int C>
void ug_wave_in::Play(int32_t start, int32_t count) {
    float* out_left = left + start;
    float* out_right = right + start;
    const float* pitch_in = pitch + start;
    const bool pitch_streams = pitch_state == ST_RUN;
    const float rate = GetSampleRate();
    const uint32_t file_rate = image_->data->header.sample_rate;
    for (int32_t i = 0; i < count; ++i) {
        if (pitch_streams) increment = PitchToIncrement(pitch_in[i], rate, file_rate);
        phase += static_cast<uint32_t>(increment);
        if (phase > 0xFFFFFFu) {
            read_pointer += (phase >> 24) * C;
            phase &= 0xFFFFFFu;
        }
        // The increment is at most 64 frames, so one refill brings the pointer back below
        // the limit with the 8-tap window inside the buffer.
        while (read_pointer >= read_limit) {
            if (FillBuffer(true)) {
                GetPlug(PN_LEFT)->SetState(clock + i, ST_STOP);
                GetPlug(PN_RIGHT)->SetState(clock + i, ST_STOP);
                sleep_countdown -= count - i;
                std::fill(out_left + i, out_left + count, 0.0f);
                std::fill(out_right + i, out_right + count, 0.0f);
                return;
            }
        }
        const uint32_t k = phase >> 19;
        const float w = static_cast<float>(phase & 0x7FFFFu);
        const float* row = table + k * 8;
        const float* next_row = row + 8;
        float value[C];
        for (int ch = 0; ch < C; ++ch) {
            const float* x = read_pointer + ch - 3 * C;
            float a = 0.0f;
            float b = 0.0f;
            for (int t = 0; t < 8; ++t) {
                a += row[t] * x[t * C];
                b += next_row[t] * x[t * C];
            }
            value[ch] = ((524288.0f - w) * a + w * b) * kFractionScale;
        }
        out_left[i] = value[0];
        out_right[i] = value[C - 1];
    }
}
