// Reads arbitrary bytes as a project's root container at the newest file-format version (the
// first four bytes choose an older version to exercise the gated layouts), then links the
// tree the way the project loader does: repeated children refused, parents, module types,
// the checks of every plug and line, handles, attach; a tree that passes has its DSP graph
// built and ordered. A tree that loaded is also stored the way the document stores its
// project, and what was stored must read back into a tree that stores the same bytes again.
// Everything is released whether the load failed or not. Any crash, leak, hang or sanitizer
// report is a fault of the readers, the writers or the build.
//
// Besides libFuzzer's own mutations, half of the mutations flip one to three bits of the
// input: valid projects in the corpus then become the projects a damaged disk makes.

#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <random>
#include <vector>

#include "document/CContainer.h"
#include "document/CControl.h"
#include "document/DocumentClasses.h"
#include "document/IDocument.h"
#include "document/LoadedPlugCheck.h"
#include "engine/BuildMasterScope.h"
#include "engine/ConnectPlugs.h"
#include "engine/HandleRegistry.h"
#include "engine/TlAudioMaster.h"
#include "engine/TlException.h"
#include "engine/ug_base.h"
#include "engine/ug_container.h"
#include "modulepanels/ModulePanelClasses.h"
#include "panel/PanelControlClasses.h"
#include "params/CPatchManager.h"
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
        InstallGraphBuildHooks();   // as the plug-in does: unfed inputs get their value sources
        platform::set_message_box_echo(false);
        auto* r = new CClassRegistry;
        RegisterDocumentClasses(*r);
        RegisterModuleDocumentClasses(*r);
        RegisterModulePanelClasses(*r);
        RegisterPanelControlClasses(*r);
        RegisterPatchManagerClasses(*r);  // a root gets a patch manager as it attaches
        return r;
    }();
    return *registry;
}

// The root written as the document writes it.
std::vector<std::uint8_t> StoredProjectRoot(CContainer& root) {
    CArchive out;
    out.WriteObject(&root);
    return out.TakeStoredBytes();
}

// A loaded tree stores without an error, and its stored form reads back into a tree that
// stores exactly that form again: storing loses or invents nothing.
void CheckStoreAndReload(CContainer& root) {
    std::vector<std::uint8_t> stored;
    try {
        stored = StoredProjectRoot(root);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "a loaded tree did not store: %s\n", e.what());
        __builtin_trap();
    }
    CArchive in(stored.data(), stored.size(), FuzzRegistry());
    FuzzDocument document;
    std::unique_ptr<CContainer> again;
    try {
        again.reset(in.ReadOwnedObject<CContainer>());
        if (!again || again->DetachRepeatedChildren() != 0) {
            std::fprintf(stderr, "a stored tree read back as no tree or a repeating one\n");
            __builtin_trap();
        }
        again->SetDocument(&document);
        again->SetParentRecursive(nullptr);
        again->ResolveModuleInfo(true);
        CheckLoadedPlugs(*again);
        again->RegisterHandle(0);
        again->AttachToDocument(true);
        if (StoredProjectRoot(*again) != stored) {
            std::fprintf(stderr, "a stored tree read back stores other bytes\n");
            __builtin_trap();
        }
    } catch (const CArchiveException& e) {
        std::fprintf(stderr, "a stored tree did not read back: %s\n", e.what());
        __builtin_trap();
    }
    again.reset();
    in.ReleaseUnclaimedObjects();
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
    bool loaded = false;
    try {
        root.reset(ar.ReadOwnedObject<CContainer>());
        if (root && root->DetachRepeatedChildren() == 0) {
            root->SetDocument(&document);
            root->SetParentRecursive(nullptr);
            root->ResolveModuleInfo(version > 110000);
            CheckLoadedPlugs(*root);
            root->RegisterHandle(0);
            root->AttachToDocument(true);
            loaded = true;
        }
    } catch (const CArchiveException&) {
    }
    if (loaded) {
        CheckStoreAndReload(*root);
        TlAudioMaster master(nullptr);
        BuildMasterScope scope(&master);
        try {
            if (root->CreateDspObject() != nullptr) {
                root->PrepareDspGraph();
                // A graph that built has a block behind every audio plug its modules use.
                auto* container = dynamic_cast<ug_container*>(root->GetDspObject());
                if (container != nullptr && container->FindUnboundAudioPlug() != nullptr) __builtin_trap();
            }
        } catch (const TlException&) {
        } catch (const std::exception&) {
        }
        std::unique_ptr<ug_base> dsp(root->GetDspObject());
        root->ClearDspObject();
    }
    root.reset();
    ar.ReleaseUnclaimedObjects();
    platform::clear_message_boxes();
    return 0;
}

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t max_size);

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t max_size,
                                               unsigned int seed) {
    std::minstd_rand random(seed);
    if (size <= 4 || random() % 2 == 0) return LLVMFuzzerMutate(data, size, max_size);
    // The version word stays: the flips land in the project itself.
    const int flips = 1 + static_cast<int>(random() % 3);
    for (int i = 0; i < flips; ++i) {
        const std::size_t at = 4 + random() % (size - 4);
        data[at] ^= static_cast<std::uint8_t>(1u << (random() % 8));
    }
    return size;
}
