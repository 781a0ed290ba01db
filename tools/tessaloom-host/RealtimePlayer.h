#pragma once
// RealtimePlayer: plays a plug-in on an audio thread of the host tool in real time, block by
// block as a host's audio thread does (processReplacing on a thread other than the editor's),
// feeding timed MIDI events and recording what the plug-in plays into memory made before the
// thread starts; the recording is written to a WAV file afterwards. The thread itself makes no
// allocation, takes no lock and never waits for the GUI thread: it only sleeps until each
// block is due.

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/vst2/VstEvents.h"

class HostedVstPlugin;
class HostSession;

class RealtimePlayer {
public:
    struct Event {
        int64_t frame;
        unsigned char bytes[3];
    };

    // `events` in time order; at most `max_frames` frames are recorded.
    RealtimePlayer(HostedVstPlugin& plugin, HostSession& session, int rate, int block, std::vector<Event> events,
                   int64_t max_frames);
    ~RealtimePlayer();
    RealtimePlayer(const RealtimePlayer&) = delete;
    RealtimePlayer& operator=(const RealtimePlayer&) = delete;

    void Start();
    // Ends the audio thread and waits for it.
    void Stop();
    int64_t RecordedFrames() const { return recorded_.load(); }
    // Writes what was recorded to `path`; messages name the file `name`.
    bool WriteWav(const std::string& path, const std::string& name, std::string& error) const;

private:
    void run();

    HostedVstPlugin& plugin_;
    HostSession& session_;
    int rate_;
    int block_;
    int ins_;
    int outs_;
    std::vector<Event> events_;
    std::vector<std::vector<float>> in_buffers_, out_buffers_, recording_;
    std::vector<float*> in_pointers_, out_pointers_;
    std::vector<VstMidiEvent> block_events_;
    std::vector<char> events_storage_;
    std::atomic<int64_t> recorded_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
