// Reads arbitrary bytes as an archive of object graphs (nodes owning child lists, links,
// texts, rectangles, string arrays, a derived class, a versionable class), the way a project
// load does: objects until the data ends, then everything is released whether the load
// failed or not. Any crash, leak, hang or sanitizer report is a fault of the reader.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/archive/CArchive.h"
#include "tests/support/ArchiveTestObjects.h"

namespace {

const CClassRegistry& FuzzRegistry() {
    static CClassRegistry* registry = [] {
        auto* r = new CClassRegistry;
        RegisterArchiveTestClasses(*r);
        return r;
    }();
    return *registry;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CArchive ar(data, size, FuzzRegistry());
    std::vector<std::unique_ptr<CObject>> roots;
    try {
        while (!ar.IsAtEnd()) {
            CObject* root = ar.ReadOwnedObject(nullptr);
            if (!root) break;
            roots.emplace_back(root);
        }
    } catch (const CArchiveException&) {
    }
    roots.clear();
    ar.ReleaseUnclaimedObjects();
    return 0;
}
