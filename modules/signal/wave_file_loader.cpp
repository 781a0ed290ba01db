#include "modules/signal/wave_file_loader.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

#include "platform/File.h"
#include "platform/MemFile.h"

namespace {

constexpr std::size_t kReadPiece = 256 * 1024;

// Files whose bytes some image holds. Loads run on loader threads and GUI threads, hence the
// lock; the audio thread never touches it.
std::mutex g_files_lock;
std::vector<std::weak_ptr<wave_data>> g_files;

bool SameFile(const wave_data& a, const wave_data& b) {
    if (a.kind != b.kind || a.kind == 0) return false;
    return a.kind == 1 ? a.identity == b.identity : a.memory == b.memory && a.memory_size == b.memory_size;
}

// Drops `data` from the shared files when nothing else holds it, so that the next request
// reads the file anew; true when it was dropped (the caller may stop reading it).
bool UnshareIfAlone(const std::shared_ptr<wave_data>& data, long own_references) {
    std::lock_guard<std::mutex> lock(g_files_lock);
    if (data.use_count() > own_references) return false;
    std::erase_if(g_files,
                  [&](const std::weak_ptr<wave_data>& w) { return w.expired() || w.lock() == data; });
    return true;
}

}  // namespace

std::size_t wave_file_loader::SharedFileCount() {
    std::lock_guard<std::mutex> lock(g_files_lock);
    return static_cast<std::size_t>(std::count_if(
        g_files.begin(), g_files.end(), [](const std::weak_ptr<wave_data>& w) { return !w.expired(); }));
}

void wave_file_loader::Start() {
    handoff_.SkipPending();
    stopping_.store(false, std::memory_order_relaxed);
    worker_.Start([this] { Work(); });
}

void wave_file_loader::Stop() {
    stopping_.store(true, std::memory_order_release);
    worker_.Stop();
    if (rest_.data != nullptr) ReadOn(rest_, UINT32_MAX, true);  // never started, or stopped mid-read
    rest_ = reading{};
    handoff_.FreeAll();
}

wave_image* wave_file_loader::LoadNow(std::u16string_view name) {
    if (rest_.data != nullptr) {  // an earlier LoadNow's file, not yet read on
        ReadOn(rest_, UINT32_MAX, false);
        rest_ = reading{};
    }
    const uint32_t serial = handoff_.Reserve();
    wave_image* image = Load(name, serial, false, kFirstPart);
    handoff_.Done(serial);
    return image;
}

bool wave_file_loader::Request(std::u16string_view name, uint32_t& serial) {
    if (!handoff_.Request(name, serial)) return false;
    worker_.Wake();
    return true;
}

wave_image* wave_file_loader::TakeResult(uint32_t serial) {
    bool retired = false;
    wave_image* found = handoff_.TakeResult(serial, retired);
    if (retired) worker_.Wake();
    return found;
}

void wave_file_loader::Retire(wave_image* image) {
    if (handoff_.Retire(image)) worker_.Wake();
}

void wave_file_loader::Work() {
    // The rest of the file LoadNow began, unless a request came first and it is not shared.
    if (rest_.data != nullptr) {
        ReadOn(rest_, UINT32_MAX, true);
        rest_ = reading{};
    }
    handoff_.FreeRetired();
    std::u16string name;
    uint32_t serial = 0;
    while (handoff_.NextRequest(name, serial)) {
        Load(name, serial, true, UINT32_MAX);
        handoff_.Done(serial);
        handoff_.FreeRetired();
    }
}

void wave_file_loader::Describe(wave_image& image) const {
    try {
        image.message = message_prefix_ + wave_file_reader::Message(image.status, image.name, image.found);
    } catch (const std::bad_alloc&) {
        image.message.clear();  // no memory for the words: the file is still refused
    }
}

