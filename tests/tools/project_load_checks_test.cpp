// Projects made by the project tool, loaded through the plug-in's own loader: a project whose
// plugs no longer match their module types (one flipped bit) is refused at load, and MIDI
// from the host reaches a module inside a nested container through MIDI container plugs.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "document/CContainer.h"
#include "document/CLine2.h"
#include "document/DocumentRecordWriters.h"
#include "document/CPlugIO4.h"
#include "shell/ContainerProjectModel.h"
#include "document/IPlug.h"
#include "document/LoadedPlugCheck.h"
#include "registry/ModuleFactory.h"
#include "engine/ConnectPlugs.h"
#include "engine/TlAudioMaster.h"
#include "engine/UPlug.h"
#include "engine/ug_base.h"
#include "engine/ug_container.h"
#include "modules/control/ug_vst_in.h"
#include "platform/MessageBox.h"
#include "platform/ObjectArena.h"
#include "platform/Text.h"
#include "platform/archive/CArchive.h"
#include "shell/CTessaLoomDocBase.h"
#include "tools/tessaloom-project/ProjectCompiler.h"
#include "tools/tessaloom-project/ProjectDescription.h"

namespace {

std::vector<uint8_t> Compile(const std::string& json) {
    return CompileProject(ParseProjectDescription(json), ModuleFactory::Instance(), false);
}

// Loads `bytes`; answers the error text, or empty when the project loaded.
std::string LoadError(const std::vector<uint8_t>& bytes, std::unique_ptr<CTessaLoomDocBase>* kept = nullptr) {
    InstallContainerProjectReader();
    InstallGraphBuildHooks();  // as the plug-in does: unfed inputs get their value sources
    auto document = std::make_unique<CTessaLoomDocBase>(nullptr);
    CArchive archive(std::span<const uint8_t>(bytes.data(), bytes.size()));
    std::string error;
    try {
        if (!document->LoadHeaderAndRoot(archive)) error = "not loaded";
    } catch (const std::exception& e) {
        error = e.what();
        if (error.empty()) error = "error";
    }
    if (!error.empty()) {
        document.reset();
        archive.ReleaseUnclaimedObjects();
    } else if (kept != nullptr) {
        *kept = std::move(document);
    }
    return error;
}

// Offsets of the fields of the last stored pin description named `name`: direction (int32),
// name, value text, metadata (strings: 0xFF 0xFE 0xFF, a length byte, UTF-16 text), flags,
// datatype, pin id (int32 each).
struct pin_fields {
    std::size_t direction = 0;
    std::size_t datatype = 0;
    std::size_t pin_id = 0;
};
pin_fields FieldsOf(const std::vector<uint8_t>& bytes, const std::u16string& name, bool first = false) {
    std::vector<uint8_t> pattern{0xFF, 0xFE, 0xFF, static_cast<uint8_t>(name.size())};
    for (char16_t c : name) {
        pattern.push_back(static_cast<uint8_t>(c & 0xFF));
        pattern.push_back(static_cast<uint8_t>(c >> 8));
    }
    // The module's own plug comes last (the compiler writes a pin's description first for
    // the type's list).
    const auto at = first ? std::search(bytes.begin(), bytes.end(), pattern.begin(), pattern.end())
                          : std::find_end(bytes.begin(), bytes.end(), pattern.begin(), pattern.end());
    if (at == bytes.end() || at - bytes.begin() < 4) return {};
    pin_fields f;
    f.direction = static_cast<std::size_t>(at - bytes.begin()) - 4;
    std::size_t pos = f.direction + 4;
    for (int text = 0; text < 3; ++text) {
        if (pos + 4 > bytes.size() || bytes[pos] != 0xFF || bytes[pos + 3] == 0xFF) return {};
        pos += 4 + 2 * std::size_t{bytes[pos + 3]};
    }
    f.datatype = pos + 4;
    f.pin_id = pos + 8;
    return f;
}

const char kClipperJson[] = R"({
  "main": { "name": "Clip", "inputs": ["Left"], "outputs": ["Left"],
    "modules": [ { "id": "c", "type": "Clipper" }, { "id": "x", "type": "Multiply" } ],
    "lines": [ { "from": "io:Left", "to": "c:Signal In" }, { "from": "c:Signal Out", "to": "x:Input 1" },
               { "from": "x:Output", "to": "io:Left" } ] } })";

