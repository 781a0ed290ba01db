#pragma once
// Reading one stored record back in a test: the object of class T that `bytes` hold, read at
// `version` through `registry`. Whatever the read left unclaimed is freed, the archive must be
// at its end, and bytes that hold another class fail the test and answer null. Header only.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/archive/CArchive.h"

namespace tl_test {

template <class T>
std::unique_ptr<T> ReadOwnedRecord(const std::vector<uint8_t>& bytes, const CClassRegistry& registry,
                                   int32_t version = CArchive::kCurrentFileVersion) {
    CArchive in(bytes.data(), bytes.size(), registry);
    in.SetFileVersion(version);
    std::unique_ptr<CObject> object;
    try {
        object.reset(in.ReadOwnedObject(nullptr));
    } catch (...) {
        in.ReleaseUnclaimedObjects();
        throw;
    }
    EXPECT_TRUE(in.IsAtEnd());
    in.ReleaseUnclaimedObjects();
    T* typed = dynamic_cast<T*>(object.get());
    EXPECT_NE(typed, nullptr) << "read back as " << (object ? object->GetRuntimeClass()->m_lpszClassName : "null");
    if (typed == nullptr) return nullptr;
    object.release();
    return std::unique_ptr<T>(typed);
}

}  // namespace tl_test
