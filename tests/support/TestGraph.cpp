/*
 * Builds a flat graph of modules in code and drives it through the audio master, with scheduled
 * sources feeding inputs and sinks recording outputs. A source turns its schedule into events for
 * itself when it is opened, so entries have to be added before Start; when an event comes due, the
 * source changes its output and reports the new state. Sinks file what arrives under absolute
 * sample time. Each graph replaces the global UPlug::connect_routine while it lives and puts the
 * previous one back, so graphs that overlap must be destroyed in reverse order of creation.
 */
#include "support/TestGraph.h"

#include <algorithm>
#include <atomic>

#include "engine/ConnectPlugs.h"
#include "engine/USampBlock.h"
#include "engine/my_output_stream.h"
#include "registry/InterfaceObject.h"

namespace {

// Plugs from pin descriptions, as the graph build does for built-in modules: patterns of
// variable and auto-duplicating plugs and GUI-only pins get none.
void MakePlugs(ug_base* m) {
    std::vector<InterfaceObject*> list;
    // ListInterface fills the list with descriptions allocated by new; this function owns them and
    // deletes each once its plug is made.
    m->ListInterface(list);
    int32_t index = 0;
    for (InterfaceObject* d : list) {
        if (!IsPlugLessDescription(*d)) m->AddPlug(MakePlugFromDescription(m, *d, index, true));
        // Counts descriptions, not plugs: when the second of three gets no plug, the other two are
        // made with 0 and 2.
        ++index;
        delete d;
    }
}

void ConnectDirect(UPlug* from, UPlug* to) {
    UPlug::Connect(from, to);
}

}  // namespace

// ---- test_source ----

void test_source::ListInterface(std::vector<InterfaceObject*>& d) {
    d.push_back(new InterfaceObject(nullptr, DT_AUDIO, u"Out", DR_OUT, DT_AUDIO, u"", u"", 0, u"", &out_));
}

void test_source::Open() {
    ug_base::Open();
    SetProcessRoutine(&test_source::Produce);
    // The event carries only the entry's index, so schedule_ must not be reordered or shortened
    // after this point.
    for (size_t i = 0; i < schedule_.size(); ++i)
        AddEvent(schedule_[i].time, kScheduleEvent, static_cast<int32_t>(i));
}

void test_source::StaticAt(int64_t time, float value) {
    schedule_.push_back({time, false, value, nullptr});
}
void test_source::StreamAt(int64_t time, signal_fn fn) {
    schedule_.push_back({time, true, 0.0f, std::move(fn)});
}

void test_source::HandleEvent(TessaLoomEvent* e) {
    if (e->type != kScheduleEvent) {
        ug_base::HandleEvent(e);
        return;
    }
    const change& c = schedule_[e->parm1];
    streaming_ = c.streaming;
    value_ = c.value;
    // Copied rather than moved, so the schedule entry stays intact.
    fn_ = c.fn;
    // Static: the new value is in the block from this sample on before the receivers read it.
    if (!streaming_) out_[GetBlockPosition()] = value_;
    GetPlug(0)->SetState(e->time, streaming_ ? ST_RUN : ST_STATIC);
}

// Refills a static value as well, so the rest of the block and later blocks hold it. `start`
// indexes the block while `clock` is absolute time: with clock 1000, start 8 and count 4,
// out_[8..11] gets fn_(1000) to fn_(1003).
void test_source::Produce(int32_t start, int32_t count) {
    for (int32_t i = 0; i < count; ++i) out_[start + i] = streaming_ ? fn_(clock + i) : value_;
}

// ---- test_sink ----

void test_sink::ListInterface(std::vector<InterfaceObject*>& d) {
    d.push_back(new InterfaceObject(nullptr, DT_AUDIO, u"In", DR_IN, DT_AUDIO, u"0", u"", 0, u"", &in_));
}

void test_sink::Open() {
    ug_base::Open();
    SetProcessRoutine(&test_sink::Record);
}

// Only records the report; the plug is ignored because a sink has a single input.
void test_sink::OnPlugStateChange(int64_t time, UPlug*, int32_t state) {
    states.push_back({time, state});
}

void test_sink::Record(int32_t start, int32_t count) {
    // Grows to the end of this run and never shrinks. Times for which the sink was not run read 0:
    // after samples 0..63, a call at clock 128 with count 64 makes the size 192 and leaves 64..127
    // at zero.
    if (samples.size() < static_cast<size_t>(clock + count)) samples.resize(clock + count);
    for (int32_t i = 0; i < count; ++i) samples[clock + i] = in_ != nullptr ? in_[start + i] : 0.0f;
}

