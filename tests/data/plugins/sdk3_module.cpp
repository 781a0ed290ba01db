// A test module plug-in of the SDK3 form (MP_GetFactory): one audio object, "TLTest SDK3",
// with pins 0 audio in, 1 float "Level" in, 2 audio out and 3 float "Echo" out. It adds the
// level to its input, echoes each new level on pin 3 at the event's time, and logs every call.
#include <cstring>
#include <new>
#include <string>

#include "hosting/gmpi_interface.h"
#include "test_log.h"

using tl_test_plugin::log;

namespace {

const char16_t kModuleId[] = u"TLTest SDK3";

class audio_object final : public gmpi::IMpAudioPlugin {
public:
    explicit audio_object(gmpi::IMpHost* host) : host_(host) {}

    int32_t QueryInterface(const gmpi::Guid& iid, void** object) override {
        if (gmpi::SameGuid(iid, gmpi::MP_IID_AUDIO_PLUGIN) || gmpi::SameGuid(iid, gmpi::MP_IID_UNKNOWN)) {
            *object = this;
            AddRef();
            return gmpi::MP_OK;
        }
        *object = nullptr;
        return gmpi::MP_NOSUPPORT;
    }
    int32_t AddRef() override { return ++refs_; }
    int32_t Release() override {
        const int32_t left = --refs_;
        if (left == 0) {
            log("sdk3 release");
            delete this;
        }
        return left;
    }

    int32_t Open() override {
        void* a = nullptr;
        void* b = nullptr;
        int32_t first = -1, second = -1;
        host_->CreateSharedLookup(u"tl sdk3 table", &a, 44100.0f, 32, &first);
        host_->CreateSharedLookup(u"tl sdk3 table", &b, 44100.0f, 32, &second);
        char16_t id[4] = {u'x', u'x', u'x', u'x'};
        host_->GetHostId(4, id);
        int32_t version = 0;
        host_->GetHostVersion(&version);
        std::string content;
        gmpi::IProtectedFile* file = nullptr;
        const int32_t opened = host_->OpenProtectedFile(u"sdk3data.txt", &file);
        if (opened == 0 && file != nullptr) {
            int32_t size = 0;
            file->GetSize(&size);
            if (size > 0 && size < 256) {
                char bytes[256] = {};
                file->Read(bytes, size);
                content.assign(bytes, static_cast<std::size_t>(size));
            }
            file->Close();
        }
        gmpi::IProtectedFile* missing = nullptr;
        const int32_t missing_result = host_->OpenProtectedFile(u"no such file.txt", &missing);
        char16_t owner[8];
        std::memset(owner, 0x7A, sizeof owner);
        host_->GetProjectOwnerText(6, owner);
        std::string narrow;
        for (int i = 0; i < 6 && owner[i] != 0; ++i) narrow.push_back(static_cast<char>(owner[i]));
        log("sdk3 owner '%s' nul=%d untouched=%d", narrow.c_str(), owner[narrow.size()] == 0 ? 1 : 0,
            owner[6] == 0x7A7A && owner[7] == 0x7A7A ? 1 : 0);
        log("sdk3 open table %d %d same=%d id=%c%c%c nul=%d version=%d file=%d '%s' missing=%d %d", first, second,
            a != nullptr && a == b ? 1 : 0, static_cast<char>(id[0]), static_cast<char>(id[1]),
            static_cast<char>(id[2]), id[3] == 0 ? 1 : 0, version, opened, content.c_str(), missing_result,
            missing == nullptr ? 1 : 0);
        return gmpi::MP_OK;
    }

    int32_t SetBuffer(int32_t pin_id, float* buffer) override {
        log("sdk3 buffer %d", pin_id);
        if (pin_id == 0) in_ = buffer;
        if (pin_id == 2) out_ = buffer;
        return gmpi::MP_OK;
    }

    void Process(int32_t count, const gmpi::MpEvent* events) override {
        int32_t done = 0;
        for (const gmpi::MpEvent* e = events; e != nullptr; e = e->next) {
            log("sdk3 event t=%d type=%d p1=%d p2=%d", e->time, e->type, e->parm1, e->parm2);
            const int32_t at = e->time < 0 ? 0 : (e->time > count ? count : e->time);
            Run(done, at);
            done = at;
            if (e->type == gmpi::EVENT_PIN_SET && e->parm1 == 1 && e->parm2 == 4) {
                std::memcpy(&level_, &e->parm3, 4);
                host_->SetPin(e->time, 3, 4, &level_);
            }
            if (e->type == gmpi::EVENT_PIN_STREAMING_START && e->parm1 == 0)
                host_->SetPinStreaming(e->time, 2, 1);
        }
        Run(done, count);
        log("sdk3 process(%d)", count);
    }

    int32_t ReceiveMessageFromGui(int32_t id, int32_t size, const void*) override {
        log("sdk3 gui message %d %d", id, size);
        return gmpi::MP_OK;
    }

private:
    void Run(int32_t from, int32_t to) {
        if (in_ == nullptr || out_ == nullptr) return;
        for (int32_t i = from; i < to; ++i) out_[i] = in_[i] + level_;
    }

    gmpi::IMpHost* host_;
    int32_t refs_ = 1;
    float* in_ = nullptr;
    float* out_ = nullptr;
    float level_ = 0.0f;
};

class factory final : public gmpi::IMpFactory {
public:
    int32_t QueryInterface(const gmpi::Guid& iid, void** object) override {
        if (gmpi::SameGuid(iid, gmpi::MP_IID_FACTORY) || gmpi::SameGuid(iid, gmpi::MP_IID_UNKNOWN)) {
            *object = this;
            return gmpi::MP_OK;
        }
        *object = nullptr;
        return gmpi::MP_NOSUPPORT;
    }
    // The factory is a static object: references are not counted.
    int32_t AddRef() override { return 1; }
    int32_t Release() override { return 1; }

    int32_t CreateInstance(const char16_t* module_id, int32_t kind, gmpi::IMpUnknown* host, void** object) override {
        *object = nullptr;
        if (kind != gmpi::MP_SUB_TYPE_AUDIO || std::u16string_view(module_id) != kModuleId) return gmpi::MP_FAIL;
        void* h = nullptr;
        if (host == nullptr || host->QueryInterface(gmpi::MP_IID_HOST, &h) != gmpi::MP_OK) return gmpi::MP_FAIL;
        auto* made = new (std::nothrow) audio_object(static_cast<gmpi::IMpHost*>(h));
        if (made == nullptr) return gmpi::MP_FAIL;
        log("sdk3 create");
        *object = static_cast<gmpi::IMpUnknown*>(made);
        return gmpi::MP_OK;
    }
};

factory g_factory;

}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t MP_GetFactory(void** object) {
    *object = static_cast<gmpi::IMpUnknown*>(&g_factory);
    return gmpi::MP_OK;
}
