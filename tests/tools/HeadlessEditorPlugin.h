// A project description as a plug-in in the test's own process: the real plug-in code
// (TlVst, its editor) with the host's window on a headless screen. Header only, beside the tools
// tests: it uses the shell and the project tool, which the engine-only support library may not
// include.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/MessageBox.h"
#include "platform/Resources.h"
#include "platform/vst2/AEffect.h"
#include "platform/vst2/ERect.h"
#include "platform/window/HeadlessScreen.h"
#include "platform/window/HostWindow.h"
#include "platform/window/WindowTypes.h"
#include "registry/ModuleFactory.h"
#include "shell/CTessaLoomAppBase.h"
#include "shell/ContainerProjectModel.h"
#include "shell/PluginInstanceList.h"
#include "shell/TlVst.h"
#include "shell/tl_vst_editor.h"
#include "tools/tessaloom-project/DescriptionFile.h"

namespace tl_test {

// `ScreenType`: the headless screen, or a test's own kind of it.
template <class ScreenType = platform::window::HeadlessScreen>
class BasicHeadlessEditorPlugin {
public:
    ScreenType screen;
    platform::window::Window window;  // the host's window the editor opens in
    AEffect* effect = nullptr;

    // `description_path` names the description (relative file names in it are found beside
    // it); `json` is its text. The plug-in believes it is the file `plugin_path`.
    BasicHeadlessEditorPlugin(const std::u16string& plugin_path, const std::string& description_path,
                         const std::string& json, RECT host_window) {
        // A fresh plug-in in a fresh host, whatever ran before it in this process: no message
        // boxes recorded, and none raised by earlier tests' documents (with no instance
        // working) waiting to show in the next editor, which would be this one's.
        platform::clear_message_boxes();
        CTessaLoomAppBase::DropUnclaimedNotices();
        platform::set_message_box_echo(false);
        PluginInstanceList::SetTimerEnabled(false);
        InstallContainerProjectReader();
        CTessaLoomAppBase::SetDllPathForTests(plugin_path);
        DescriptionFile description(description_path, json, ModuleFactory::Instance());
        platform::install_test_resources({{"TL1", 165, description.Compile(true)}});
        effect = TlVst::CreateEffect(&HostCallback);
        window.CreateTopLevel(screen, host_window, platform::window::WS_VISIBLE);
        platform::window::SetHostWindowResolver(
            {[](void* handle) { return static_cast<platform::window::Window*>(handle); }, nullptr,
             [](platform::window::Window* w) { w->GetScreen()->Turn(); }});
    }
    ~BasicHeadlessEditorPlugin() {
        if (effect != nullptr) effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
        platform::window::SetHostWindowResolver({});
        platform::clear_test_resources();
        platform::set_message_box_echo(true);
    }
    BasicHeadlessEditorPlugin(const BasicHeadlessEditorPlugin&) = delete;
    BasicHeadlessEditorPlugin& operator=(const BasicHeadlessEditorPlugin&) = delete;

    intptr_t Call(int32_t op, intptr_t value = 0, void* ptr = nullptr) {
        return effect->dispatcher(effect, op, 0, value, ptr, 0.0f);
    }
    tl_vst_editor* Editor() {
        return static_cast<tl_vst_editor*>(AudioEffectX::fromAeffect(effect)->getEditor());
    }
    // The editor's size as the host asks for it.
    SIZE Size() {
        ERect* r = nullptr;
        Call(effEditGetRect, 0, &r);
        return r != nullptr ? SIZE{r->right - r->left, r->bottom - r->top} : SIZE{};
    }

    // The host-callback opcodes the plug-in has called, in order (every instance's).
    static std::vector<int32_t> HostCalls() {
        std::lock_guard<std::mutex> lock(calls_mutex());
        return calls();
    }
    static void ClearHostCalls() {
        std::lock_guard<std::mutex> lock(calls_mutex());
        calls().clear();
    }

private:
    static std::mutex& calls_mutex() {
        static std::mutex m;
        return m;
    }
    static std::vector<int32_t>& calls() {
        static std::vector<int32_t> c;
        return c;
    }
    static intptr_t HostCallback(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
        {
            std::lock_guard<std::mutex> lock(calls_mutex());
            calls().push_back(opcode);
        }
        return opcode == audioMasterVersion ? 2400 : 0;
    }
};

using HeadlessEditorPlugin = BasicHeadlessEditorPlugin<>;

}  // namespace tl_test
