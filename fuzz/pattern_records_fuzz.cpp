// Reads arbitrary bytes as the project record of a pattern-sequencer document ("CDrumSeq",
// "CStepSeq2" or the older "CStepSeq", chosen by the first byte, at a file version chosen by
// the next four), then builds every pattern's bar and publishes the snapshot the audio side
// reads. A crash, an out-of-bounds read or write, a leak, or a bar past its capacity is a
// fault of the records or the bar building.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "document/DocumentClasses.h"
#include "modulepanels/CPattSeq.h"
#include "modulepanels/ModulePanelClasses.h"
#include "platform/archive/CArchive.h"
#include "platform/archive/CArchiveException.h"

namespace {

const CClassRegistry& FuzzRegistry() {
    static CClassRegistry* registry = [] {
        auto* r = new CClassRegistry;
        RegisterDocumentClasses(*r);
        RegisterModulePanelClasses(*r);
        return r;
    }();
    return *registry;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5) return 0;
    const std::uint8_t kind = data[0] % 3;
    std::int32_t version = 0;
    std::memcpy(&version, data + 1, 4);
    version = static_cast<std::int32_t>(static_cast<std::uint32_t>(version) % 115801u);
    CArchive ar(data + 5, size - 5, FuzzRegistry());
    ar.SetFileVersion(version);
    const CRuntimeClass* cls = kind == 0   ? TL_RUNTIME_CLASS(CDrumSeq)
                               : kind == 1 ? TL_RUNTIME_CLASS(CStepSeq2)
                                           : TL_RUNTIME_CLASS(CStepSeq);
    std::unique_ptr<CObject> object;
    try {
        object.reset(ar.ReadOwnedObject(cls));
    } catch (const std::exception&) {
    }
    ar.ReleaseUnclaimedObjects();
    if (auto* seq = dynamic_cast<CPattSeq*>(object.get())) {
        auto snapshot = seq->MakeSnapshot();
        MidiBar bar;
        for (int32_t p = -1; p <= CPattSeq::kPatterns; ++p) {
            snapshot->FillBar(p, bar);
            if (bar.GetCount() > MidiBar::kCapacity) std::abort();
        }
        seq->Snapshots().Publish(std::move(snapshot));
    }
    return 0;
}
