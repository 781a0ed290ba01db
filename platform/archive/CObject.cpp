/*
 * Answers run-time class questions and maps archived names to class records. Records are compared
 * by address, both along the base chain and in the registry, so a class must have exactly one
 * record. Registration holds the lock alone, while lookups share it.
 */
#include "platform/archive/CObject.h"

#include <mutex>
#include <stdexcept>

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
    // try_emplace leaves a taken entry as it is, so the first record stays registered when this
    // throws.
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
