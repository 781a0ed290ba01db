#pragma once
// module_parameter_watch: lets a module's document object hear of every change of one of its
// patch parameters' values, whoever made it: a state chunk the host loads, a program change,
// the host's automation, a patch-memory module or the module's own writes. It joins the
// patch manager's GUI clients while it is watching and leaves them when it is destroyed or
// told to stop (the manager outlives the modules of its container: a container deletes its
// children before its manager).
//
// GUI thread only.

#include <cstdint>
#include <functional>

#include "document/values/IGuiHost.h"

class CPatchManager;

class module_parameter_watch : public IPluginGui {
public:
    // Called with the handle of the parameter whose value changed.
    using callback = std::function<void(int32_t handle)>;

    module_parameter_watch() = default;
    ~module_parameter_watch() override { Stop(); }
    module_parameter_watch(const module_parameter_watch&) = delete;
    module_parameter_watch& operator=(const module_parameter_watch&) = delete;

    // Starts watching the manager's parameters (again); a null manager stops the watch.
    void Watch(CPatchManager* manager, callback on_value);
    void Stop();
    CPatchManager* Manager() const { return manager_; }

    int32_t OnParameterChanged(int32_t handle, int32_t field, int32_t voice, const void* block,
                               int32_t size) override;

private:
    CPatchManager* manager_ = nullptr;  // not owned
    callback on_value_;
};