// ---- MIDI test modules ----

void test_midi_source::ListInterface(std::vector<InterfaceObject*>& d) {
    d.push_back(new InterfaceObject(nullptr, DT_MIDI, u"Out", DR_OUT, DT_MIDI, u"", u"", 0, u"", &out_));
}

void test_midi_source::Open() {
    ug_base::Open();
    // There are no samples to compute; the sending happens in HandleEvent.
    SetProcessRoutine(&ug_base::SleepWhenIdle);
    for (size_t i = 0; i < schedule_.size(); ++i)
        AddEvent(schedule_[i].time, test_source::kScheduleEvent, static_cast<int32_t>(i));
}

void test_midi_source::SendAt(int64_t time, std::vector<uint8_t> bytes) {
    schedule_.push_back({time, std::move(bytes)});
}

void test_midi_source::HandleEvent(TessaLoomEvent* e) {
    if (e->type != test_source::kScheduleEvent) {
        ug_base::HandleEvent(e);
        return;
    }
    const message& m = schedule_[e->parm1];
    out_.SendLongMessage(e->time, m.bytes.data(), static_cast<int32_t>(m.bytes.size()));
}

void test_midi_sink::ListInterface(std::vector<InterfaceObject*>& d) {
    d.push_back(new InterfaceObject(nullptr, DT_MIDI, u"In", DR_IN, DT_MIDI, u"", u"", 0, u"", &in_cell_));
}

void test_midi_sink::Open() {
    ug_base::Open();
    SetProcessRoutine(&ug_base::SleepWhenIdle);
}

void test_midi_sink::HandleEvent(TessaLoomEvent* e) {
    if (e->type != UET_EVENT_MIDI) {
        ug_base::HandleEvent(e);
        return;
    }
    const auto* b = static_cast<const uint8_t*>(e->Data());
    // parm2 is the byte count. The bytes are copied, so the record does not depend on the event's
    // lifetime.
    messages.push_back({e->time, std::vector<uint8_t>(b, b + e->parm2)});
}

// ---- TestGraph ----

namespace {

constexpr int32_t kProcessLevelOpcode = 23;  // audioMasterGetCurrentProcessLevel
// Four characters packed with the first in the top byte, giving 0x6D626F78.
constexpr int32_t kMboxId =
    static_cast<int32_t>((uint32_t{'m'} << 24) | (uint32_t{'b'} << 16) | (uint32_t{'o'} << 8) | 'x');

}  // namespace

// The master's host: a fixed rate and a DSP-to-GUI queue whose message boxes tests read.
struct TestGraph::graph_host : audio_master_host, interThreadQueUser {
    float rate = 44100.0f;
    interThreadQue to_gui{1 << 16, que_realtime_side::writer};
    std::vector<std::u16string> texts;
    std::atomic<intptr_t> process_level{0};
    float GetSampleRate() override { return rate; }
    interThreadQue* GetDspToGuiQueue() override { return &to_gui; }
    const void* GetHostTimeInfo(int32_t) override { return nullptr; }
    intptr_t CallHost(int32_t opcode, int32_t, intptr_t, void*, float) override {
        return opcode == kProcessLevelOpcode ? process_level.load() : 0;
    }
    // Called through ReadMessages on to_gui. Only the first string of a message box is read;
    // messages with other ids are ignored.
    void OnQueMessage(int32_t, int32_t id, my_input_stream* stream) override {
        if (id != kMboxId) return;
        std::u16string text;
        *stream >> text;
        texts.push_back(std::move(text));
    }
};

TestGraph::TestGraph(int32_t host_block, float sample_rate)
    : host_(std::make_unique<graph_host>()), host_block_(host_block) {
    // Set before the master is made, since the master is handed this host and may ask it for the
    // rate. host_ is declared before master_, so it also outlives it on destruction.
    host_->rate = sample_rate;
    master_ = std::make_unique<TlAudioMaster>(host_.get());
    master_->ChooseSubBlockSize(host_block);
    saved_connect_ = UPlug::connect_routine;
    UPlug::connect_routine = &ConnectDirect;
}

// host_ stays null here, which is how SetHostProcessLevel and Messages tell that the host belongs
// to the test.
TestGraph::TestGraph(audio_master_host* host, int32_t host_block) : host_block_(host_block) {
    master_ = std::make_unique<TlAudioMaster>(host);
    master_->ChooseSubBlockSize(host_block);
    saved_connect_ = UPlug::connect_routine;
    UPlug::connect_routine = &ConnectDirect;
}

void TestGraph::SetHostProcessLevel(intptr_t level) {
    if (host_) host_->process_level = level;
}

