#include "modules/control/midi_file_loader.h"

#include <algorithm>
#include <new>
#include <vector>

void midi_file_loader::Start() {
    handled_serial_ = request_serial_.load(std::memory_order_acquire);
    worker_.Start([this] { Work(); });
}

void midi_file_loader::Stop() {
    worker_.Stop();
    FreeAll(ready_);
    FreeAll(retired_);
    done_serial_.store(request_serial_.load(std::memory_order_acquire), std::memory_order_release);
}

std::unique_ptr<midi_load> midi_file_loader::LoadNow(std::u16string_view name) const {
    auto load = std::make_unique<midi_load>();
    load->name.assign(name);
    std::unique_ptr<platform::File> f = open_ ? open_(name) : nullptr;
    if (!f) {
        load->state = midi_load::status::not_found;
        return load;
    }
    const int64_t length = f->length();
    if (length < 0 || length > kMaxFileBytes) {
        load->state = midi_load::status::too_big;
        return load;
    }
    // Memory running out while the file is read or its events are listed refuses this file
    // alone.
    try {
        std::vector<uint8_t> bytes(static_cast<size_t>(length));
        f->seek(0);
        const size_t got = f->read(bytes.data(), bytes.size());
        bytes.resize(got);
        load->refusal = midi_file::Parse(bytes.data(), bytes.size(), load->file);
        load->state = load->refusal == midi_file::result::ok ? midi_load::status::ok : midi_load::status::refused;
    } catch (const std::bad_alloc&) {
        load->file = midi_file{};
        load->state = midi_load::status::no_memory;
    }
    return load;
}

bool midi_file_loader::Request(std::u16string_view name, uint32_t& serial) {
    if (name.size() > kMaxName) return false;
    for (std::size_t i = 0; i < name.size(); ++i) name_[i].store(name[i], std::memory_order_relaxed);
    name_length_.store(static_cast<uint32_t>(name.size()), std::memory_order_relaxed);
    serial = request_serial_.fetch_add(1, std::memory_order_acq_rel) + 1;
    worker_.Wake();
    return true;
}

midi_load* midi_file_loader::TakeResult(uint32_t serial) {
    if (ready_.load(std::memory_order_relaxed) == nullptr) return nullptr;
    midi_load* list = ready_.exchange(nullptr, std::memory_order_acq_rel);
    midi_load* found = nullptr;
    while (list != nullptr) {
        midi_load* next = list->next;
        if (list->serial == serial && found == nullptr)
            found = list;
        else
            Push(retired_, list);
        list = next;
    }
    if (found != nullptr) found->next = nullptr;
    if (retired_.load(std::memory_order_relaxed) != nullptr) worker_.Wake();
    return found;
}

void midi_file_loader::Retire(midi_load* load) {
    if (load == nullptr) return;
    Push(retired_, load);
    worker_.Wake();
}

void midi_file_loader::Push(std::atomic<midi_load*>& stack, midi_load* load) {
    midi_load* head = stack.load(std::memory_order_relaxed);
    do {
        load->next = head;
    } while (!stack.compare_exchange_weak(head, load, std::memory_order_release, std::memory_order_relaxed));
}

void midi_file_loader::FreeAll(std::atomic<midi_load*>& stack) {
    midi_load* list = stack.exchange(nullptr, std::memory_order_acquire);
    while (list != nullptr) {
        midi_load* next = list->next;
        delete list;
        list = next;
    }
}

void midi_file_loader::Work() {
    FreeAll(retired_);
    for (;;) {
        // The name is copied between two reads of the serial; a request written meanwhile
        // changes the serial and the copy is taken again.
        const uint32_t serial = request_serial_.load(std::memory_order_acquire);
        if (serial == handled_serial_) return;
        std::u16string name(std::min<uint32_t>(name_length_.load(std::memory_order_relaxed), kMaxName), u'\0');
        for (std::size_t i = 0; i < name.size(); ++i) name[i] = name_[i].load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (request_serial_.load(std::memory_order_relaxed) != serial) continue;
        handled_serial_ = serial;
        std::unique_ptr<midi_load> load;
        try {
            load = LoadNow(name);
        } catch (const std::bad_alloc&) {
            load.reset(new (std::nothrow) midi_load());
            if (load) load->state = midi_load::status::no_memory;
        }
        if (load) {
            load->serial = serial;
            Push(ready_, load.release());
        }
        done_serial_.store(serial, std::memory_order_release);
        FreeAll(retired_);
    }
}
