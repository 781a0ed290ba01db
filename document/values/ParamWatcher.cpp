/*
 * Turns a parameter's numbered notifications into calls on the watcher, through a relay that joins
 * the parameter's client list when one is set. Once the watched parameter has announced its end,
 * the watcher holds null and its destructor leaves that parameter alone.
 */
#include "document/values/ParamWatcher.h"

#include "document/values/generic_parameter.h"

void ParamWatcherHelper::OnNotify(Notifier* notifier, int32_t code, int32_t) {
    switch (code) {
        case notify_code::going_away:
            if (watcher_->GetParameter() != nullptr && notifier == watcher_->GetParameter()) {
                watcher_->SetParameter(nullptr);
                // SetParameter(nullptr) only forgets the pointer, so the relay has to leave the
                // notifier's list itself.
                notifier->RemoveClient(this);
            }
            break;
        case notify_code::value_changed:
            watcher_->OnParamValueChanged();
            break;
        case notify_code::enum_list_changed:
            watcher_->OnParamEnumListChanged();
            break;
        case notify_code::editable_changed:
            watcher_->OnParamEditableChanged();
            break;
        default:
            break;
    }
}

ParamWatcher::~ParamWatcher() {
    if (parameter_ != nullptr) parameter_->RemoveClient(&relay_);
}

void ParamWatcher::SetParameter(generic_parameter* parameter) {
    parameter_ = parameter;
    if (parameter_ != nullptr) {
        parameter_->AddClient(&relay_);
        OnParamValueChanged();
    }
}
