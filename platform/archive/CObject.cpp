#include "platform/archive/CObject.h"

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <new>
#include <stdexcept>

#include "platform/ObjectArena.h"

const CRuntimeClass CObject::classInfo{"CObject", nullptr, 0xFFFF, false, nullptr};

void CObject::Serialize(CArchive&) {}

bool CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const {
    for (const CRuntimeClass* c = this; c; c = c->m_pBaseClass) {
        if (c == base) return true;
    }
    return false;
}

CClassRegistry& CClassRegistry::Global() {
    static CClassRegistry registry;
    return registry;
}

void CClassRegistry::Register(const CRuntimeClass* cls) {
    std::unique_lock lock(mutex_);
    auto [it, inserted] = classes_.try_emplace(cls->m_lpszClassName, cls);
    if (!inserted && it->second != cls) {
        throw std::logic_error(std::string("two run-time classes share the archived name ") +
                               cls->m_lpszClassName);
    }
}

void CClassRegistry::Register(std::initializer_list<const CRuntimeClass*> classes) {
    for (const CRuntimeClass* cls : classes) Register(cls);
}

const CRuntimeClass* CClassRegistry::Find(std::string_view name) const {
    std::shared_lock lock(mutex_);
    auto it = classes_.find(name);
    return it == classes_.end() ? nullptr : it->second;
}

namespace {

constexpr std::size_t kObjectAlignment = alignof(std::max_align_t);
constexpr ObjectArena::Use kDocument = ObjectArena::Use::document;

std::size_t AlignmentOf(std::align_val_t alignment) {
    return std::max(static_cast<std::size_t>(alignment), kObjectAlignment);
}

}  // namespace

void* CObject::operator new(std::size_t bytes) {
    return ObjectArena::Allocate(bytes, kObjectAlignment, kDocument);
}

void* CObject::operator new(std::size_t bytes, std::align_val_t alignment) {
    return ObjectArena::Allocate(bytes, AlignmentOf(alignment), kDocument);
}

void* CObject::operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
    return ObjectArena::TryAllocate(bytes, kObjectAlignment, kDocument);
}

void* CObject::operator new(std::size_t bytes, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return ObjectArena::TryAllocate(bytes, AlignmentOf(alignment), kDocument);
}

void CObject::operator delete(void* p) noexcept {
    ObjectArena::Free(p);
}

void CObject::operator delete(void* p, std::align_val_t) noexcept {
    ObjectArena::Free(p);
}

void CObject::operator delete(void* p, const std::nothrow_t&) noexcept {
    ObjectArena::Free(p);
}

void CObject::operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    ObjectArena::Free(p);
}
