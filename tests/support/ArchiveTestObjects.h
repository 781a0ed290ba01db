#pragma once
// Small serialisable classes that exercise the archive's object graphs: nodes that own child
// lists, hold a non-owning link, texts, a rectangle and a string array; a derived class; a
// versionable class; and an unrelated class for class checks. Used by the archive tests and
// by the archive fuzz target (header-only so that the fuzz target needs no test library).

#include <cstdint>
#include <string>
#include <vector>

#include "platform/archive/CArchive.h"

struct ArchiveTestRect {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const ArchiveTestRect&) const = default;
};

// Record: int32 value, text name, rectangle, owned child list, link (any class), string array.
class ArchiveTestNode : public CObject {
public:
    static CObject* Create() { return new ArchiveTestNode; }
    static inline const CRuntimeClass classInfo{"ArchiveTestNode", &CObject::classInfo, 1, false, &Create};
    const CRuntimeClass* GetRuntimeClass() const override { return &classInfo; }

    // Nodes alive in this thread, so that tests can see that failed loads release everything.
    static inline thread_local int live_count = 0;
    ArchiveTestNode() { ++live_count; }
    ~ArchiveTestNode() override {
        --live_count;
        for (CObject* child : children) delete child;
    }

    void Serialize(CArchive& ar) override {
        if (ar.IsStoring()) {
            ar << value << name;
            ar.WriteRect(rect);
            std::vector<const CObject*> list(children.begin(), children.end());
            ar.WriteObjectList(list);
            ar.WriteObject(link);
            ar.WriteStringArray(tags);
        } else {
            ar >> value >> name;
            ar.ReadRect(rect);
            ar.ReadObjectList(children, &ArchiveTestNode::classInfo, true);
            link = ar.ReadObject(nullptr);
            ar.ReadStringArray(tags);
        }
    }

    std::int32_t value = 0;
    std::u16string name;
    ArchiveTestRect rect;
    std::vector<CObject*> children;  // owned
    CObject* link = nullptr;         // not owned
    std::vector<std::u16string> tags;
};

// Declared base ArchiveTestNode, schema 3; adds a double after the node's record.
class ArchiveTestLeaf : public ArchiveTestNode {
public:
    static CObject* Create() { return new ArchiveTestLeaf; }
    static inline const CRuntimeClass classInfo{"ArchiveTestLeaf", &ArchiveTestNode::classInfo, 3, false,
                                                &Create};
    const CRuntimeClass* GetRuntimeClass() const override { return &classInfo; }

    void Serialize(CArchive& ar) override {
        ArchiveTestNode::Serialize(ar);
        if (ar.IsStoring()) {
            ar << weight;
        } else {
            ar >> weight;
        }
    }

    double weight = 0;
};

// Versionable, schema 5: remembers the schema it was read with; schema 4 and later carry an
// int32 after the text.
class ArchiveTestVersioned : public CObject {
public:
    static CObject* Create() { return new ArchiveTestVersioned; }
    static inline const CRuntimeClass classInfo{"ArchiveTestVersioned", &CObject::classInfo, 5, true,
                                                &Create};
    const CRuntimeClass* GetRuntimeClass() const override { return &classInfo; }

    void Serialize(CArchive& ar) override {
        if (ar.IsStoring()) {
            ar << text << extra;
        } else {
            loaded_schema = ar.GetObjectSchema();
            ar >> text;
            if (loaded_schema >= 4) ar >> extra;
        }
    }

    std::u16string text;
    std::int32_t extra = 0;
    std::uint32_t loaded_schema = 0;
};

// Unrelated to the nodes; owns one optional node.
class ArchiveTestOther : public CObject {
public:
    static CObject* Create() { return new ArchiveTestOther; }
    static inline const CRuntimeClass classInfo{"ArchiveTestOther", &CObject::classInfo, 1, false, &Create};
    const CRuntimeClass* GetRuntimeClass() const override { return &classInfo; }
    ~ArchiveTestOther() override { delete node; }

    void Serialize(CArchive& ar) override {
        if (ar.IsStoring()) {
            ar.WriteObject(node);
        } else {
            node = ar.ReadOwnedObject<ArchiveTestNode>();
        }
    }

    ArchiveTestNode* node = nullptr;
};

// Abstract: registered, but the archive cannot create it.
class ArchiveTestAbstract : public CObject {
public:
    static inline const CRuntimeClass classInfo{"ArchiveTestAbstract", &CObject::classInfo, 1, false,
                                                nullptr};
};

inline void RegisterArchiveTestClasses(CClassRegistry& registry) {
    registry.Register({&ArchiveTestNode::classInfo, &ArchiveTestLeaf::classInfo,
                       &ArchiveTestVersioned::classInfo, &ArchiveTestOther::classInfo,
                       &ArchiveTestAbstract::classInfo});
}
