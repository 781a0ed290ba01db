// Hands arbitrary bytes to the plug-in state chunk reader, as a host's setChunk does, against
// a main container with one parameter of every type (some of them old-style, some ignoring
// program changes). The first byte chooses preset or bank. The reader must never crash, hang,
// leak or read past the data; a chunk it accepts must then survive a write, a read into a
// fresh model and a second write byte for byte.
//
// Parameter handles are 1001 upwards in the order below; old handles 11 upwards; names as
// given. The seed corpus is in fuzz/corpus/chunk/.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "params/CPatchManager.h"
#include "params/PatchParameter_base.h"
#include "params/patch_chunk.h"
#include "params/patch_container_link.h"
#include "platform/MessageBox.h"
#include "registry/Module_Info.h"

namespace {

struct container : patch_container_link {
    int32_t GetModuleHandle() const override { return 100; }
    std::u16string GetModulePath() const override { return u"/Main"; }
    patch_container_link* GetParentContainer() const override { return nullptr; }
    bool IsIgnoringProgramChange() const override { return false; }
    HandleRegistry* GetHandleRegistry() const override { return nullptr; }
};

struct model {
    model() : manager(&main) {
        const struct {
            int32_t datatype;
            const char16_t* name;
            const char16_t* metadata;
            uint32_t flags;
            bool old_style;
        } rows[] = {
            {DT_FLOAT, u"Gain", u"", 0x1000000, false},
            {DT_INT, u"Steps", u"", 0x1000000, false},
            {DT_BOOL, u"On", u"", 0x1000000, false},
            {DT_TEXT, u"Label", u"", 0x1000000, false},
            {DT_ENUM, u"Mode", u"Off=1,Slow,Fast", 0x1000000, false},
            {DT_BLOB, u"Data", u"", 0x1000000, false},
            {DT_FLOAT, u"Global", u"", 0x1000002, false},
            {DT_FLOAT, u"Cutoff", u"", 0x1000000, true},
            {DT_ENUM, u"Wave", u"Sine,Saw", 0x1000000, true},
            {DT_TEXT, u"Cutoff", u"", 0x1000000, true},
        };
        int32_t k = 0;
        for (const auto& r : rows) {
            ModuleParameterDescription d;
            d.parameter_id = k;
            d.flags = r.flags;
            d.datatype = r.datatype;
            d.name = r.name;
            d.metadata = r.metadata;
            PatchParameter_base* p = manager.RegisterParameter(&main, d);
            if (p == nullptr) continue;
            p->SetHandle(1001 + k);
            p->SetOldHandle(11 + k);
            p->SetOldStyle(r.old_style);
            ++k;
        }
    }
    container main;
    CPatchManager manager;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    platform::set_message_box_echo(false);
    const bool preset = (data[0] & 1) != 0;
    model m;
    if (!patch_chunk::SetChunk(m.manager, data + 1, size - 1, preset)) return 0;

    const std::vector<uint8_t> first = patch_chunk::GetChunk(m.manager, false);
    model fresh;
    if (!patch_chunk::SetChunk(fresh.manager, first.data(), first.size(), false)) __builtin_trap();
    if (patch_chunk::GetChunk(fresh.manager, false) != first) __builtin_trap();
    platform::clear_message_boxes();
    return 0;
}
