#include "document/IPlug.h"

#include <algorithm>
#include <typeinfo>
#include <unordered_set>

#include "document/CLine2.h"
#include "document/CPlug2.h"
#include "document/CPlug4.h"
#include "document/CPlugIO4.h"
#include "document/it_plug_destinations.h"
#include "platform/archive/CArchive.h"

thread_local int plug_walk_guard::depth_ = 0;
thread_local plug_watch* plug_watch::head_ = nullptr;

IPlug::~IPlug() {
    plug_watch::Forget(this);
}

plug_watch::plug_watch(IPlug* plug) : plug_(plug), next_(head_) {
    head_ = this;
}

plug_watch::~plug_watch() {
    // Watches end in the reverse order of their making (they live on the stack).
    head_ = next_;
}

void plug_watch::Forget(const IPlug* dying) {
    for (plug_watch* w = head_; w != nullptr; w = w->next_)
        if (w->plug_ == dying) w->plug_ = nullptr;
}
thread_local std::set<plug_walk_visits::key>* plug_walk_visits::visited_ = nullptr;

plug_walk_visits::plug_walk_visits(const IPlug* plug, const IPlug* origin, int32_t code, int32_t direction) {
    if (visited_ == nullptr) {
        visited_ = &own_;
        owner_ = true;
    }
    first_ = visited_->insert(key{plug, origin, code, direction}).second;
}

plug_walk_visits::~plug_walk_visits() {
    if (owner_) visited_ = nullptr;
}

IPlug* AsPlug(CObject* object) {
    if (auto* p = dynamic_cast<CPlug4*>(object)) return p;
    if (auto* p = dynamic_cast<CPlug2*>(object)) return p;
    return nullptr;
}

CPlug4* AsPlug4(IPlug* plug) {
    if (plug == nullptr) return nullptr;
    if (typeid(*plug) == typeid(CPlug4)) return static_cast<CPlug4*>(plug);
    return dynamic_cast<CPlug4*>(plug);
}

void ReadPlugList(CArchive& ar, std::vector<IPlug*>& out) {
    std::vector<CObject*> objects;
    ar.ReadObjectList(objects, nullptr, true);
    std::vector<IPlug*> plugs;
    plugs.reserve(objects.size());
    for (CObject* object : objects) {
        IPlug* plug = AsPlug(object);
        if (!plug) {
            // The list owns what it read: free it all before refusing the project.
            for (CObject* o : objects) delete o;
            throw DocumentFormatError("a module's plug list holds an object that is not a plug");
        }
        plugs.push_back(plug);
    }
    out.insert(out.end(), plugs.begin(), plugs.end());
}

std::vector<IPlug*> PlugDestinations(IPlug* plug) {
    // A plug may feed thousands of inputs (a container input line fanned out to every voice
    // module): the plugs already taken are looked up in a hash set, not in the list, so the
    // walk stays linear in the lines.
    std::vector<IPlug*> reached;
    std::unordered_set<IPlug*> taken;
    it_plug_destinations it(plug);
    for (it.First(); !it.IsDone(); it.Next()) {
        IPlug* p = it.CurrentItem();
        if (taken.insert(p).second) reached.push_back(p);
    }
    return reached;
}