// One flipped bit in a stored pin id gives the Clipper two plugs for one pin, or a plug for
// a pin it does not have, and leaves its "Lo Limit" input without a plug in the engine; one in
// a stored datatype leaves the plug of another type than its pin. Such projects are refused.
// Where the flipped bit lies in a stored copy of a registered type's description, the
// registry's own description wins: the project loads and its graph is whole.
TEST(ProjectLoadChecks, FlippedPinIdOrDatatypeIsRefused) {
    const std::vector<uint8_t> good = Compile(kClipperJson);
    ASSERT_EQ(LoadError(good), "");
    const pin_fields lo = FieldsOf(good, u"Lo Limit");
    ASSERT_NE(lo.pin_id, 0u);
    ASSERT_EQ(good[lo.pin_id], 2);  // "Lo Limit" is pin 2
    ASSERT_EQ(good[lo.datatype], 5);  // audio
    struct flip {
        std::size_t at;
        int bit;
        bool may_load;  // harmless: the registry's description of the pin wins
    } flips[] = {
        {lo.pin_id, 0, false},    // 2 -> 3 ("Signal Out", an output)
        {lo.pin_id, 1, false},    // 2 -> 0 ("Signal In" a second time)
        {lo.pin_id, 2, false},    // 2 -> 6 (no such pin)
        {lo.datatype, 1, true},   // audio -> float
        {lo.direction, 0, true},  // input -> output
    };
    for (const flip& f : flips) {
        SCOPED_TRACE(std::to_string(f.at) + " bit " + std::to_string(f.bit));
        std::vector<uint8_t> bad = good;
        bad[f.at] ^= static_cast<uint8_t>(1u << f.bit);
        std::unique_ptr<CTessaLoomDocBase> document;
        const std::string error = LoadError(bad, &document);
        if (!error.empty() || !f.may_load) {
            EXPECT_NE(error.find("plug"), std::string::npos) << error;
            continue;
        }
        // Loaded: every module has a DSP plug for each of its type's pins.
        auto* model = dynamic_cast<ContainerProjectModel*>(document->Root());
        ASSERT_NE(model, nullptr);
        model->HookUpHostIo();
        TlAudioMaster master(nullptr);
        std::unique_ptr<ug_base> root(model->BuildDsp(master));
        ASSERT_NE(root, nullptr);
        CContainer* main_doc = static_cast<ContainerMainContainer*>(model->FindMainContainer())->Container();
        for (CUG* m : main_doc->ChildModules()) {
            ASSERT_NE(m->GetDspObject(), nullptr);
            if (m->GetModuleType()->GetId() == u"Clipper") {
                EXPECT_EQ(m->GetDspObject()->plugs.size(), 4u);
            }
        }
        model->ForgetDsp();
    }
}

// The module type's record in the project lists its pins, and the plugs of its modules refer to
// those stored descriptions. One flipped bit can give two of the type's pins one id: the
// record is refused, rather than the first pin freed while later plugs still refer to it.
TEST(ProjectLoadChecks, ModuleTypeRecordNamingOnePinTwiceIsRefused) {
    const std::vector<uint8_t> good = Compile(kClipperJson);
    const pin_fields lo = FieldsOf(good, u"Lo Limit", true);  // in the type's record
    ASSERT_NE(lo.pin_id, 0u);
    ASSERT_EQ(good[lo.pin_id], 2);  // "Lo Limit" is pin 2
    for (int bit : {0, 1}) {  // 2 -> 3 (as "Signal Out", read after it), 2 -> 0 (as "Signal In")
        SCOPED_TRACE(bit);
        std::vector<uint8_t> bad = good;
        bad[lo.pin_id] ^= static_cast<uint8_t>(1u << bit);
        EXPECT_NE(LoadError(bad), "");
    }
}

const char kInvertJson[] = R"({
  "main": { "name": "Invert", "inputs": ["Left"], "outputs": ["Left"],
    "modules": [ { "id": "inv", "type": "Inverter" } ],
    "lines": [ { "from": "io:Left", "to": "inv:Signal in" }, { "from": "inv:Signal Out", "to": "io:Left" } ] } })";

