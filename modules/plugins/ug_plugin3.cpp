/*
 * Runs one SDK3 plug-in object as an engine module and acts as the host that the object calls
 * back. Events reach the plug-in by two routes that meet in held_: HandleEvent copies those the
 * base delivers, and ProcessStretch takes the rest from the module's queue. ProcessStretch then
 * links them into a chain with times relative to the clock and makes one Process call that covers
 * the whole sub-block. buffer_offset_ remembers where the audio buffers were last bound, and
 * SetPin uses it to turn the plug-in's relative times into engine time.
 */
#include "modules/plugins/ug_plugin3.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>

#include "engine/LookupTable.h"
#include "engine/TlAudioMaster.h"
#include "engine/UPlug.h"
#include "engine/interThreadQue.h"
#include "engine/my_output_stream.h"
#include "modules/plugins/Module_Info3.h"
#include "modules/plugins/plugin_text.h"
#include "platform/File.h"
#include "platform/MessageBox.h"
#include "platform/PluginFolders.h"
#include "platform/Text.h"
#include "platform/conversion.h"
#include "registry/InterfaceObject.h"

namespace {

using plugin_text::copy_terminated;
using plugin_text::kMaxGuiMessageBytes;

// Room reserved for events, not a limit: up to 256 events in one stretch need no growth of held_
// or chain_ on the audio thread.
constexpr std::size_t kHeldEvents = 256;

// A project file handed to a plug-in; it ends it with Close.
class ProtectedFile final : public gmpi::IProtectedFile {
public:
    explicit ProtectedFile(std::unique_ptr<platform::File> file) : file_(std::move(file)) {}
    // The object ends its own life here, which also releases the file, so the pointer must not be
    // used after Close.
    int32_t Close() override {
        delete this;
        return gmpi::MP_OK;
    }
    int32_t GetSize(int32_t* size) override {
        if (size == nullptr) return gmpi::MP_FAIL;
        // The length is clamped to what 32 bits can carry: a file of 3,000,000,000 bytes reports
        // 2,147,483,647.
        const int64_t length = file_->length();
        *size = static_cast<int32_t>(std::clamp<int64_t>(length, 0, INT32_MAX));
        return gmpi::MP_OK;
    }
    int32_t Read(char* buffer, int32_t bytes) override {
        if (buffer == nullptr || bytes < 0) return gmpi::MP_FAIL;
        // A short read counts as failure, though the bytes that were read are already in the
        // buffer: asking for 100 with 60 left returns MP_FAIL.
        const std::size_t got = file_->read(buffer, static_cast<std::size_t>(bytes));
        return got == static_cast<std::size_t>(bytes) ? gmpi::MP_OK : gmpi::MP_FAIL;
    }

private:
    std::unique_ptr<platform::File> file_;
};

}  // namespace

ug_plugin3::ug_plugin3(Module_Info3* type) : type_(type) {
    held_.reserve(kHeldEvents);
    chain_.reserve(kHeldEvents);
    SetProcessRoutine(&ug_plugin3::ProcessStretch);
}

ug_plugin3::~ug_plugin3() {
    // Events still waiting for a Process call belong to this wrapper and are freed with it.
    for (TessaLoomEvent* e : held_) TessaLoomEvent::Destroy(e);
    if (plugin_ != nullptr) plugin_->Release();
}

ug_base* ug_plugin3::CloneForVoice(CUGLookupList*) {
    if (type_ == nullptr) return nullptr;
    ug_base* clone = type_->CreateDspObject();
    if (clone != nullptr) AttachClone(clone);
    return clone;
}

// Returns 0 when the module type knows the pin with the same direction and datatype; a missing
// type, an unknown pin or a mismatch shows the message and returns -1.
int32_t ug_plugin3::CheckPin(int32_t pin_id, int32_t direction, int32_t datatype) {
    const InterfaceObject* d = type_ != nullptr ? type_->FindDspPin(pin_id) : nullptr;
    if (d != nullptr && d->GetDirection() == direction && d->GetDatatype() == datatype) return 0;
    const std::u16string name = type_ != nullptr ? type_->GetName() : std::u16string();
    platform::message_box(u"SDK3 Module '" + name + u"'. pin " + platform::utf8_to_utf16(std::to_string(pin_id)) +
                              u" : XML file don't match InitPin()",
                          platform::MB_OK | platform::MB_ICONERROR);
    return -1;
}

