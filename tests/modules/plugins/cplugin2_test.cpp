// The document side of SDK2 module plug-ins (CPlugin2) with the SDK2 test module file: the GUI
// side attached and detached, the GUI host callback's answers, messages from the audio side,
// idle calls, and the archive record.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "document/IPlug.h"
#include "platform/conversion.h"
#include "modulepanels/CPlugin.h"
#include "modules/plugins/Module_Info_Plugin.h"
#include "platform/Text.h"
#include "platform/archive/CArchive.h"
#include "registry/ModuleFactory.h"
#include "tests/modules/plugins/module_plugin_files.h"

namespace {

using tl_test::ModulePluginLog;

// The test module file scanned into a registry of its own, with the document factory that
// attaches GUI sides connected as the plug-in does at start-up.
struct Sdk2Document {
    ModulePluginLog log{"sdk2_make_module"};
    std::unique_ptr<ModuleFactory> registry = [] {
        Module_Info_Plugin::Sdk2DocumentFactory = &CPlugin2::Factory;
        auto r = std::make_unique<ModuleFactory>();
        r->SetPluginTypeMaker(&Module_Info_Plugin::MakeType);
        r->ScanPluginFile(u"", u"offset.tlp", platform::utf8_to_utf16(tl_test::ModulePluginPath("sdk2_make_module")));
        return r;
    }();
    Module_Info* type = registry->FindModule(u"TLTest Offset");
    std::unique_ptr<CPlugin2> module;