// One flipped bit in a module's stored type id leaves it a type this program does not have:
// the module is not built (as an SDK3 module whose file could be written nowhere is not), and
// the input its line led to (directly, or through a nested container's plug) reads silence
// from it: the graph builds, every audio plug has its block, and only the module that cannot
// run is silent.
TEST(ProjectLoadChecks, AnInputLeftWithoutSamplesByAModuleNotBuiltReadsSilence) {
    struct damage {
        const char* what;
        std::string json;
        const char16_t* type;  // the type whose stored id is damaged
        const char* module;    // the module fed by it
        const char* plug;
    } cases[] = {
        {"type of the module before", R"({"main": {"inputs": ["Left"], "outputs": ["Left"],
            "modules": [{"id": "inv", "type": "Inverter"}, {"id": "c", "type": "Clipper"}],
            "lines": [{"from": "io:Left", "to": "inv:Signal in"}, {"from": "inv:Signal Out", "to": "c:Signal In"},
                      {"from": "c:Signal Out", "to": "io:Left"}]}})",
         u"Inverter", "Clipper", "Signal In"},
        {"through a nested container", R"({"main": {"inputs": ["Left"], "outputs": ["Left"],
            "modules": [{"id": "inv", "type": "Inverter"},
                        {"id": "stage", "container": {"name": "Clip Stage", "inputs": ["In"], "outputs": ["Out"],
                          "modules": [{"id": "c", "type": "Clipper"}],
                          "lines": [{"from": "io:In", "to": "c:Signal In"}, {"from": "c:Signal Out", "to": "io:Out"}]}}],
            "lines": [{"from": "io:Left", "to": "inv:Signal in"}, {"from": "inv:Signal Out", "to": "stage:In"},
                      {"from": "stage:Out", "to": "io:Left"}]}})",
         u"Inverter", "Clipper", "Signal In"},
        {"an arithmetic module's input", R"({"main": {"inputs": ["Left"], "outputs": ["Left"],
            "modules": [{"id": "f", "type": "Floor"}, {"id": "m", "type": "Multiply"}],
            "lines": [{"from": "io:Left", "to": "f:Signal in"}, {"from": "f:Signal Out", "to": "m:Input 1"},
                      {"from": "m:Output", "to": "io:Left"}]}})",
         u"Floor", "Multiply", "Input 1"},
    };
    for (const damage& d : cases) {
        SCOPED_TRACE(d.what);
        std::vector<uint8_t> bytes = Compile(d.json);
        // The type id is the first copy of its text (UTF-16) in the project: the module's type
        // record comes before the module's own name.
        const auto* raw = reinterpret_cast<const uint8_t*>(d.type);
        const std::size_t length = std::char_traits<char16_t>::length(d.type) * 2;
        const auto at = std::search(bytes.begin(), bytes.end(), raw, raw + length);
        ASSERT_NE(at, bytes.end());
        *at ^= 0x01;  // "Inverter" -> "Hnverter"
        std::unique_ptr<CTessaLoomDocBase> document;
        platform::set_message_box_echo(false);
        platform::clear_message_boxes();
        ASSERT_EQ(LoadError(bytes, &document), "");
        // The load names the module and the type it does not know, once.
        std::u16string damaged(d.type);
        damaged[0] ^= 0x01;
        const std::vector<platform::MessageBoxRecord> boxes = platform::recorded_message_boxes();
        platform::set_message_box_echo(true);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].text.find(u"(type \"" + damaged + u"\") cannot be built: its type is not one this plug-in "
                                                               u"knows."),
                  std::u16string::npos)
            << platform::utf16_to_utf8(boxes[0].text);
        auto* model = dynamic_cast<ContainerProjectModel*>(document->Root());
        ASSERT_NE(model, nullptr);
        model->HookUpHostIo();
        TlAudioMaster master(nullptr);
        std::unique_ptr<ug_base> root;
        std::string error;
        try {
            root.reset(model->BuildDsp(master));
        } catch (const std::runtime_error& e) {
            error = e.what();
        }
        ASSERT_TRUE(root) << error;
        {
            // Built: then every audio plug a module reads or writes must have its block.
            auto* main = dynamic_cast<ug_container*>(root.get());
            ASSERT_NE(main, nullptr);
            UPlug* unbound = main->FindUnboundAudioPlug();
            EXPECT_EQ(unbound, nullptr) << "the graph built with an audio plug of \""
                                        << platform::utf16_to_utf8(unbound->owner->document_object->GetTitle())
                                        << "\" bound to no samples";
            model->ForgetDsp();
        }
    }
}

