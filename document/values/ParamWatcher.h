#pragma once
// The mix-in of widgets that show one generic_parameter. Its embedded relay is the
// Notifiable client of the parameter and turns notification codes into calls.

#include <cstdint>

#include "document/values/Notifier.h"

class generic_parameter;
class ParamWatcher;

class ParamWatcherHelper : public Notifiable {
public:
    explicit ParamWatcherHelper(ParamWatcher* watcher) : watcher_(watcher) {}
    // 8 from the watched parameter: forget it and detach; 31, 37, 38: the matching
    // watcher call; anything else: nothing.
    void OnNotify(Notifier* notifier, int32_t code, int32_t data) override;

private:
    ParamWatcher* watcher_;
};

class ParamWatcher {
public:
    ParamWatcher() : relay_(this) {}
    ParamWatcher(const ParamWatcher&) = delete;
    ParamWatcher& operator=(const ParamWatcher&) = delete;

    // Show the parameter's value.
    virtual void OnParamValueChanged() = 0;
    // The enum list changed (list widgets rebuild their items).
    virtual void OnParamEnumListChanged() {}
    // The editable state changed (editable widgets read IsEditable).
    virtual void OnParamEditableChanged() {}
    // Leaves the watched parameter, then the relay detaches from anything left.
    virtual ~ParamWatcher();
    // Stores the parameter; when not null, joins it and shows its value. A previously
    // watched parameter is not left: widgets set their parameter once, or after the
    // previous one went away.
    virtual void SetParameter(generic_parameter* parameter);

    generic_parameter* GetParameter() const { return parameter_; }

private:
    generic_parameter* parameter_ = nullptr;  // not owned
    ParamWatcherHelper relay_;
};