void ug_plugin3::ListInterface(std::vector<InterfaceObject*>& descriptions) {
    if (type_ == nullptr) return;
    // Each entry is a new copy, so the list shares no description with the module type; nothing
    // here keeps the pointers.
    for (const auto& [id, pin] : type_->DspPins()) descriptions.push_back(new InterfaceObject(*pin));
}

// Gives the plug-in sample pointers already moved on by the offset, so its index 0 is the first
// sample of the stretch. A plug without samples stays null instead of becoming a null pointer plus
// an offset.
void ug_plugin3::BindBuffers(int32_t offset) {
    if (plugin_ != nullptr) {
        for (UPlug* p : plugs) {
            if (p->datatype != DT_AUDIO) continue;
            float* samples = p->GetSamples();
            plugin_->SetBuffer(p->pin_id, samples != nullptr ? samples + offset : nullptr);
        }
    }
    buffer_offset_ = offset;
}

void ug_plugin3::Open() {
    ug_base::Open();
    // The buffers are bound before the plug-in's own Open, so it can already find its audio
    // pointers there.
    BindBuffers(0);
    if (plugin_ != nullptr) plugin_->Open();
}

void ug_plugin3::Hold(TessaLoomEvent* e) {
    held_.push_back(e);
}

void ug_plugin3::HandleEvent(TessaLoomEvent* e) {
    // Events due at the start of a stretch come here (the base runs them before the process
    // routine); the event is copied, as the base frees it on return.
    if (e->type == UET_OPEN_KEEPALIVE) return;
    // The base acts on these three types itself, and the plug-in is still told of them through the
    // held copy.
    if (e->type == UET_SUSPEND || e->type == UET_UI_NOTIFY || e->type == UET_DEACTIVATE_VOICE)
        ug_base::HandleEvent(e);
    TessaLoomEvent* copy = NewEvent(e->time, e->type, e->parm1, e->parm2, e->parm3, e->parm4);
    if (copy == nullptr) return;
    // For pin and MIDI events parm2 is the byte count, and a value above four bytes lives in
    // extra. It needs its own copy, since the original goes away with the base's event; if that
    // copy fails, the whole event is dropped.
    if (e->parm2 > 4 && e->extra != nullptr && (IsPinEventType(e->type) || e->type == UET_EVENT_MIDI)) {
        if (!copy->SetValue(e->extra, e->parm2)) {
            TessaLoomEvent::Destroy(copy);
            return;
        }
    }
    Hold(copy);
}

void ug_plugin3::ProcessStretch(int32_t start, int32_t count) {
    // An earlier call has already processed up to processed_until_, so later pieces of the same
    // sub-block have nothing left to do.
    if (clock < processed_until_) return;
    int64_t end = clock + count;
    // The stretch is widened to the end of the sub-block. With clock 1000, count 32 and a
    // sub-block end of 1096, the plug-in gets 96 samples at once, and the calls at clock 1032 and
    // later return early until 1096.
    if (master != nullptr && master->SubBlockEnd() > end) end = master->SubBlockEnd();
    while (TessaLoomEvent* first = FirstEvent()) {
        if (first->time >= end) break;  // an event at exactly the end waits for the next stretch
        // Popping takes the event out of the queue, so from here it must be either destroyed or
        // held.
        TessaLoomEvent* e = PopFirstEvent();
        if (e->type == UET_OPEN_KEEPALIVE) {
            TessaLoomEvent::Destroy(e);
            continue;
        }
        if (e->type == UET_SUSPEND || e->type == UET_UI_NOTIFY || e->type == UET_DEACTIVATE_VOICE)
            ug_base::HandleEvent(e);
        Hold(e);
    }
    chain_.clear();
    for (TessaLoomEvent* e : held_) {
        gmpi::MpEvent m{};
        // Times become offsets from the clock: at clock 1000 an event for 1010 gets 10, and one
        // for 990 gets -10, raised to 0 below.
        m.time = static_cast<int32_t>(e->time - clock);
        if (m.time < 0) m.time = 0;  // an event queued for a time already past is due now
        m.type = e->type;
        m.parm1 = e->parm1;
        m.parm2 = e->parm2;
        // The four bytes are copied as they are, with no conversion between number types.
        std::memcpy(&m.parm3, &e->parm3, 4);
        m.parm4 = e->parm4;
        // The data pointer refers to the held event's own memory, which is why held_ is emptied
        // only after Process returns.
        m.data = e->parm2 > 4 ? e->extra : nullptr;
        chain_.push_back(m);
    }
    // Linking waits until the chain is full, because push_back may move the elements and leave
    // earlier next pointers dangling. The last next stays null and ends the list.
    for (std::size_t i = 0; i + 1 < chain_.size(); ++i) chain_[i].next = &chain_[i + 1];
    if (start != buffer_offset_) BindBuffers(start);
    if (plugin_ != nullptr) plugin_->Process(static_cast<int32_t>(end - clock), chain_.empty() ? nullptr : chain_.data());
    for (TessaLoomEvent* e : held_) TessaLoomEvent::Destroy(e);
    held_.clear();
    processed_until_ = end;
}