TEST(ProjectLoadChecks, ContainerPlugAndItsTwinOfOneDirectionAreRefused) {
    std::unique_ptr<CTessaLoomDocBase> document;
    ASSERT_EQ(LoadError(Compile(kInvertJson), &document), "");
    auto* model = dynamic_cast<ContainerProjectModel*>(document->Root());
    ASSERT_NE(model, nullptr);
    CContainer* main = static_cast<ContainerMainContainer*>(model->FindMainContainer())->Container();
    CContainer* root = dynamic_cast<CContainer*>(main->GetParent());
    ASSERT_NE(root, nullptr);
    EXPECT_NO_THROW(CheckLoadedPlugs(*root));
    CPlugIO4* input = nullptr;
    for (IPlug* p : main->GetPlugs())
        if (auto* io = dynamic_cast<CPlugIO4*>(p); io != nullptr && io->GetTwin() != nullptr && !input) input = io;
    ASSERT_NE(input, nullptr);
    const int32_t direction = input->GetDirection();
    input->SetDirection(input->GetTwin()->GetDirection());
    EXPECT_THROW(CheckLoadedPlugs(*root), DocumentFormatError);
    input->SetDirection(direction);
    input->SetDatatype(DT_MIDI);
    EXPECT_THROW(CheckLoadedPlugs(*root), DocumentFormatError);
}

// Host MIDI into the main container, on into a polyphonic container, on to a module's
// "MIDI In": after the build the module's MIDI input is fed by "VST Input" itself.
const char kMidiJson[] = R"({
  "settings": { "synth": true },
  "main": { "name": "Synth", "inputs": [{ "name": "MIDI", "type": "midi" }], "outputs": ["Left"],
    "modules": [ { "id": "voice", "container": { "name": "Voice",
        "inputs": [{ "name": "Notes", "type": "midi" }], "pins": { "Polyphony": "4" },
        "modules": [ { "id": "s", "type": "Slider" } ],
        "lines": [ { "from": "io:Notes", "to": "s:MIDI In" } ] } } ],
    "lines": [ { "from": "io:MIDI", "to": "voice:Notes" } ] } })";

TEST(ProjectLoadChecks, HostMidiReachesAModuleInANestedContainer) {
    std::unique_ptr<CTessaLoomDocBase> document;
    ASSERT_EQ(LoadError(Compile(kMidiJson), &document), "");
    auto* model = dynamic_cast<ContainerProjectModel*>(document->Root());
    ASSERT_NE(model, nullptr);
    project_main_container* main = model->FindMainContainer();
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(main->HasMidiInputPlug());
    model->HookUpHostIo();
    TlAudioMaster master(nullptr);
    std::unique_ptr<ug_base> root(model->BuildDsp(master));
    ASSERT_NE(root, nullptr);

    CContainer* main_doc = static_cast<ContainerMainContainer*>(main)->Container();
    CContainer* voice = nullptr;
    for (CUG* m : main_doc->ChildModules())
        if (auto* c = dynamic_cast<CContainer*>(m)) voice = c;
    ASSERT_NE(voice, nullptr);
    CUG* slider = nullptr;
    for (CUG* m : voice->ChildModules())
        if (m->GetModuleType() != nullptr && m->GetModuleType()->GetId() == u"Slider") slider = m;
    ASSERT_NE(slider, nullptr);
    ASSERT_NE(slider->GetDspObject(), nullptr);
    UPlug* midi_in = nullptr;  // the module's one MIDI input
    for (UPlug* p : slider->GetDspObject()->plugs)
        if (p->direction == UPlug::DR_IN && p->datatype == UPlug::DT_MIDI) midi_in = p;
    ASSERT_NE(midi_in, nullptr);
    ASSERT_EQ(midi_in->connections.size(), 1u);
    EXPECT_NE(dynamic_cast<ug_vst_in*>(midi_in->connections.front()->from->owner), nullptr);
    model->ForgetDsp();
}