wave_image* wave_file_loader::Load(std::u16string_view name, uint32_t serial, bool publish, uint32_t limit) {
    auto* image = new wave_image();
    image->serial = serial;
    image->name.assign(name);
    std::unique_ptr<platform::File> file = open_ ? open_(name) : nullptr;
    if (file == nullptr) {
        image->status = wave_file_reader::result::cant_open;
        Describe(*image);
        if (publish) handoff_.Publish(image);
        return image;
    }
    auto data = std::make_shared<wave_data>();
    auto* memory = dynamic_cast<platform::MemFile*>(file.get());
    if (memory != nullptr && memory->is_attached()) {
        data->kind = 2;
        data->memory = memory->data();
        data->memory_size = static_cast<std::size_t>(memory->length());
    } else if (auto* disk = dynamic_cast<platform::DiskFile*>(file.get());
               disk != nullptr && disk->identity(data->identity)) {
        data->kind = 1;
    }
    // A file some image already holds: nothing to read.
    if (data->kind != 0) {
        std::lock_guard<std::mutex> lock(g_files_lock);
        for (const std::weak_ptr<wave_data>& w : g_files) {
            std::shared_ptr<wave_data> held = w.lock();
            if (held != nullptr && SameFile(*held, *data)) {
                image->status = wave_file_reader::result::ok;
                image->data = std::move(held);
                if (publish) handoff_.Publish(image);
                return image;
            }
        }
    }
    image->status = wave_file_reader::ReadHeader(*file, data->header);
    image->found = data->header;
    const uint32_t size = data->header.data_size;
    if (image->status == wave_file_reader::result::ok) {
        if (data->kind == 2) {
            data->bytes = memory->data() + data->header.data_offset;
            data->end.store(size, std::memory_order_relaxed);
            data->loaded.store(size, std::memory_order_relaxed);
            file.reset();
        } else {
            // data_size is already cut to the file's length, so this asks for no more than
            // the file holds.
            data->owned.reset(new (std::nothrow) uint8_t[std::max<uint32_t>(size, 1)]);
            if (data->owned == nullptr) {
                image->status = wave_file_reader::result::cant_open;
            } else {
                data->bytes = data->owned.get();
                data->end.store(size, std::memory_order_relaxed);
            }
        }
    }
    if (image->status != wave_file_reader::result::ok) {
        Describe(*image);
        if (publish) handoff_.Publish(image);
        return image;
    }
    image->data = data;
    if (data->kind != 0) {
        std::lock_guard<std::mutex> lock(g_files_lock);
        std::erase_if(g_files, [](const std::weak_ptr<wave_data>& w) { return w.expired(); });
        g_files.push_back(data);
    }
    if (publish) handoff_.Publish(image);
    if (file == nullptr) return image;

    // The player may already be playing the first bytes while the rest arrives.
    reading r{std::move(file), std::move(data), 0, serial};
    if (!r.file->seek(r.data->header.data_offset)) {
        r.data->end.store(0, std::memory_order_release);
        return image;
    }
    if (!ReadOn(r, limit, publish)) rest_ = std::move(r);
    return image;
}

bool wave_file_loader::ReadOn(reading& r, uint32_t limit, bool publish) {
    wave_data& d = *r.data;
    const uint32_t size = d.end.load(std::memory_order_relaxed);
    const uint32_t until = std::min(size, limit);
    while (r.got < until) {
        // A newer request or a stop ends a read that nothing else shares (`r` and the image
        // that asked for it hold it); a shared file is read to its end for its other images.
        if (publish &&
            (handoff_.Newest() != r.serial ||
             stopping_.load(std::memory_order_acquire)) &&
            UnshareIfAlone(r.data, 2)) {
            d.end.store(r.got, std::memory_order_release);
            return true;
        }
        const std::size_t want = std::min<std::size_t>(kReadPiece, until - r.got);
        const std::size_t n = r.file->read(d.owned.get() + r.got, want);
        r.got += static_cast<uint32_t>(n);
        d.loaded.store(r.got, std::memory_order_release);
        if (n < want) {
            d.end.store(r.got, std::memory_order_release);  // the file gave fewer bytes
            return true;
        }
    }
    return r.got >= size;
}