void ug_plugin3::HandleGuiMessage(int32_t id, my_input_stream* stream) {
    ug_base::HandleGuiMessage(id, stream);
    // Only messages tagged "sdk" carry the id, length and bytes read below, the layout
    // SendMessageToGui uses in the other direction.
    if (id != MakeFourCC("sdk") || stream == nullptr) return;
    int32_t message_id = 0, n = 0;
    *stream >> message_id >> n;
    // Read into the stack: the audio thread never allocates. A longer message (the GUI side
    // sends none) is dropped; the queue skips what is left of it.
    if (n < 0 || n > kMaxGuiMessageBytes) return;
    std::array<uint8_t, kMaxGuiMessageBytes> bytes;
    if (n > 0) stream->Read(bytes.data(), n);
    // One message goes to this wrapper and to every ug_plugin3 further along the clone list. A
    // sleeping wrapper that is not suspended is rescheduled first.
    for (ug_base* m = this; m != nullptr; m = m->next_clone) {
        auto* wrapper = dynamic_cast<ug_plugin3*>(m);
        if (wrapper == nullptr) continue;
        if (wrapper->process_function == &ug_base::SleepWhenIdle && !wrapper->IsSuspended())
            wrapper->ScheduleIfPending();
        if (wrapper->plugin_ != nullptr) wrapper->plugin_->ReceiveMessageFromGui(message_id, n, bytes.data());
    }
}

// ---- gmpi::IMpHost ----

int32_t ug_plugin3::QueryInterface(const gmpi::Guid& iid, void** object) {
    if (object == nullptr) return gmpi::MP_FAIL;
    // Both ids give the same pointer. The cast to IMpHost matters because the caller sees only a
    // void pointer and will use it as that interface.
    if (gmpi::SameGuid(iid, gmpi::MP_IID_HOST) || gmpi::SameGuid(iid, gmpi::MP_IID_UNKNOWN)) {
        *object = static_cast<gmpi::IMpHost*>(this);
        return gmpi::MP_OK;
    }
    *object = nullptr;
    return gmpi::MP_NOSUPPORT;
}

int32_t ug_plugin3::SetPin(int32_t block_relative_time, int32_t pin_id, int32_t size, const void* data) {
    UPlug* plug = FindPlugByPinId(pin_id);
    if (plug == nullptr || size < 0 || (size > 0 && data == nullptr)) return gmpi::MP_FAIL;
    // The plug-in counts time from the start of its bound buffers: with GridStart 960, offset 32
    // and a relative time of 5, the value is sent at 997. A result before the clock is moved up to
    // the clock.
    const int64_t base = master != nullptr ? master->GridStart() + buffer_offset_ : clock;
    SendValueToConnections(std::max(base + block_relative_time, clock), plug, size, data);
    return gmpi::MP_OK;
}

int32_t ug_plugin3::SetPinStreaming(int32_t block_relative_time, int32_t pin_id, int32_t is_streaming) {
    UPlug* plug = FindPlugByPinId(pin_id);
    if (plug == nullptr) return gmpi::MP_FAIL;
    // A negative relative time counts as 0, and any nonzero flag means running.
    plug->SetState(clock + std::max(block_relative_time, 0), is_streaming != 0 ? ST_RUN : ST_STATIC);
    return gmpi::MP_OK;
}

int32_t ug_plugin3::Sleep() {
    GoToSleep();
    return gmpi::MP_OK;
}

int32_t ug_plugin3::SendMessageToGui(int32_t id, int32_t size, const void* data) {
    if (size < 0 || size > (1 << 16) || (size > 0 && data == nullptr)) return gmpi::MP_FAIL;
    interThreadQue* queue = master != nullptr && master->Host() != nullptr ? master->Host()->GetDspToGuiQueue() : nullptr;
    // With no queue to the GUI the message is dropped and the plug-in still gets MP_OK.
    if (queue == nullptr) return gmpi::MP_OK;
    my_msg_que_output_stream out(queue, handle, MakeFourCC("sdk"));
    // The leading length covers the id and size words as well as the data: 12 bytes of data give
    // 20.
    out << static_cast<int32_t>(size + 8) << id << size;
    if (size > 0) out.Write(data, size);
    out.Send();
    return gmpi::MP_OK;
}

