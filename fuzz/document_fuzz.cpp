// Reads arbitrary bytes as a document tree: plugs, IO plugs, older plugs, lines, decorator
// chains, pin descriptions and module types, at a file-format version taken from the first
// four bytes. Objects are read until the data ends; then the module-style owners release
// what they own and the archive frees the rest, whether the load failed or not. Any crash,
// leak, hang or sanitizer report is a fault of the readers.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "document/ConnectionRules.h"
#include "document/DocumentClasses.h"
#include "document/IPlug.h"
#include "platform/archive/CArchive.h"

namespace {

const CClassRegistry& FuzzRegistry() {
    static CClassRegistry* registry = [] {
        auto* r = new CClassRegistry;
        RegisterDocumentClasses(*r);
        return r;
    }();
    return *registry;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    std::int32_t version;
    std::memcpy(&version, data, 4);
    CArchive ar(data + 4, size - 4, FuzzRegistry());
    ar.SetFileVersion(version);
    std::vector<IPlug*> plugs;  // owned, as a module owns its plug list
    try {
        while (!ar.IsAtEnd()) {
            // Alternate between a module's plug list and loose objects.
            std::uint8_t kind = 0;
            ar >> kind;
            if (kind & 1) {
                ReadPlugList(ar, plugs);
            } else if (!ar.ReadObject(nullptr)) {
                break;
            }
        }
    } catch (const CArchiveException&) {
    }
    // Ask every plug that was read what a project load and the views would ask: the walks
    // along lines and twins must end whatever the links are.
    std::u16string message;
    for (std::size_t i = 0; i < plugs.size(); ++i) {
        IPlug* plug = plugs[i];
        (void)plug->GetName();
        (void)plug->GetValueText();
        (void)plug->GetListText();
        (void)plug->GetFileExtension();
        (void)plug->IsGuiPin();
        (void)plug->IsSpare();
        (void)plug->IsShownInStructure();
        (void)plug->EndByDirection(0);
        (void)plug->EndByDirection(1);
        (void)plug->GetRange();
        plug->PropagateUpstream(plug, 27);
        plug->PropagateDownstream(plug, 27);
        (void)PlugDestinations(plug);
        (void)CanConnect(plug, plugs[(i + 1) % plugs.size()], message);
    }
    for (IPlug* plug : plugs) delete plug;
    ar.ReleaseUnclaimedObjects();
    return 0;
}