    Sdk2Document() {
        if (type == nullptr) return;
        module.reset(dynamic_cast<CPlugin2*>(type->CreateDocumentObject()));
        if (module) module->AttachToDocument(false);
    }
    std::vector<std::string> Lines(const std::string& prefix) { return log.LinesStartingWith(prefix); }
};

std::vector<uint8_t> SdkPayload(int32_t message_id, int32_t size, const std::string& bytes) {
    std::vector<uint8_t> payload(8 + bytes.size());
    std::memcpy(payload.data(), &message_id, 4);
    std::memcpy(payload.data() + 4, &size, 4);
    std::copy(bytes.begin(), bytes.end(), payload.begin() + 8);
    return payload;
}

TEST(Sdk2DocumentSide, TypesOfMakeModuleFilesMakeCPlugin2WhichAttachesTheGuiSide) {
    Sdk2Document d;
    ASSERT_NE(d.type, nullptr);
    ASSERT_NE(d.module, nullptr);
    EXPECT_TRUE(d.module->HasGui());
    EXPECT_EQ(d.module->GetPluginId(), u"TLTest Offset");
    EXPECT_EQ(d.Lines("gui attach"), std::vector<std::string>{"gui attach 0"});
    d.module.reset();
    EXPECT_EQ(d.Lines("gui detach"), std::vector<std::string>{"gui detach"});
}

TEST(Sdk2DocumentSide, GuiHostCallbackAnswersPlugsValuesTextsAndTheFilePath) {
    Sdk2Document d;
    ASSERT_NE(d.module, nullptr);
    // Five plugs; the float plug "Level" as text and as a float; an index outside the plugs
    // answers 1 for opcode 14.
    EXPECT_EQ(d.Lines("gui plugs"),
              std::vector<std::string>{"gui plugs=5 handle=1 generation=2 level='0.25' value 0 0.25 outside=1"});
    // Opcode 7 answers the same buffer each time, holding the last text asked for.
    EXPECT_EQ(d.Lines("gui same buffer"), std::vector<std::string>{"gui same buffer=1 ''"});
    // A narrow text in code page 1252 and a float value set by the plug-in become the plugs'
    // value texts.
    EXPECT_EQ(d.Lines("gui label"), std::vector<std::string>{"gui label='caf\xe9' gain='0.75'"});
    EXPECT_EQ(d.module->GetPlug(3)->GetValueText(), u"caf\u00e9");
    EXPECT_EQ(d.module->GetPlug(2)->GetValueText(), u"0.75");
    // Each value change was passed back to the GUI side with its plug's index.
    EXPECT_EQ(d.Lines("gui 7 "), (std::vector<std::string>{"gui 7 3", "gui 7 2"}));
    EXPECT_EQ(d.module->GetDefaultWidth(), 40);
    EXPECT_EQ(d.module->GetDefaultHeight(), 30);
    // The file path cut to the 4 characters of the buffer: three and the NUL, nothing beyond.
    const std::string path = tl_test::ModulePluginPath("sdk2_make_module");
    EXPECT_EQ(d.Lines("gui path"), std::vector<std::string>{"gui path=" + path.substr(0, 3) + " nul=1 untouched=1"});
}

TEST(Sdk2DocumentSide, SdkMessagesFromTheAudioSideReachTheGuiSideOnlyWhenWellFormed) {
    Sdk2Document d;
    ASSERT_NE(d.module, nullptr);
    d.log.Clear();
    const int32_t sdk = MakeFourCC("sdk");
    d.module->OnMessage(sdk, SdkPayload(5, 3, "abc"));
    d.module->OnMessage(sdk, SdkPayload(6, 0, ""));
    d.module->OnMessage(sdk, SdkPayload(7, 100, "short"));  // claims more bytes than it carries
    d.module->OnMessage(sdk, SdkPayload(8, -1, ""));
    d.module->OnMessage(sdk, std::vector<uint8_t>(5, 0));  // no room for id and size
    EXPECT_EQ(d.Lines("gui message"), (std::vector<std::string>{"gui message 5 3 'abc'", "gui message 6 0 ''"}));
    // Idle calls go to the GUI side, whose answer 0 ends them.
    EXPECT_FALSE(d.module->OnIdle());
    EXPECT_EQ(d.Lines("gui idle").size(), 1u);
}

TEST(Sdk2DocumentSide, GuiHostCallbackAddsAndRemovesPlugs) {
    Sdk2Document d;
    ASSERT_NE(d.module, nullptr);
    tl_sdk2_gui_descriptor descriptor{};
    descriptor.host_object = d.module.get();
    const auto call = [&](int32_t opcode, intptr_t index, intptr_t value, void* ptr) {
        return CPlugin2::GuiHostCallback(&descriptor, opcode, index, value, ptr, 0.0f);
    };
    // A run-time plug takes the next pin id; direction code 1 is an input, any other an output.
    call(tl_sdk2_guihost_add_plug, 6, 1, const_cast<char*>("Extra In"));
    call(tl_sdk2_guihost_add_plug, 6, 0, const_cast<char*>("Extra Out"));
    ASSERT_EQ(d.module->PlugCount(), 7);
    IPlug* in = d.module->FindPlugByName(u"Extra In");
    IPlug* out = d.module->FindPlugByName(u"Extra Out");
    ASSERT_NE(in, nullptr);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(in->GetPinId(), 5);
    EXPECT_EQ(in->GetDirection(), 0);
    EXPECT_EQ(out->GetPinId(), 6);
    EXPECT_EQ(out->GetDirection(), 1);
    EXPECT_EQ(call(tl_sdk2_guihost_plug_count, 0, 0, nullptr), 7);
    int32_t in_index = 0;
    while (d.module->GetPlug(in_index) != in) ++in_index;
    call(tl_sdk2_guihost_remove_plug, in_index, 0, nullptr);
    EXPECT_EQ(d.module->PlugCount(), 6);
    EXPECT_EQ(d.module->FindPlugByName(u"Extra In"), nullptr);
    EXPECT_EQ(d.module->FindPlugByName(u"Extra Out"), out);
    // Indexes outside the plugs change nothing.
    call(tl_sdk2_guihost_remove_plug, 40, 0, nullptr);
    call(tl_sdk2_guihost_set_text, -1, 0, const_cast<char*>("x"));
    EXPECT_EQ(d.module->PlugCount(), 6);
    // The list text: its length plus one for a buffer size of 0.
    EXPECT_EQ(call(tl_sdk2_guihost_get_list, 1, 0, nullptr),
              static_cast<intptr_t>(d.module->GetPlug(1)->GetListText().size()) + 1);
}

TEST(Sdk2DocumentSide, RecordCarriesThePanelRectangleAndOldRecordsTheId) {
    for (int32_t v : {110000, 115800}) {
        SCOPED_TRACE(v);
        CArchive out;
        out.SetFileVersion(v);
        WriteCPlugin2Record(out, v, CUGRecordFields{}, u"No Such Plugin", DocRect{1, 2, 30, 40});
        const std::vector<uint8_t> bytes = out.TakeStoredBytes();
        CClassRegistry classes;
        classes.Register({TL_RUNTIME_CLASS(CPlugin2)});
        CArchive in(bytes.data(), bytes.size(), classes);
        in.SetFileVersion(v);
        std::unique_ptr<CObject> read(in.ReadObject(TL_RUNTIME_CLASS(CPlugin2)));
        EXPECT_TRUE(in.IsAtEnd());
        auto* module = dynamic_cast<CPlugin2*>(read.get());
        ASSERT_NE(module, nullptr);
        DocRect rect;
        module->GetViewRect(rect, view_kind::panel);
        EXPECT_EQ(rect, (DocRect{1, 2, 30, 40}));
        EXPECT_EQ(module->GetPluginId(), v < 111000 ? u"No Such Plugin" : u"");
        EXPECT_FALSE(module->HasGui());
    }
}

}  // namespace
