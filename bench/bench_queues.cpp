// Messages per second through the GUI-to-DSP queue (32768 bytes, audio-side reader that never
// allocates) with the writer and the reader on two threads.

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>
#include <vector>

#include "engine/interThreadQue.h"
#include "engine/my_output_stream.h"

namespace {

class counting_receiver : public interThreadQueUser {
public:
    std::atomic<int64_t> received{0};
    void OnQueMessage(int32_t, int32_t, my_input_stream* stream) override {
        int32_t first = 0;
        *stream >> first;  // the rest of the payload is skipped by the queue
        benchmark::DoNotOptimize(first);
        received.fetch_add(1, std::memory_order_relaxed);
    }
};

void BM_GuiToDspQueue(benchmark::State& state) {
    const auto payload_bytes = static_cast<int32_t>(state.range(0));
    interThreadQue q(32768, que_realtime_side::reader);
    counting_receiver receiver;
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop.load(std::memory_order_acquire)) q.ReadMessages(&receiver);
        q.ReadMessages(&receiver);
    });

    std::vector<uint8_t> payload(static_cast<size_t>(payload_bytes), 0x5A);
    int64_t sent = 0;
    for (auto _ : state) {
        my_msg_que_output_stream out(&q, 7, 0x73657470);
        out << payload_bytes;
        out.Write(payload.data(), payload_bytes);
        out.Send();
        ++sent;
        // The writer service moves the backlog once the reader has made room. Waiting for it
        // here keeps the writer at the reader's pace, so the figure is the end-to-end rate
        // and not the speed of filling the overflow queue.
        while (!q.direct()) q.ServiceWriters();
    }
    while (!q.direct()) q.ServiceWriters();
    while (receiver.received.load(std::memory_order_relaxed) < sent) std::this_thread::yield();
    stop.store(true, std::memory_order_release);
    reader.join();

    state.SetItemsProcessed(sent);
    state.SetBytesProcessed(sent * (12 + payload_bytes));
}

}  // namespace

BENCHMARK(BM_GuiToDspQueue)->Arg(4)->Arg(64)->Arg(1024)->UseRealTime();