// Drains the queue into the host's list and returns a copy of the whole list, so a second call
// repeats the earlier texts.
std::vector<std::u16string> TestGraph::Messages() {
    if (!host_) return {};  // a graph on a host of the test's own reads its queue there
    host_->to_gui.ReadMessages(host_.get());
    return host_->texts;
}

TestGraph::~TestGraph() {
    modules_.clear();  // before the master: their events go back to its pool
    UPlug::connect_routine = saved_connect_;
}

// The order matters: the master pointer is set first, and storage is set up once all plugs exist.
// The first module added gets sort order 99999, the second 99998, and so on.
void TestGraph::AddModule(ug_base* module) {
    modules_.emplace_back(module);
    module->master = master_.get();
    MakePlugs(module);
    master_->RegisterObject(module);
    module->SetupAllPlugStorage();
    // Later modules run after earlier ones: descending sort order.
    module->sort_order = 100000 - static_cast<int32_t>(modules_.size());
}

// Unlike MakePlugs, every row gets a plug, so the pin id, the row number and the index given to
// BindPinVariable agree.
void TestGraph::AddFromPinTable(ug_base* module, const sdk2_plug_record* pins, int32_t count) {
    modules_.emplace_back(module);
    module->master = master_.get();
    for (int32_t i = 0; i < count; ++i) {
        plug_description pd;
        pd.direction = pins[i].direction;
        pd.datatype = pins[i].datatype;
        pd.pin_id = i;
        pd.pin_flags = pins[i].flags;
        auto* plug = new UPlug(module, pd);
        module->AddPlug(plug);
        module->BindPinVariable(i, plug);
    }
    master_->RegisterObject(module);
    module->SetupAllPlugStorage();
    module->sort_order = 100000 - static_cast<int32_t>(modules_.size());
}

// Makes no plugs of its own, as AttachClone supplies them. The clone shares the original's sort
// order, and the stable sort in Start then opens it after the original because it was added later.
ug_base* TestGraph::AddClone(ug_base* module) {
    ug_base* clone = module->Create();
    modules_.emplace_back(clone);
    module->AttachClone(clone);
    master_->RegisterObject(clone);
    clone->sort_order = module->sort_order;
    return clone;
}

void TestGraph::Connect(ug_base* from, int32_t output, ug_base* to, int32_t input) {
    UPlug::Connect(from->GetPlug(output), to->GetPlug(input));
}

// Add gives the source a lower order than the modules before it, so it would come after its
// receiver. If `to` is the first module (99999), the source gets 99998 and is then raised to
// 100000.
test_source* TestGraph::Static(ug_base* to, int32_t input, float value) {
    auto* s = Add(new test_source());
    s->StaticAt(0, value);
    // Sources run before the module they feed.
    s->sort_order = to->sort_order + 1;
    Connect(s, 0, to, input);
    return s;
}

test_source* TestGraph::Stream(ug_base* to, int32_t input, test_source::signal_fn fn) {
    auto* s = Add(new test_source());
    s->StreamAt(0, std::move(fn));
    s->sort_order = to->sort_order + 1;
    Connect(s, 0, to, input);
    return s;
}

test_sink* TestGraph::Sink(ug_base* from, int32_t output) {
    auto* s = Add(new test_sink());
    // A sink just added normally sorts last already; the minimum matters when a test has given
    // `from` a lower order by hand.
    s->sort_order = std::min(from->sort_order - 1, s->sort_order);
    Connect(from, output, s, 0);
    return s;
}

void TestGraph::Start() {
    master_->Start(nullptr);
    std::vector<ug_base*> order;
    for (auto& m : modules_) order.push_back(m.get());
    // Sorts a separate list of pointers, leaving the owning list in the order of adding. Modules
    // with equal orders keep that order too.
    std::stable_sort(order.begin(), order.end(),
                     [](const ug_base* a, const ug_base* b) { return a->sort_order > b->sort_order; });
    for (ug_base* m : order) m->Open();
    // As the plug-in's master does once its graph has opened.
    master_->ShareOutputBlocks();
    master_->SetRunning(true);
}

// A block size of zero or less means the host block size given to the constructor.
void TestGraph::Run(int32_t blocks, int32_t block_size) {
    for (int32_t i = 0; i < blocks; ++i) master_->ProcessBlock(block_size > 0 ? block_size : host_block_);
}

bool TestGraph::InRunList(const ug_base* module) const {
    for (EventProcessor* p = master_->RunListHead(); p != nullptr; p = p->run_next)
        if (p == module) return true;
    return false;
}
