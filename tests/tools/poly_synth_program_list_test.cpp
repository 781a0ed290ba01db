// The poly synth's program list, the plug-in in this process with its editor on a headless
// screen: the list its "TL Patch Automator" hands the "ListEntry3" names the programs the
// plug-in offers the host, no more.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "modulepanels/ui_list_entry3.h"
#include "panel/CMyView.h"
#include "panel/it_visual_ob.h"
#include "platform/MessageBox.h"
#include "platform/Resources.h"
#include "platform/Text.h"
#include "platform/vst2/AEffect.h"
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

#if defined(TL_EXAMPLES_DIR)

namespace {

// Stands in for the host: it reports VST 2.4 (2400) when asked for the version and answers 0 to
// every other opcode.
intptr_t HostCallback(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    return opcode == audioMasterVersion ? 2400 : 0;
}

// Searches depth first, testing a view before its children, and returns the first match, or null
// when the whole subtree has none. Each level owns the iterator it asked for and frees it on
// return.
ui_list_entry3* FindListEntry(CVisualOb& v) {
    if (auto* entry = dynamic_cast<ui_list_entry3*>(&v)) return entry;
    std::unique_ptr<it_visual_ob> it(v.NewChildIterator());
    for (it->First(); !it->IsDone(); it->Next())
        if (ui_list_entry3* found = FindListEntry(*it->Current())) return found;
    return nullptr;
}

std::vector<std::string> Items(const std::u16string& list) {
    std::vector<std::string> items;
    std::string item;
    // Splitting the UTF-8 bytes at ',' is sound because that byte never occurs inside a multi-byte
    // character.
    for (char c : platform::utf16_to_utf8(list)) {
        if (c == ',') {
            items.push_back(item);
            item.clear();
        } else {
            item += c;
        }
    }
    // An empty piece between two commas is kept, but one after the last comma is dropped: "a,,b,"
    // gives "a", "", "b".
    if (!item.empty()) items.push_back(item);
    return items;
}

TEST(PolySynthProgramList, OffersTheProgramsTheHostSees) {
    platform::set_message_box_echo(false);
    PluginInstanceList::SetTimerEnabled(false);
    InstallContainerProjectReader();
    CTessaLoomAppBase::SetDllPathForTests(u"/tmp/tl-poly-synth-programs/PolySynth.so");
    const std::string path = std::string(TL_EXAMPLES_DIR) + "/poly-synth.json";
    std::ifstream in(path);
    const std::string json((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    DescriptionFile description(path, json, ModuleFactory::Instance());
    // The project is compiled in memory and installed as a resource before the effect is created,
    // so this test needs no bundled plug-in file.
    platform::install_test_resources({{"TL1", 165, description.Compile(true)}});
    platform::window::HeadlessScreen screen;
    platform::window::Window window;
    window.CreateTopLevel(screen, RECT{0, 0, 640, 480}, platform::window::WS_VISIBLE);
    // The window handed to effEditOpen below is a plain Window pointer passed as void*, so the
    // first function only casts it back; the pointer must be exactly of that type.
    platform::window::SetHostWindowResolver(
        {[](void* handle) { return static_cast<platform::window::Window*>(handle); }, nullptr,
         [](platform::window::Window* w) { w->GetScreen()->Turn(); }});
    AEffect* effect = TlVst::CreateEffect(&HostCallback);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->numPrograms, 3);
    effect->dispatcher(effect, effEditOpen, 0, 0, &window, 0.0f);
    effect->dispatcher(effect, effEditIdle, 0, 0, nullptr, 0.0f);

    auto* editor = static_cast<tl_vst_editor*>(AudioEffectX::fromAeffect(effect)->getEditor());
    ui_list_entry3* entry = FindListEntry(editor->View());
    ASSERT_NE(entry, nullptr);
    // Comparing the whole vector fails on an extra, missing or reordered entry, not just on a
    // wrong name.
    EXPECT_EQ(Items(entry->ItemList().GetValue()),
              (std::vector<std::string>{"1:Bright", "2:Soft", "3:Pluck"}));

    // The editor closes before its effect, and both go while the window and screen still exist;
    // editor and entry must not be used from here on. The resolver and resources are process-wide,
    // so they are cleared last.
    effect->dispatcher(effect, effEditClose, 0, 0, nullptr, 0.0f);
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
    platform::window::SetHostWindowResolver({});
    platform::clear_test_resources();
    platform::set_message_box_echo(true);
}

}  // namespace

#endif
