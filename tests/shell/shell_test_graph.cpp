/*
 * Builds a small graph for a given master: a VST input, optionally one middle module per channel,
 * and a VST output. The constructor adds the modules and makes their plugs, then registers them
 * and sets up plug storage, and connects last, since the wiring looks up existing plugs. modules_
 * owns the modules, so in_ and out_ are plain pointers into it, and Open and Close walk it in the
 * order of adding.
 */
#include "shell/shell_test_graph.h"

#include "engine/ConnectPlugs.h"
#include "registry/InterfaceObject.h"

namespace {

// Plugs from the pin list; the auto-duplicating "Audio" pattern gets `channels` plugs.
void make_plugs(ug_base* m, int32_t channels) {
    std::vector<InterfaceObject*> list;
    m->ListInterface(list);
    int32_t pin = 0;
    for (InterfaceObject* d : list) {
        const uint32_t f = d->GetFlags();
        const int32_t copies = (f & pin_flags::autoDuplicate) ? channels : 1;
        // Copies of an auto-duplicating pin share one pin index; the index moves on per
        // description, not per plug.
        for (int32_t c = 0; c < copies; ++c) m->AddPlug(MakePlugFromDescription(m, *d, pin, true));
        ++pin;
        delete d;
    }
}

}  // namespace

shell_test_root::shell_test_root(TlAudioMaster& master, int32_t channels, ug_base* (*middle_factory)(),
                                 bool midi_through, vst_io_host* io_host) {
    this->master = &master;
    in_ = new ug_vst_in();
    out_ = new ug_vst_out();
    if (io_host != nullptr) {
        in_->SetIoHost(io_host);
        out_->SetIoHost(io_host);
    }
    add(in_);
    make_plugs(in_, channels);
    std::vector<ug_base*> middles;
    if (middle_factory != nullptr) {
        for (int32_t c = 0; c < channels; ++c) {
            ug_base* m = middle_factory();
            add(m);
            make_plugs(m, 1);
            middles.push_back(m);
        }
    }
    add(out_);
    make_plugs(out_, channels);
    for (auto& m : modules_) {
        master.RegisterObject(m.get());
        m->SetupAllPlugStorage();
    }
    for (int32_t c = 0; c < channels; ++c) {
        // Plug 0 is the MIDI plug on both ends, so audio channel c sits at 1 + c: two channels use
        // plugs 1 and 2.
        UPlug* from = in_->GetPlug(1 + c);
        UPlug* to = out_->GetPlug(1 + c);
        if (!middles.empty()) {
            // The middle module's first audio input and first audio output.
            UPlug *mid_in = nullptr, *mid_out = nullptr;
            for (UPlug* p : middles[c]->plugs) {
                if (p->datatype != DT_AUDIO) continue;
                if (p->direction == DR_IN && mid_in == nullptr) mid_in = p;
                if (p->direction == DR_OUT && mid_out == nullptr) mid_out = p;
            }
            UPlug::Connect(from, mid_in);
            UPlug::Connect(mid_out, to);
        } else {
            UPlug::Connect(from, to);
        }
    }
    if (midi_through) UPlug::Connect(in_->GetPlug(0), out_->GetPlug(0));
}

shell_test_root::~shell_test_root() {
    modules_.clear();
}

void shell_test_root::add(ug_base* m) {
    modules_.emplace_back(m);
    m->master = master;
    // Counts down as modules are added: the first gets 99999, the next 99998.
    m->sort_order = 100000 - static_cast<int32_t>(modules_.size());
}

void shell_test_root::Open() {
    for (auto& m : modules_) m->OpenOrSilence();  // as a container opens its modules
}

void shell_test_root::Close() {
    for (auto& m : modules_) m->Close();
}
