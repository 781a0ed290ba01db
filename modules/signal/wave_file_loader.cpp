#include "modules/signal/wave_file_loader.h"

#include <algorithm>
#include <new>

#include "platform/File.h"
#include "platform/MemFile.h"

namespace {

constexpr std::size_t kReadPiece = 256 * 1024;

}  // namespace

void wave_file_loader::Start() {
    handled_serial_ = request_serial_.load(std::memory_order_acquire);
    worker_.Start([this] { Work(); });
}

void wave_file_loader::Stop() {
    worker_.Stop();
    FreeAll(ready_);
    FreeAll(retired_);
    done_serial_.store(request_serial_.load(std::memory_order_acquire), std::memory_order_release);
}

wave_image* wave_file_loader::LoadNow(std::u16string_view name) {
    const uint32_t serial = request_serial_.fetch_add(1, std::memory_order_acq_rel) + 1;
    handled_serial_ = serial;
    wave_image* image = Load(name, serial, false);
    done_serial_.store(serial, std::memory_order_release);
    return image;
}

bool wave_file_loader::Request(std::u16string_view name, uint32_t& serial) {
    if (name.size() > kMaxName) return false;
    for (std::size_t i = 0; i < name.size(); ++i) name_[i].store(name[i], std::memory_order_relaxed);
    name_length_.store(static_cast<uint32_t>(name.size()), std::memory_order_relaxed);
    serial = request_serial_.fetch_add(1, std::memory_order_acq_rel) + 1;
    worker_.Wake();
    return true;
}

wave_image* wave_file_loader::TakeResult(uint32_t serial) {
    if (ready_.load(std::memory_order_relaxed) == nullptr) return nullptr;
    wave_image* list = ready_.exchange(nullptr, std::memory_order_acq_rel);
    wave_image* found = nullptr;
    while (list != nullptr) {
        wave_image* next = list->next;
        if (list->serial == serial && found == nullptr) {
            found = list;
        } else {
            Push(retired_, list);
        }
        list = next;
    }
    if (found != nullptr) found->next = nullptr;
    if (retired_.load(std::memory_order_relaxed) != nullptr) worker_.Wake();
    return found;
}

void wave_file_loader::Retire(wave_image* image) {
    if (image == nullptr) return;
    Push(retired_, image);
    worker_.Wake();
}

void wave_file_loader::Push(std::atomic<wave_image*>& stack, wave_image* image) {
    wave_image* head = stack.load(std::memory_order_relaxed);
    do {
        image->next = head;
    } while (!stack.compare_exchange_weak(head, image, std::memory_order_release, std::memory_order_relaxed));
}

void wave_file_loader::FreeAll(std::atomic<wave_image*>& stack) {
    wave_image* list = stack.exchange(nullptr, std::memory_order_acquire);
    while (list != nullptr) {
        wave_image* next = list->next;
        delete list;
        list = next;
    }
}

void wave_file_loader::Work() {
    FreeAll(retired_);
    for (;;) {
        // The name is copied between two reads of the serial; a request written meanwhile
        // changes the serial and the copy is taken again.
        const uint32_t serial = request_serial_.load(std::memory_order_acquire);
        if (serial == handled_serial_) return;
        std::u16string name(std::min<uint32_t>(name_length_.load(std::memory_order_relaxed), kMaxName),
                            u'\0');
        for (std::size_t i = 0; i < name.size(); ++i) name[i] = name_[i].load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (request_serial_.load(std::memory_order_relaxed) != serial) continue;
        handled_serial_ = serial;
        Load(name, serial, true);
        done_serial_.store(serial, std::memory_order_release);
        FreeAll(retired_);
    }
}

wave_image* wave_file_loader::Load(std::u16string_view name, uint32_t serial, bool publish) {
    auto* image = new wave_image();
    image->serial = serial;
    image->name.assign(name);
    std::unique_ptr<platform::File> file = open_ ? open_(name) : nullptr;
    if (file == nullptr) {
        image->status = wave_file_reader::result::cant_open;
    } else {
        image->status = wave_file_reader::ReadHeader(*file, image->header);
    }
    const uint32_t size = image->header.data_size;
    if (image->status == wave_file_reader::result::ok) {
        if (auto* memory = dynamic_cast<platform::MemFile*>(file.get());
            memory != nullptr && memory->is_attached()) {
            image->bytes = memory->data() + image->header.data_offset;
            image->end.store(size, std::memory_order_relaxed);
            image->loaded.store(size, std::memory_order_relaxed);
            file.reset();
        } else {
            // data_size is already cut to the file's length, so this asks for no more than
            // the file holds.
            image->owned.reset(new (std::nothrow) uint8_t[std::max<uint32_t>(size, 1)]);
            if (image->owned == nullptr) {
                image->status = wave_file_reader::result::cant_open;
                file.reset();
            } else {
                image->bytes = image->owned.get();
                image->end.store(size, std::memory_order_relaxed);
            }
        }
    }
    if (publish) Push(ready_, image);
    if (file == nullptr || image->status != wave_file_reader::result::ok) return image;

    // The player may already be playing the first bytes while the rest arrives.
    uint32_t got = 0;
    if (!file->seek(image->header.data_offset)) {
        image->end.store(0, std::memory_order_release);
        return image;
    }
    while (got < size) {
        if (publish && request_serial_.load(std::memory_order_acquire) != serial) break;  // superseded
        const std::size_t want = std::min<std::size_t>(kReadPiece, size - got);
        const std::size_t n = file->read(image->owned.get() + got, want);
        got += static_cast<uint32_t>(n);
        image->loaded.store(got, std::memory_order_release);
        if (n < want) {
            image->end.store(got, std::memory_order_release);  // the file gave fewer bytes
            break;
        }
    }
    return image;
}
