// Reads arbitrary bytes as a project's root container at the newest file-format version (the
// first four bytes choose an older version to exercise the gated layouts), then links the
// tree the way the project loader does: parents, module types, handles, attach. Everything is
// released whether the load failed or not. Any crash, leak, hang or sanitizer report is a
// fault of the readers.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "document/CContainer.h"
#include "document/CControl.h"
#include "document/DocumentClasses.h"
#include "document/IDocument.h"
#include "engine/HandleRegistry.h"
#include "modulepanels/ModulePanelClasses.h"
#include "platform/MessageBox.h"
#include "platform/archive/CArchive.h"
#include "registry/ModuleFactory.h"

namespace {

struct FuzzDocument : IDocument {
    void SetModifiedFlag(bool) override {}
    HandleRegistry& GetHandleRegistry() override { return handles; }
    bool IsLoaded() const override { return false; }
    void OpenView(int32_t, CDocOb*, const std::u16string&, int32_t) override {}
    void UpdateAllViews(const void*, int32_t, const void*) override {}
    HandleRegistry handles{1u};
};

const CClassRegistry& FuzzRegistry() {
    static CClassRegistry* registry = [] {
        ModuleFactory::Instance();  // the built-in types that ResolveModuleInfo looks up
        platform::set_message_box_echo(false);
        auto* r = new CClassRegistry;
        RegisterDocumentClasses(*r);
        RegisterModuleDocumentClasses(*r);
        RegisterModulePanelClasses(*r);
        return r;
    }();
    return *registry;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    std::int32_t version = 0;
    std::memcpy(&version, data, 4);
    if (version <= 0 || version > CArchive::kCurrentFileVersion) version = CArchive::kCurrentFileVersion;
    CArchive ar(data + 4, size - 4, FuzzRegistry());
    ar.SetFileVersion(version);
    FuzzDocument document;
    std::unique_ptr<CContainer> root;
    try {
        root.reset(ar.ReadOwnedObject<CContainer>());
        if (root) {
            root->SetDocument(&document);
            root->SetParentRecursive(nullptr);
            root->ResolveModuleInfo(version > 110000);
            root->RegisterHandle(0);
            root->AttachToDocument(true);
        }
    } catch (const CArchiveException&) {
    }
    root.reset();
    ar.ReleaseUnclaimedObjects();
    platform::clear_message_boxes();
    return 0;
}
