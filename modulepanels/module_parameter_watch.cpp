/*
 * Joins a patch manager as a GUI client and passes on value changes as bare handles, so the
 * callback has to fetch the new value itself.
 */
#include "modulepanels/module_parameter_watch.h"

#include "params/CPatchManager.h"
#include "registry/InterfaceObject.h"

// Watching the same manager again only replaces the callback; the client is not added twice.
void module_parameter_watch::Watch(CPatchManager* manager, callback on_value) {
    if (manager != manager_) {
        Stop();
        if (manager != nullptr) manager->AddGuiClient(this);
        manager_ = manager;
    }
    on_value_ = std::move(on_value);
}

void module_parameter_watch::Stop() {
    if (manager_ != nullptr) manager_->RemoveGuiClient(this);
    manager_ = nullptr;
}

int32_t module_parameter_watch::OnParameterChanged(int32_t handle, int32_t field, int32_t voice, const void*,
                                                   int32_t) {
    // Voice 0 holds the value every panel shows.
    if (field == FT_VALUE && voice == 0 && on_value_) on_value_(handle);
    return 0;
}