// A line between plugs of different kinds (the project tool writes one only when told to, as
// a damaged or foreign project may hold one) is refused at load; the message names both ends,
// by module name, plug, kind and direction.
TEST(ProjectLoadChecks, LineBetweenPlugsOfDifferentKindsIsRefusedNamingModulesAndPlugs) {
    ProjectDescription d = ParseProjectDescription(R"({ "main": { "outputs": ["Left"],
        "modules": [ { "id": "player", "type": "MIDI Player", "name": "Song" },
                     { "id": "osc", "type": "Oscillator", "name": "Lead" } ],
        "lines": [ { "from": "player:MIDI Out", "to": "osc:Pitch" }, { "from": "osc:Audio Out", "to": "io:Left" } ] } })");
    EXPECT_THROW(CompileProject(d, ModuleFactory::Instance(), false), DescriptionError);
    d.settings.unchecked_line_kinds = true;
    const std::string error = LoadError(CompileProject(d, ModuleFactory::Instance(), false));
    EXPECT_EQ(error,
              "a line joins two plugs that cannot be connected: \"Song\" \"MIDI Out\" (MIDI output) to \"Lead\" "
              "\"Pitch\" (audio input)");
}

TEST(ProjectLoadChecks, ContainerPlugTypesAreCheckedInTheDescription) {
    for (const char* json :
         {R"({"main": {"inputs": [{"name": "M", "type": "cv"}]}})", R"({"main": {"inputs": [{"type": "midi"}]}})",
          R"({"main": {"inputs": ["A", {"name": "A", "type": "midi"}]}})",
          R"({"main": {"outputs": [{"name": "M", "kind": "midi"}]}})"}) {
        SCOPED_TRACE(json);
        EXPECT_THROW(ParseProjectDescription(json), DescriptionError);
    }
    const ProjectDescription d =
        ParseProjectDescription(R"({"main": {"inputs": ["L", {"name": "M", "type": "midi"}]}})");
    ASSERT_EQ(d.main.inputs.size(), 2u);
    EXPECT_EQ(d.main.inputs[0].datatype, 5);
    EXPECT_EQ(d.main.inputs[1].datatype, 2);
    EXPECT_EQ(d.main.inputs[1].name, u"M");
}

}  // namespace

// Each module type is stored once: later modules of that type refer to the first record, and
// every one of them still loads with its registered type.
TEST(ProjectLoadChecks, EachModuleTypeIsStoredOnceAndEveryModuleKeepsItsType) {
    const Module_Info* level_adj = ModuleFactory::Instance().FindModule(u"Level Adj");
    ASSERT_NE(level_adj, nullptr);
    CArchive out;
    WriteDocObFields(out, CArchive::kCurrentFileVersion, {level_adj, 1});
    const std::size_t first = out.GetStoredBytes().size();
    WriteDocObFields(out, CArchive::kCurrentFileVersion, {level_adj, 2});
    EXPECT_EQ(out.GetStoredBytes().size() - first, 2u + 4u);  // a reference and the handle

    const std::vector<uint8_t> bytes = Compile(R"({"main": {"inputs": ["Left"], "outputs": ["Left"],
        "modules": [{"id": "a", "type": "Level Adj"}, {"id": "b", "type": "Level Adj"},
                    {"id": "c", "type": "Level Adj"}, {"id": "d", "type": "Inverter"}],
        "lines": [{"from": "io:Left", "to": "a:Input 1"}, {"from": "a:Output", "to": "b:Input 1"},
                  {"from": "b:Output", "to": "c:Input 1"}, {"from": "c:Output", "to": "d:Signal in"},
                  {"from": "d:Signal Out", "to": "io:Left"}]}})");
    std::unique_ptr<CTessaLoomDocBase> document;
    ASSERT_EQ(LoadError(bytes, &document), "");
    auto* model = dynamic_cast<ContainerProjectModel*>(document->Root());
    ASSERT_NE(model, nullptr);
    CContainer* main = static_cast<ContainerMainContainer*>(model->FindMainContainer())->Container();
    int level = 0, inverter = 0;
    for (CUG* m : main->ChildModules()) {
        ASSERT_NE(m->GetModuleType(), nullptr);
        level += m->GetModuleType()->GetId() == u"Level Adj";
        inverter += m->GetModuleType()->GetId() == u"Inverter";
    }
    EXPECT_EQ(level, 3);
    EXPECT_EQ(inverter, 1);
    int lines = 0;
    for (CDocOb* child : main->GetChildren()) lines += dynamic_cast<CLine2*>(child) != nullptr;
    EXPECT_EQ(lines, 5);
}