// A null result pointer is skipped and the call still succeeds, as in the other simple number
// getters below.
int32_t ug_plugin3::GetBlockSize(int32_t* size) {
    if (size != nullptr) *size = SubBlockSize();
    return gmpi::MP_OK;
}

int32_t ug_plugin3::GetSampleRate(float* rate) {
    // The qualified name is needed because this class's GetSampleRate hides the base one.
    if (rate != nullptr) *rate = ug_base::GetSampleRate();
    return gmpi::MP_OK;
}

int32_t ug_plugin3::GetHandle(int32_t* out) {
    if (out != nullptr) *out = handle;
    return gmpi::MP_OK;
}

int32_t ug_plugin3::GetHostId(int32_t max_chars, char16_t* host_id) {
    copy_terminated(u"TessaLoom", host_id, max_chars);
    return gmpi::MP_OK;
}

int32_t ug_plugin3::GetHostVersion(int32_t* version) {
    if (version != nullptr) *version = gmpi::kHostVersion;
    return gmpi::MP_OK;
}

int32_t ug_plugin3::GetProjectOwnerText(int32_t max_chars, char16_t* text) {
    // Without a master or host the owner text is empty, and the call still succeeds.
    const std::u16string_view owner =
        master != nullptr && master->Host() != nullptr ? master->Host()->GetProjectOwnerText() : std::u16string_view();
    copy_terminated(owner, text, max_chars);
    return gmpi::MP_OK;
}

int32_t ug_plugin3::GetOptionA(int32_t* value) {
    if (value != nullptr) *value = 0;
    return gmpi::MP_OK;
}

int32_t ug_plugin3::IsPerVoice(int32_t* per_voice) {
    if (per_voice != nullptr) *per_voice = (flags & kPerVoice) ? 1 : 0;
    return gmpi::MP_OK;
}

int32_t ug_plugin3::GetOptionB(int32_t* value) {
    if (value != nullptr) *value = 0;
    return gmpi::MP_OK;
}

int32_t ug_plugin3::CreateSharedLookup(const char16_t* name, void** values, float sample_rate, int32_t size,
                                       int32_t* needs_filling) {
    if (values == nullptr || size <= 0 || size >= 0x40000000) return gmpi::MP_FAIL;
    ULookup* table = nullptr;
    GetSharedFloatTable(plugin_text::bounded(name), table, static_cast<int32_t>(sample_rate));
    if (table == nullptr) return gmpi::MP_FAIL;
    int32_t fresh = 0;
    // The first caller sizes the table and is told to fill it; later callers get the same values
    // with needs_filling 0. The table is marked built here, before the plug-in has written
    // anything into it.
    if (!table->built) {
        table->SetSize(size);
        table->built = true;
        fresh = 1;
    }
    *values = table->values.get();
    if (needs_filling != nullptr) *needs_filling = fresh;
    return gmpi::MP_OK;
}

int32_t ug_plugin3::ResolveFilename(const char16_t* name, int32_t max_chars, char16_t* full_path) {
    const std::u16string_view text = plugin_text::bounded(name);
    std::u16string ext;
    const std::size_t dot = text.rfind(u'.');
    // The extension is what follows the last dot, without the dot: "kick.v2.wav" gives "wav". A
    // name without a dot passes an empty extension.
    if (dot != std::u16string_view::npos) ext = std::u16string(text.substr(dot + 1));
    copy_terminated(ResolveDataFilePath(text, ext), full_path, max_chars);
    return gmpi::MP_OK;
}

int32_t ug_plugin3::OpenProtectedFile(const char16_t* name, gmpi::IProtectedFile** file) {
    if (file == nullptr) return gmpi::MP_FAIL;
    *file = nullptr;
    std::unique_ptr<platform::File> opened;
    if (master != nullptr && master->Host() != nullptr)
        opened = master->Host()->OpenModuleDataFile(plugin_text::bounded(name), u"");
    // The result was set to null above, so a failed open never leaves the caller a stale pointer.
    // On success the plug-in owns the object until it calls Close.
    if (!opened) return gmpi::MP_FAIL;
    *file = new ProtectedFile(std::move(opened));
    return gmpi::MP_OK;
}
