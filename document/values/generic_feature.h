#pragma once
// The two roles of the GUI value layer. A feature holds a value and the ordered list of
// controls that watch it; a control watches exactly one feature at a time. GUI thread only;
// every notification is a nested synchronous call.

#include <vector>

class generic_control;

class generic_feature {
public:
    generic_feature() = default;
    generic_feature(const generic_feature&) = delete;
    generic_feature& operator=(const generic_feature&) = delete;
    // Releases the listeners: each former listener ends bound to its dummy.
    virtual ~generic_feature();

    // Removes every occurrence of the control. Self-owning features (adapters, private
    // default variables) delete themselves here when the last listener goes.
    virtual void RemoveListener(generic_control* control);
    // OnFeatureValueChanged on every listener except `source` (null excludes nobody), in
    // order; listeners added during the walk are not told, removed ones not any more.
    virtual void NotifyListeners(generic_control* source);
    // Hook run after a set that changed the value.
    virtual void OnValueChanged() {}
    // OnFeatureMetaDataChanged, then OnFeatureValueChanged, on every listener.
    virtual void RefreshListeners();

    // Appends without looking for duplicates; a control attached twice is told twice.
    void AddListener(generic_control* control) { listeners_.push_back(control); }
    bool HasListeners() const { return !listeners_.empty(); }
    // While listeners remain: unlink the first, then call its LetGo. Nobody is deleted.
    void ReleaseListeners();

protected:
    // Removes the control without any further reaction (the plain part of RemoveListener).
    void UnlinkListener(generic_control* control);

    bool IsListening(const generic_control* control) const;

    // Not owned. Notifications walk a copy and call only listeners still in the live list, so
    // a listener that adds or removes listeners (a module that rebuilds its plugs) from inside
    // a notification makes the walk neither skip anybody nor reach a removed control.
    std::vector<generic_control*> listeners_;
};

class generic_variable : public generic_feature {};

class generic_control {
public:
    generic_control() = default;
    generic_control(const generic_control&) = delete;
    generic_control& operator=(const generic_control&) = delete;
    // Classes that answer GetFeature call Disconnect in their own destructor, while their
    // override is still in place.
    virtual ~generic_control();

    // The base appends the control to the feature's listeners and answers true.
    virtual bool Attach(generic_feature* feature);
    // The watched feature is going away: forget it without touching any list.
    virtual void LetGo() {}
    virtual void OnFeatureValueChanged() {}
    virtual void OnFeatureMetaDataChanged() {}
    // The watched feature (the dummy when unbound; null in this base).
    virtual generic_feature* GetFeature() const { return nullptr; }
    virtual bool IsBound() const { return false; }

    // Leaves the watched feature's list and forgets the feature (LetGo).
    void Disconnect();
};
