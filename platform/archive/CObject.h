#pragma once
// The root of every object that an archive can create: the run-time class record
// (CRuntimeClass), the base class CObject, and the registry that maps archived class names
// to run-time classes.
//
// A serialisable class declares itself with TL_DECLARE_SERIAL in its class body and defines
// its record with TL_IMPLEMENT_SERIAL in its .cpp (or writes the three members by hand when
// its factory needs arguments). Registration is explicit: start-up code calls
// CClassRegistry::Register with the list of classes (static libraries drop object files that
// nobody references, so nothing may rely on static constructors).

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "platform/ArenaAllocated.h"

class CArchive;
class CObject;

struct CRuntimeClass {
    const char* m_lpszClassName;        // the name stored in archives, single-byte characters
    const CRuntimeClass* m_pBaseClass;  // the declared base; null only for CObject
    std::uint16_t m_wSchema;            // the registered schema number
    bool m_bVersionable;                // true: any stored schema is accepted
    CObject* (*m_pfnCreateObject)();    // the archive's factory; null for abstract classes

    // True when this class is `base` or has it among its declared bases.
    bool IsDerivedFrom(const CRuntimeClass* base) const;
    // A new object made by the factory (owned by the caller), or null when there is none.
    CObject* CreateObject() const { return m_pfnCreateObject ? m_pfnCreateObject() : nullptr; }
};

// Objects made while a document loads are carved from the load's arena (see ObjectArena): a
// project of thousands of modules makes a hundred thousand of them at once. Any other time they
// come from the heap.
class CObject : public ArenaAllocated<ObjectArena::Use::document, alignof(std::max_align_t)> {
public:
    static const CRuntimeClass classInfo;

    virtual ~CObject() = default;
    virtual const CRuntimeClass* GetRuntimeClass() const { return &classInfo; }
    // Reads (or, for classes that can store, writes) the object's record. CObject's record is empty.
    virtual void Serialize(CArchive& ar);

    bool IsKindOf(const CRuntimeClass* cls) const { return GetRuntimeClass()->IsDerivedFrom(cls); }

protected:
    CObject() = default;
    CObject(const CObject&) = default;
    CObject& operator=(const CObject&) = default;
};

#define TL_RUNTIME_CLASS(T) (&T::classInfo)

// In the class body: the run-time class record, the factory and the override.
#define TL_DECLARE_SERIAL(T)              \
public:                                   \
    static const CRuntimeClass classInfo; \
    static CObject* CreateObject();       \
    const CRuntimeClass* GetRuntimeClass() const override;

// A class that is never created by an archive (abstract, or a declared base only).
#define TL_DECLARE_DYNAMIC(T)             \
public:                                   \
    static const CRuntimeClass classInfo; \
    const CRuntimeClass* GetRuntimeClass() const override;

// In one .cpp: `DeclaredBase` is the base recorded for the archive's class checks, which
// need not be the C++ base. The factory uses T's default constructor.
#define TL_IMPLEMENT_SERIAL(T, DeclaredBase, schema, versionable)                                          \
    const CRuntimeClass T::classInfo{#T, &DeclaredBase::classInfo, schema, versionable, &T::CreateObject}; \
    CObject* T::CreateObject() {                                                                           \
        return new T;                                                                                      \
    }                                                                                                      \
    const CRuntimeClass* T::GetRuntimeClass() const {                                                      \
        return &T::classInfo;                                                                              \
    }

#define TL_IMPLEMENT_DYNAMIC(T, DeclaredBase)                                          \
    const CRuntimeClass T::classInfo{#T, &DeclaredBase::classInfo, 1, false, nullptr}; \
    const CRuntimeClass* T::GetRuntimeClass() const {                                  \
        return &T::classInfo;                                                          \
    }

// Archived class name -> run-time class. Registration happens at start-up (every plug-in
// instance may register the same list again: registering the same record twice is a no-op);
// lookups come from loads on any thread, so the map is guarded by a reader-writer lock.
class CClassRegistry {
public:
    // The process-wide registry that loads use unless they are given another one.
    static CClassRegistry& Global();

    // Enters each class under its name. A different record under a name already taken
    // throws std::logic_error: two classes may not share an archived name.
    void Register(const CRuntimeClass* cls);
    void Register(std::initializer_list<const CRuntimeClass*> classes);

    // The class registered under `name` (exact, case-sensitive), or null.
    const CRuntimeClass* Find(std::string_view name) const;

private:
    mutable std::shared_mutex mutex_;
    std::map<std::string, const CRuntimeClass*, std::less<>> classes_;
};