// Plugs of one pin on many modules share one stored description (later plugs refer to the first
// plug's), and every plug still loads with its own pin, name and value.
TEST(ProjectLoadChecks, PlugsOfOnePinShareOneStoredDescriptionAndKeepTheirValues) {
    auto chain = [](int modules) {
        std::string json = R"({"main": {"inputs": ["Left"], "outputs": ["Left"], "modules": [)";
        std::string lines = R"({"from": "io:Left", "to": "m0:Input 1"})";
        for (int i = 0; i < modules; ++i) {
            if (i > 0) {
                json += ", ";
                lines += R"(, {"from": "m)" + std::to_string(i - 1) + R"(:Output", "to": "m)" + std::to_string(i) +
                         R"(:Input 1"})";
            }
            json += R"({"id": "m)" + std::to_string(i) + R"(", "type": "Level Adj", "pins": {"Input 2": ")" +
                    std::to_string(i + 1) + R"("}})";
        }
        lines += R"(, {"from": "m)" + std::to_string(modules - 1) + R"(:Output", "to": "io:Left"})";
        return Compile(json + "], \"lines\": [" + lines + "]}}");
    };
    // The pin's name as the archive stores it (UTF-16): once in the module type's record and
    // once in the first plug's description, however many modules there are.
    auto name_count = [](const std::vector<uint8_t>& bytes) {
        const std::u16string name = u"Input 2";
        const auto* raw = reinterpret_cast<const uint8_t*>(name.data());
        std::size_t found = 0;
        for (auto it = bytes.begin();; ++it) {
            it = std::search(it, bytes.end(), raw, raw + name.size() * 2);
            if (it == bytes.end()) return found;
            ++found;
        }
    };
    EXPECT_EQ(name_count(chain(4)), name_count(chain(1)));

    std::unique_ptr<CTessaLoomDocBase> document;
    ASSERT_EQ(LoadError(chain(4), &document), "");
    auto* model = dynamic_cast<ContainerProjectModel*>(document->Root());
    ASSERT_NE(model, nullptr);
    CContainer* main = static_cast<ContainerMainContainer*>(model->FindMainContainer())->Container();
    const Module_Info* level_adj = ModuleFactory::Instance().FindModule(u"Level Adj");
    ASSERT_NE(level_adj, nullptr);
    std::vector<std::u16string> gains;
    for (CUG* m : main->ChildModules()) {
        ASSERT_NE(m->GetModuleType(), nullptr);
        if (m->GetModuleType()->GetId() != u"Level Adj") continue;  // the container's IO module
        for (IPlug* plug : m->GetPlugs()) {
            const InterfaceObject* pin = level_adj->FindDspPin(plug->GetPinId());
            ASSERT_NE(pin, nullptr);
            EXPECT_EQ(plug->GetName(), pin->GetName());
            EXPECT_EQ(plug->GetDirection(), pin->GetDirection());
            if (plug->GetName() == u"Input 2") gains.push_back(plug->GetValueText());
        }
    }
    std::sort(gains.begin(), gains.end());
    EXPECT_EQ(gains, (std::vector<std::u16string>{u"1", u"2", u"3", u"4"}));
}

// A loaded document's objects come from the load's arena, and its chunks go with the document.
TEST(ProjectLoadChecks, ADocumentIsCarvedFromItsLoadsArenaAndGivesItBack) {
    const std::vector<uint8_t> bytes = Compile(R"({"main": {"inputs": ["Left"], "outputs": ["Left"],
        "modules": [{"id": "a", "type": "Level Adj"}, {"id": "b", "type": "Inverter"}],
        "lines": [{"from": "io:Left", "to": "a:Input 1"}, {"from": "a:Output", "to": "b:Signal in"},
                  {"from": "b:Signal Out", "to": "io:Left"}]}})");
    const std::size_t chunks_before = ObjectArena::LiveChunks();
    std::unique_ptr<CTessaLoomDocBase> document;
    ASSERT_EQ(LoadError(bytes, &document), "");
    EXPECT_EQ(ObjectArena::Current(ObjectArena::Use::document), nullptr);
    EXPECT_GT(ObjectArena::LiveChunks(), chunks_before);
    auto* model = dynamic_cast<ContainerProjectModel*>(document->Root());
    ASSERT_NE(model, nullptr);
    CContainer* main = static_cast<ContainerMainContainer*>(model->FindMainContainer())->Container();
    EXPECT_TRUE(ObjectArena::FromArena(main));
    for (CUG* m : main->ChildModules()) EXPECT_TRUE(ObjectArena::FromArena(m));
    document.reset();
    EXPECT_EQ(ObjectArena::LiveChunks(), chunks_before);
}
