#pragma once
// Helpers for the tests of module, container and control documents: a class registry with
// every document class, record readers, and pin records.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "document/CContainer.h"
#include "document/CControl.h"
#include "document/ContainerRecordWriters.h"
#include "document/DocumentClasses.h"
#include "platform/archive/CArchive.h"
#include "registry/InterfaceObject.h"

inline const CClassRegistry& ModuleDocRegistry() {
    static CClassRegistry* r = [] {
        auto* registry = new CClassRegistry;
        RegisterDocumentClasses(*registry);
        RegisterModuleDocumentClasses(*registry);
        return registry;
    }();
    return *r;
}

// Reads one owned object of class T at `version` (null when the data holds another class).
template <class T>
std::unique_ptr<T> LoadRecord(const std::vector<uint8_t>& bytes, int32_t version) {
    CArchive ar(bytes.data(), bytes.size(), ModuleDocRegistry());
    ar.SetFileVersion(version);
    std::unique_ptr<T> object;
    try {
        object.reset(ar.ReadOwnedObject<T>());
    } catch (...) {
        ar.ReleaseUnclaimedObjects();
        throw;
    }
    EXPECT_TRUE(ar.IsAtEnd());
    ar.ReleaseUnclaimedObjects();
    return object;
}

inline InterfaceObject TestPin(const char16_t* name, int32_t direction, int32_t datatype, uint32_t flags = 0,
                               const char16_t* def = u"") {
    return InterfaceObject(nullptr, 0, name, direction, datatype, def, u"", flags, u"", nullptr);
}

// A CPlug4 record on its own copy of `pin`.
inline ArchiveRef PlugOn(const InterfaceObject& pin) {
    return [pin_copy = &pin](CArchive& ar) {
        WritePlug4Record(ar, [&](CArchive& a) { WriteInterfaceObjectRecord(a, *pin_copy); }, {});
    };
}

// A plain CUG record (name, plugs) as a reference.
inline ArchiveRef ModuleRecord(int32_t version, const std::u16string& name,
                               std::vector<ArchiveRef> plugs = {}, const char* class_name = "CUG") {
    return [=](CArchive& ar) {
        CUGRecordFields f;
        f.name = name;
        f.plugs = plugs;
        WriteCUGRecord(ar, version, f, class_name);
    };
}
