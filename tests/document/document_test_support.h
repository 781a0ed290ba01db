#pragma once
// Small stand-ins for the module, container and document around plugs and lines.

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <vector>

#include "document/CDocOb.h"
#include "document/CLine2.h"
#include "document/CPlug4.h"
#include "document/CPlugIO4.h"
#include "document/IDocument.h"
#include "document/PinDescriptionEnd.h"
#include "document/PlugOwner.h"
#include "engine/HandleRegistry.h"
#include "registry/InterfaceObject.h"

struct FakeDocument : IDocument {
    void SetModifiedFlag(bool) override { ++modified; }
    HandleRegistry& GetHandleRegistry() override { return handles; }
    bool IsLoaded() const override { return loaded; }
    void OpenView(int32_t kind, CDocOb*, const std::u16string& t, int32_t) override {
        view_kind_opened = kind;
        title = t;
    }
    void UpdateAllViews(const void*, int32_t hint, const void*) override { hints.push_back(hint); }
    int modified = 0;
    bool loaded = true;
    HandleRegistry handles{1u};
    int32_t view_kind_opened = 0;
    std::u16string title;
    std::vector<int32_t> hints;
};

// Records every code its notifier sends.
struct CodeRecorder : Notifiable {
    void OnNotify(Notifier* n, int32_t code, int32_t) override {
        codes.push_back(code);
        if (code == doc_notify::going_away) n->RemoveClient(this);
    }
    std::vector<int32_t> codes;
    int Count(int32_t code) const { return static_cast<int>(std::count(codes.begin(), codes.end(), code)); }
};

// A container with a document: the root of the objects under test.
struct FakeContainer : CDocOb {
    IDocument* GetDocument() override { return document; }
    void RemoveChild(CDocOb* child) override {
        removed.push_back(child);
        child->DrainClients(doc_notify::going_away);
    }
    IDocument* document = nullptr;
    std::vector<CDocOb*> removed;
};

// A module that holds plugs made on shared descriptions.
struct FakeModule : CDocOb, PlugOwner {
    ~FakeModule() override {
        for (IPlug* p : plugs) delete p;
    }
    CDocOb& GetOwnerObject() override { return *this; }
    const std::vector<IPlug*>& GetPlugs() override { return plugs; }
    IPlug* CreatePlug(IPlugDescriptionDecorator& end) override {
        const InterfaceObject* d = end.GetPinDescription();
        if (d && d->HasFlag(pin_flags::containerIo)) return new CPlugIO4(this, new PinDescriptionEnd(d));
        return new CPlug4(this, new PinDescriptionEnd(d));
    }
    void AddPlugAndNotifyParent(IPlug* plug) override {
        plugs.push_back(plug);
        NotifyParentChanged();
    }
    void RemovePlug(IPlug* plug) override {
        plug->OnRemovedFromModule();
        plugs.erase(std::find(plugs.begin(), plugs.end(), plug));
        delete plug;
    }
    void OnPlugEvent(IPlug* plug, IPlug*, int32_t code) override { events.push_back({plug, code}); }
    PlugOwner* GetOtherSideOfBoundary() override { return other_side; }

    // Adds a plug on a copy of `d` and answers it. The module keeps the copy, so its plugs
    // never outlive their description, whatever order a test declares modules and pins in
    // (a plug that still has lines reads its description while it is deleted).
    CPlug4* Add(const InterfaceObject& d) {
        const InterfaceObject& kept = descriptions.emplace_back(d);
        IPlugDescriptionDecorator* end = new PinDescriptionEnd(&kept);
        CPlug4* p = kept.HasFlag(pin_flags::containerIo) ? new CPlugIO4(this, end) : new CPlug4(this, end);
        plugs.push_back(p);
        return p;
    }

    std::deque<InterfaceObject> descriptions;  // stable addresses; outlive `plugs`
    std::vector<IPlug*> plugs;
    std::vector<std::pair<IPlug*, int32_t>> events;
    PlugOwner* other_side = nullptr;
};

inline InterfaceObject Pin(const char16_t* name, int32_t direction, int32_t datatype, uint32_t flags = 0,
                           const char16_t* def = u"", const char16_t* metadata = u"") {
    return InterfaceObject(nullptr, 0, name, direction, datatype, def, metadata, flags, u"", nullptr);
}

// A fixture that owns the lines its tests join. They are deleted at TearDown, while the
// derived fixture's modules (and so the plugs the lines join) still exist.
struct JoinedLinesFixture : ::testing::Test {
    void TearDown() override {
        for (CLine2* l : lines) delete l;
    }
    CLine2* Join(IPlug* x, IPlug* y) {
        lines.push_back(new CLine2(x, y));
        return lines.back();
    }
    std::vector<CLine2*> lines;
};
